// The live panel in a real browser, with a real host beside it: a person
// sets and clears a fault and writes a scenario on the page while a POS host
// (a small program calling the driver's exports) prints receipts, and every
// effect shows on both sides without the page being reloaded.
//
//   node panel_browser_test.js CONSOLE HOST_PROGRAM WORK_DIRECTORY [CHROMIUM]
//
// Exit 0: passed; 1: failed; 77: skipped (no chromium, or the test's
// node_modules were not installed: scripts/install-deps.sh installs both).
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const support = require("./browser_support");

const kSkip = 77;
const kPatience = support.kPatience;
const [consolePath, hostProgram, workDirectory, chromiumPath = "/usr/bin/chromium"] = process.argv.slice(2);

function skip(why) {
  console.log("panel_browser_test: skipped: " + why);
  process.exit(kSkip);
}

if (!consolePath || !hostProgram || !workDirectory) {
  console.error("usage: node panel_browser_test.js CONSOLE HOST_PROGRAM WORK_DIRECTORY [CHROMIUM]");
  process.exit(2);
}
if (!fs.existsSync(chromiumPath)) skip("no " + chromiumPath + " (scripts/install-deps.sh installs chromium)");
const puppeteer = support.loadPuppeteer();
if (!puppeteer) skip("puppeteer-core is not installed in " + __dirname + " (scripts/install-deps.sh runs npm ci there)");

function check(condition, message) {
  if (!condition) throw new Error(message);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The POS host: a copy of the host program in the host directory, since the
// driver keeps its files beside the host's executable.
class Host {
  constructor(directory) {
    const copy = path.join(directory, path.basename(hostProgram));
    fs.copyFileSync(hostProgram, copy);
    fs.chmodSync(copy, 0o755);
    this.child = childProcess.spawn(copy, [], { cwd: directory, stdio: ["pipe", "pipe", "inherit"] });
    this.output = new support.LineReader(this.child.stdout, "the host");
  }

  async call(command) {
    this.child.stdin.write(command + "\n");
    const answer = await this.output.next();
    console.log("host: " + command + " -> " + answer);
    return answer;
  }

  // The driver reads the fault file when its first device is registered.
  async register() {
    check((await this.call("done 1")) === "done", "done failed");
    check((await this.call("init 1")) === "result 0", "the host could not register device 1");
  }

  stop() {
    this.child.stdin.end();
  }
}

// ---- what the page shows ----

async function waitForText(page, selector, expected, what) {
  try {
    await page.waitForFunction((s, text) => {
      const found = document.querySelector(s);
      return found !== null && found.textContent.includes(text);
    }, { timeout: kPatience }, selector, expected);
  } catch (failure) {
    const shown = await page.$eval(selector, (e) => e.textContent).catch(() => "(nothing)");
    throw new Error(what + ": expected \"" + expected + "\" in " + selector + ", the page shows \"" + shown + "\"");
  }
}

async function waitForSlip(page, itemName, what) {
  await waitForText(page, ".tape", itemName, what + ": the slip of " + itemName + " on the tape");
  return page.$$eval(".tape .tape-entry", (entries, name) => {
    const entry = entries.find((e) => e.textContent.includes(name));
    const stamp = entry.querySelector(".stamp");
    return { text: entry.textContent, refused: entry.querySelector(".slip.refused") !== null,
      failed: entry.querySelector(".slip.failed") !== null, stamp: stamp ? stamp.textContent : "",
      stampColour: stamp ? getComputedStyle(stamp).color : "", first: entries[0] === entry };
  }, itemName);
}

// A failed document says so in words on its slip, and in the alarm colour.
function checkFailedSlip(slip, stamp, what) {
  check(slip.failed, what + ": the slip is not marked failed: " + slip.text);
  check(slip.stamp.startsWith(stamp), what + ": the stamp says \"" + slip.stamp + "\", expected \"" + stamp + "\"");
  check(/^rgb\((1[5-9]\d|2\d\d), [0-6]?\d, [0-6]?\d\)$/.test(slip.stampColour),
    what + ": the stamp is not red: " + slip.stampColour);
}

async function textOf(page, selector) {
  return page.$eval(selector, (e) => e.textContent);
}

async function counterRow(page) {
  return page.$$eval("section[data-host='0'] .counters tbody tr[data-device='1'] td",
    (cells) => cells.map((cell) => cell.textContent));
}

// A button of the host's section, found by its accessible name as a person
// (or a screen reader) finds it.
async function clickButton(page, name) {
  const section = await page.waitForSelector("section[data-host='0']", { timeout: kPatience });
  const button = await section.waitForSelector("::-p-aria([name=\"" + name + "\"][role=\"button\"])",
    { timeout: kPatience });
  await button.click();
}

async function readFileOrNull(file) {
  try {
    return fs.readFileSync(file, "latin1");
  } catch (failure) {
    return null;
  }
}

// Waits for a file to hold `expected` (null: to be absent); `line` takes the
// file's one line with or without its line end.
async function waitForFile(file, expected, what, line = false) {
  const deadline = Date.now() + kPatience;
  const read = async () => {
    const text = await readFileOrNull(file);
    return line && text !== null ? text.replace(/\r?\n$/, "") : text;
  };
  let found;
  while ((found = await read()) !== expected && Date.now() < deadline) await sleep(100);
  check(found === expected, what + ": " + path.basename(file) + " holds " + JSON.stringify(found) + ", expected " +
    JSON.stringify(expected));
}

async function setScenarioText(page, text) {
  const editor = await page.$("section[data-host='0'] textarea.scenario-text");
  await editor.click({ clickCount: 3 });
  await page.evaluate((e) => e.select(), editor);
  await page.keyboard.press("Backspace");
  await editor.type(text);
}

// The few things a screenshot must show: many colours, and dark ink.
async function screenshotLooksFilled(page, file) {
  const png = await page.screenshot({ path: file, fullPage: false });
  const data = "data:image/png;base64," + Buffer.from(png).toString("base64");
  return page.evaluate(async (source) => {
    const image = new Image();
    image.src = source;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const colours = new Set();
    let dark = 0;
    for (let at = 0; at < pixels.length; at += 4 * 7) {
      colours.add((pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2]);
      if (pixels[at] + pixels[at + 1] + pixels[at + 2] < 200) ++dark;
    }
    return { width: image.width, height: image.height, colours: colours.size, dark: dark };
  }, data);
}

// ---- the five steps ----

async function run(directory, profile) {
  const faultFile = path.join(directory, "FRNextOpError.txt");
  const scenarioFile = path.join(directory, "VadrelTestingScenario.txt");
  const children = [];
  let browser = null;
  try {
    // 1. A host with a device registered, and the panel's server for its directory.
    const host = new Host(directory);
    children.push(host.child);
    check((await host.call("init 1")) === "result 0", "the host could not register device 1");
    check((await host.call("receipt 1 Bread")) === "result 0", "the first receipt failed");
    const { server, url } = await support.startServer(consolePath, [directory]);
    children.push(server);
    console.log("panel at " + url.replace(/token=\w+/, "token=..."));

    browser = await support.launchChromium(puppeteer, chromiumPath, profile, 1400, 1100);
    const page = await browser.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("dialog", (dialog) => dialog.accept());
    await page.setViewport({ width: 1400, height: 1100 });
    await page.goto(url);
    await waitForText(page, "#connection", "Live", "the page connects");
    await waitForSlip(page, "Bread", "before the first step");
    // Gone if the page ever reloads.
    await page.evaluate(() => { window.stillTheSamePage = true; });

    // 2. Set fault 202 with a message of our own.
    await page.select("section[data-host='0'] select.fault-code", "202");
    const message = await page.$("section[data-host='0'] input.fault-message");
    await message.click({ clickCount: 3 });
    await message.type("Paper jam at the till");
    await clickButton(page, "Set fault");
    // The host registered before the file was written: the fault is not in force yet.
    await waitForText(page, "section[data-host='0'] .fault-now", "File: 202 Paper jam at the till \u2014 not read yet",
      "the fault file not read yet");
    await waitForText(page, "section[data-host='0'] .driver-now", "Device 1 registered since", "the registration");
    check(!(await textOf(page, "section[data-host='0'] .fault-box")).includes("In force"),
      "a fault the driver has not read is said to be in force");
    await waitForFile(faultFile, "202 Paper jam at the till", "the fault file", true);
    await host.register();
    await waitForText(page, "section[data-host='0'] .fault-in-force",
      "(read at registration): 202 Paper jam at the till", "the fault in force after registering again");
    check((await host.call("receipt 1 Milk")) === "result 202", "the receipt under the fault did not return 202");
    const milk = await waitForSlip(page, "Milk", "under the fault");
    check(milk.first, "the newest slip is not on top of the tape");
    checkFailedSlip(milk, "FAILED 202 Paper jam at the till", "the receipt under the fault");

    // 3. Clear it: the next receipt prints, and the counters move.
    const before = await counterRow(page);
    await clickButton(page, "Clear the fault");
    await waitForText(page, "section[data-host='0'] .fault-now", "File: none \u2014 not read yet",
      "the cleared fault");
    await waitForFile(faultFile, null, "the cleared fault");
    await host.register();
    await waitForText(page, "section[data-host='0'] .fault-in-force", "No fault in force",
      "no fault after registering again");
    check((await host.call("receipt 1 Honey")) === "result 0", "the receipt after Clear did not return 0");
    const honey = await waitForSlip(page, "Honey", "after Clear");
    check(!honey.refused && honey.first, "the slip of the printed receipt is marked refused or is not on top");
    await page.waitForFunction((cells) => {
      const now = Array.from(document.querySelectorAll(
        "section[data-host='0'] .counters tbody tr[data-device='1'] td")).map((cell) => cell.textContent);
      return now.length === cells.length && now.join("|") !== cells.join("|");
    }, { timeout: kPatience }, before);
    const after = await counterRow(page);
    // Device, shift, document, receipt, sales, cash.
    check(Number(after[3]) === Number(before[3]) + 1, "receipt number " + before[3] + " -> " + after[3]);
    check(Number(after[4]) === Number(before[4]) + 150, "sales " + before[4] + " -> " + after[4]);

    // 4. A scenario with an error: Check shows it beside its line, Install refuses it.
    const broken = "# the first receipt from now fails\nfiscal RECEIPT #1: fial 203 Paper out\n";
    await setScenarioText(page, broken);
    await clickButton(page, "Check");
    await page.waitForSelector("section[data-host='0'] .notes div.error[data-line='2']", { timeout: kPatience });
    const beside = await page.evaluate(() => {
      const section = document.querySelector("section[data-host='0']");
      const note = section.querySelector(".notes div[data-line='2']");
      const number = section.querySelectorAll(".gutter div")[1];
      const errorLines = Array.from(section.querySelectorAll(".notes div.error")).map((e) => e.dataset.line);
      return { reason: note.textContent, noteTop: note.getBoundingClientRect().top,
        numberTop: number.getBoundingClientRect().top, numberText: number.textContent, errorLines: errorLines };
    });
    check(beside.reason.length > 0 && beside.errorLines.join() === "2", "the error is not beside line 2 alone: " +
      JSON.stringify(beside));
    check(Math.abs(beside.noteTop - beside.numberTop) < 2 && beside.numberText === "2",
      "the error's note is not level with line 2: " + JSON.stringify(beside));
    await clickButton(page, "Install");
    await waitForText(page, "section[data-host='0'] .scenario-message", "Not installed: the scenario has errors",
      "Install with an error");
    check((await readFileOrNull(scenarioFile)) === null, "a scenario with an error was written");

    const fixed = broken.replace("fial", "fail");
    await setScenarioText(page, fixed);
    await clickButton(page, "Check");
    await waitForText(page, "section[data-host='0'] .scenario-message", "No errors", "Check of the fixed scenario");
    check((await page.$$("section[data-host='0'] .notes div.error")).length === 0, "errors still shown");
    await clickButton(page, "Install");
    await waitForText(page, "section[data-host='0'] .scenario-message", "Installed", "Install of the fixed scenario");
    await waitForFile(scenarioFile, fixed, "the installed scenario");
    await waitForText(page, "section[data-host='0'] .scenario-state", "installed", "the installed scenario");
    check((await host.call("receipt 1 Salt")) === "result 203", "the scenario's rule did not fail the next receipt");
    checkFailedSlip(await waitForSlip(page, "Salt", "under the scenario"), "FAILED 203 Paper out",
      "the receipt the scenario failed");
    check((await host.call("receipt 1 Pepper")) === "result 0", "the rule fired on a second receipt");
    const pepper = await waitForSlip(page, "Pepper", "after the rule");
    check(!pepper.failed && !pepper.refused && pepper.stamp === "", "the printed receipt is stamped: " + pepper.text);
    await waitForText(page, "section[data-host='0'] .armed-rule[data-line='2'] .rule-progress", "spent",
      "the rule that fired");

    // 5. A request that does not load: the exchange log never shows it, the tape does.
    check((await host.call("broken 1 Cardamom")) !== "result 0", "the cut-off receipt loaded");
    const broken303 = await waitForSlip(page, "Cardamom", "a request that did not load");
    check(broken303.text.includes("not loaded") && broken303.stamp.startsWith("FAILED"),
      "the slip of the request that did not load: " + broken303.text);

    // 6. "Fail calls": the next receipt fails with the device still registered.
    await clickButton(page, "Remove the rule of line 2");
    await page.waitForFunction(() => document.querySelector("section[data-host='0'] .armed-rule") === null,
      { timeout: kPatience });
    await page.select("section[data-host='0'] select.fail-call", "fiscal RECEIPT");
    await page.select("section[data-host='0'] select.fail-when", "next");
    await page.select("section[data-host='0'] select.fail-code", "202");
    await clickButton(page, "Arm");
    await waitForText(page, "section[data-host='0'] .armed-rule .rule-progress", "armed", "the armed rule");
    check((await readFileOrNull(scenarioFile)).endsWith("fiscal RECEIPT #1: fail 202 Device not ready\n"),
      "the armed rule in the scenario file: " + JSON.stringify(await readFileOrNull(scenarioFile)));
    check((await host.call("receipt 1 Cumin")) === "result 202", "the armed rule did not fail the next receipt");
    checkFailedSlip(await waitForSlip(page, "Cumin", "under the armed rule"), "FAILED 202 Device not ready",
      "the receipt the armed rule failed");
    await waitForText(page, "section[data-host='0'] .armed-rule .rule-progress", "spent", "the spent rule");
    check((await host.call("receipt 1 Thyme")) === "result 0", "the armed rule failed a second receipt");
    check(!(await waitForSlip(page, "Thyme", "after the armed rule")).failed, "the receipt after the rule failed");

    check(await page.evaluate(() => window.stillTheSamePage === true), "the page was reloaded");
    check(problems.length === 0, "the page's script failed: " + problems.join("; "));

    // 7. A screenshot that shows something.
    const shot = await screenshotLooksFilled(page, path.join(workDirectory, "panel.png"));
    check(shot.colours > 20 && shot.dark > 100, "the screenshot looks blank: " + JSON.stringify(shot));
    console.log("screenshot " + shot.width + "x" + shot.height + ", " + shot.colours + " colours");
    host.stop();
  } finally {
    if (browser) await browser.close().catch(() => {});
    for (const child of children) child.kill("SIGTERM");
  }
}

async function main() {
  fs.mkdirSync(workDirectory, { recursive: true });
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), "vadrel-panel-host-"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vadrel-panel-profile-"));
  try {
    await run(directory, profile);
    console.log("panel_browser_test: passed");
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((failure) => {
  console.error("panel_browser_test: FAILED: " + (failure && failure.stack ? failure.stack : failure));
  process.exit(1);
});
