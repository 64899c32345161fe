// The live panel in a real browser, with real hosts beside it: a person
// sets and clears a fault and writes a scenario on the page while a POS host
// (a small program calling the driver's exports) prints receipts, and every
// effect shows on both sides without the page being reloaded. Then a second
// host of the same name on the strip at the top, the page at phone width,
// moving around a long tape, the page's own races, and the server restarted
// under it, with and without its token kept in a file.
//
//   node panel_browser_test.js CONSOLE HOST_PROGRAM WORK_DIRECTORY [CHROMIUM]
//
// Exit 0: passed; 1: failed; 77: skipped (no chromium, or the test's
// node_modules were not installed: scripts/install-deps.sh installs both).
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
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
    fs.mkdirSync(directory, { recursive: true });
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

// ---- the strip, the tape's moves, phone width ----

const kHost0 = "section[data-host='0']";

// The slips of a host as the API gives them, newest first, with whether each failed.
async function allSlips(server, host) {
  const slips = [];
  for (let before = ""; ;) {
    const answer = await support.callApi(server.url, server.token, "GET",
      "/api/tape?host=" + host + "&format=json&count=1000" + before);
    for (const slip of answer.slips) {
      slips.push({ number: slip.slip, failed: slip.outcome ? slip.outcome.failed : !!slip.refused,
        exportName: slip.entryPoint, document: slip.outcome ? slip.outcome.documentNumber : undefined });
    }
    if (!answer.more || answer.slips.length === 0) return slips;
    before = "&before=" + slips[slips.length - 1].number;
  }
}

// A tape's state in a line, for a failure's message.
function brief(state) {
  const numbers = state.numbers;
  return JSON.stringify({ slips: numbers.length ? numbers[0] + ".." + numbers[numbers.length - 1] : "none",
    count: numbers.length, shown: state.shown.length, current: state.current, inSight: state.currentInSight,
    newer: state.newer, older: state.older, find: state.find, scrollTop: state.scrollTop });
}

// What host 0's tape shows: its slips' numbers (all, and those the filter
// lets through), the slip gone to and whether it is in sight in the tape.
async function tapeState(page) {
  return page.evaluate((selector) => {
    const section = document.querySelector(selector);
    const tape = section.querySelector(".tape");
    const entries = Array.from(tape.querySelectorAll(".tape-entry"));
    const box = tape.getBoundingClientRect();
    const inSight = (entry) => {
      const at = entry.getBoundingClientRect();
      return at.height > 0 && at.top >= box.top - 1 && at.top < box.top + tape.clientHeight - 10;
    };
    const current = tape.querySelector(".tape-entry.current");
    const find = section.querySelector(".tape-find");
    return {
      numbers: entries.map((entry) => Number(entry.dataset.number)),
      shown: entries.filter((entry) => !entry.hidden).map((entry) => Number(entry.dataset.number)),
      shownText: entries.filter((entry) => !entry.hidden).map((entry) => entry.querySelector(".label") ?
        entry.querySelector(".label").textContent : entry.textContent),
      shownFailed: entries.filter((entry) => !entry.hidden).map((entry) =>
        entry.querySelector(".slip.failed, .slip.refused, .call.failed") !== null),
      current: current ? Number(current.dataset.number) : null,
      currentInSight: current ? inSight(current) : false,
      currentLabel: current && current.querySelector(".label") ? current.querySelector(".label").textContent : "",
      firstInSight: entries.length ? inSight(entries[0]) : false,
      scrollTop: tape.scrollTop,
      newer: !section.querySelector(".tape-newer").hidden,
      newerText: section.querySelector(".tape-newer-count").textContent,
      older: !section.querySelector(".tape-older").hidden,
      find: find.hidden ? "" : section.querySelector(".tape-find-text").textContent,
    };
  }, kHost0);
}

async function waitForCurrent(page, number, what) {
  try {
    await page.waitForFunction((selector, wanted) => {
      const current = document.querySelector(selector + " .tape .tape-entry.current");
      return current !== null && Number(current.dataset.number) === wanted;
    }, { timeout: kPatience }, kHost0, number);
  } catch (failure) {
    throw new Error(what + ": expected slip " + number + " gone to, the tape shows " + brief(await tapeState(page)));
  }
  const state = await tapeState(page);
  check(state.currentInSight, what + ": slip " + number + " is gone to but not in sight in the tape");
  return state;
}

async function goTo(page, kind, number) {
  await page.select(kHost0 + " select.goto-kind", kind);
  const input = await page.$(kHost0 + " input.goto-number");
  await input.click({ clickCount: 3 });
  await input.type(String(number));
  await clickButton(page, "Go");
}

// At phone width: nothing wider than the screen, one column, every slip
// within the tape (the test's slips can all fit: long words wrap), and the
// receipt of `itemName` with its TOTAL line whole on one line, inside its
// paper and in sight.
async function checkPhoneWidth(page, itemName, total, width, height) {
  await page.setViewport({ width: width, height: height });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await sleep(300);
  const found = await page.evaluate((selector, name, amount) => {
    const problems = [];
    const width = document.documentElement.clientWidth;
    const describe = (e) => e.tagName.toLowerCase() + (e.className && typeof e.className === "string" ?
      "." + e.className.trim().split(/\s+/).join(".") : "");
    if (document.documentElement.scrollWidth > width) {
      problems.push("the page is " + document.documentElement.scrollWidth + " px wide on a screen of " + width);
    }
    for (const e of document.body.querySelectorAll("*")) {
      const at = e.getBoundingClientRect();
      if (at.width === 0 && at.height === 0) continue;
      if (e.closest(".tape-entry.scrolls")) continue;  // counted below
      if (at.right > width + 0.5 || at.left < -0.5) {
        problems.push(describe(e) + " spans " + Math.round(at.left) + ".." + Math.round(at.right));
      }
    }
    for (const entry of document.querySelectorAll(".tape-entry")) {
      if (entry.hidden) continue;
      if (entry.scrollWidth > entry.clientWidth + 1 || entry.classList.contains("scrolls")) {
        problems.push("slip " + entry.dataset.number + " is wider than the tape" +
          (getComputedStyle(entry, "::before").content.includes("scroll") ? "" : ", and does not say it scrolls"));
      }
    }
    const section = document.querySelector(selector);
    const controls = section.querySelector(".controls").getBoundingClientRect();
    const tapeBox = section.querySelector(".tape-box").getBoundingClientRect();
    if (!(tapeBox.bottom <= controls.top + 1 || controls.bottom <= tapeBox.top + 1)) {
      problems.push("the controls and the tape are side by side, not one column");
    }

    // A line of paper (40 columns or fewer) is one line on the screen.
    for (const paper of section.querySelectorAll(".tape .slip pre:not(.request):not(.note-block)")) {
      const lines = paper.textContent.split("\n");
      let from = 0;
      for (const text of lines) {
        const node = paper.firstChild;
        if (paper.childNodes.length === 1 && text.length <= 40 && text.trim() !== "") {
          const one = document.createRange();
          one.setStart(node, from);
          one.setEnd(node, from + text.length);
          const rows = new Set(Array.from(one.getClientRects()).filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          if (rows.size > 1) problems.push("a line of paper takes " + rows.size + " lines: " + JSON.stringify(text));
        }
        from += text.length + 1;
      }
    }

    const tape = section.querySelector(".tape");
    const entry = Array.from(tape.querySelectorAll(".tape-entry")).find((e) => e.textContent.includes(name));
    if (!entry) return { problems: problems.concat("no slip of " + name), line: "" };
    entry.scrollIntoView({ block: "center" });
    const pre = entry.querySelector(".slip pre");
    const text = pre.textContent;
    const start = text.indexOf("TOTAL");
    const end = text.indexOf("\n", start);
    const line = text.slice(start, end < 0 ? text.length : end);
    // The line's characters, across however many text nodes the pre holds.
    const range = document.createRange();
    let at = 0;
    const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const size = node.textContent.length;
      if (start >= at && start <= at + size) range.setStart(node, start - at);
      if (start + line.length >= at && start + line.length <= at + size) range.setEnd(node, start + line.length - at);
      at += size;
    }
    const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
    const tops = new Set(rects.map((r) => Math.round(r.top)));
    const right = Math.max(...rects.map((r) => r.right));
    const left = Math.min(...rects.map((r) => r.left));
    const paper = entry.querySelector(".slip").getBoundingClientRect();
    const tapeBox2 = tape.getBoundingClientRect();
    const tapeRight = tapeBox2.left + tape.clientWidth;
    if (tops.size !== 1) problems.push("the TOTAL line takes " + tops.size + " lines: " + JSON.stringify(line));
    if (right > paper.right + 0.5) problems.push("the TOTAL line ends at " + right + ", past its paper at " + paper.right);
    if (right > tapeRight + 0.5 || left < tapeBox2.left - 0.5) {
      problems.push("the TOTAL line (" + left + ".." + right + ") is not all in sight in the tape (" +
        tapeBox2.left + ".." + tapeRight + ")");
    }
    if (right > width) problems.push("the TOTAL line ends past the screen");
    if (!/^TOTAL +\d+$/.test(range.toString()) || !range.toString().endsWith(" " + amount)) {
      problems.push("the TOTAL line reads " + JSON.stringify(range.toString()));
    }
    if (entry.classList.contains("scrolls")) problems.push("the receipt of " + name + " scrolls sideways");
    return { problems: problems, line: line };
  }, kHost0, itemName, total);
  const size = width + "x" + height;
  check(found.problems.length === 0, "at " + size + ": " + found.problems.slice(0, 12).join("; "));
  console.log("at " + size + ": nothing overflows; " + JSON.stringify(found.line));
  await page.setViewport({ width: 1400, height: 1100 });
  await page.evaluate(() => window.scrollTo(0, 0));
}

// Holds the page's /api/tape requests (or another call's): each is answered
// by the server at once (the answer the page would have had at that
// moment), but handed to the page only when the test says so. Meanwhile,
// things happen.
async function holdTapeRequests(page, server, call = "/api/tape") {
  const held = [];
  let wake = null;
  const handler = async (request) => {
    const address = new URL(request.url());
    if (address.pathname !== call) return request.continue();
    const answer = await fetch(address, { headers: { "X-Vadrel-Token": server.token } });
    held.push({ request: request, status: answer.status, body: await answer.text(), path: address.search });
    if (wake) wake();
  };
  page.on("request", handler);
  await page.setRequestInterception(true);
  return {
    async next(what) {
      const deadline = Date.now() + kPatience;
      while (held.length === 0) {
        check(Date.now() < deadline, what + ": the page did not call " + call);
        await new Promise((resolve) => {
          wake = resolve;
          setTimeout(resolve, 200);
        });
      }
      return held.shift();
    },
    async answer(one) {
      await one.request.respond({ status: one.status, contentType: "application/json", body: one.body });
    },
    async stop() {
      page.off("request", handler);
      await page.setRequestInterception(false);
    },
  };
}

async function stripEntries(page) {
  return page.$$eval("#host-strip li", (items) => items.map((item) => {
    const mark = (name) => {
      const found = item.querySelector(".mark-" + name);
      return found && !found.hidden ? found.textContent : "";
    };
    return { host: item.dataset.host, name: item.querySelector(".strip-name").textContent,
      number: item.querySelector(".strip-number").textContent,
      activity: item.querySelector(".strip-activity").textContent, failed: mark("failed"), fault: mark("fault"),
      scenario: mark("scenario"), top: item.getBoundingClientRect().top, stale: item.classList.contains("stale") };
  }));
}

// The server as a page sees it while a long log is being counted: every
// call goes on to the real server, but the event stream is the test's, so
// that the slips come unnumbered, then the note that the log is counted,
// then the slips numbered, each when the test says; and /api/tape answers
// 503 as the server does before the count has reached what is asked.
async function countingServer(server) {
  const real = new URL(server.url);
  const streams = [];
  const fake = { counting: true, streams: streams };
  const proxy = http.createServer((request, response) => {
    const address = new URL(request.url, real);
    if (address.pathname === "/api/events") {
      response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
      response.flushHeaders();
      streams.push(response);
      return;
    }
    // A call the server would refuse goes on to it, and is refused.
    const before = address.searchParams.get("before");
    if (address.pathname === "/api/tape" && fake.counting && (before === null || /^\d+$/.test(before))) {
      response.writeHead(503, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ error: "the log is still being counted (1,200,000 slips so far): its newest " +
        "slips have no number yet; try again in a moment" }));
      return;
    }
    const headers = Object.assign({}, request.headers, { host: real.host });
    delete headers.origin;
    delete headers.referer;
    // A search searches the slips counted so far, and says so.
    const searching = address.pathname === "/api/search" && fake.counting;
    if (searching) delete headers["accept-encoding"];
    const onward = http.request({ host: real.hostname, port: real.port, path: request.url, method: request.method,
      headers: headers }, (answer) => {
      if (!searching || answer.statusCode !== 200) {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
        return;
      }
      const parts = [];
      answer.on("data", (part) => parts.push(part));
      answer.on("end", () => {
        const found = JSON.parse(Buffer.concat(parts).toString("utf8"));
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify(Object.assign(found, { counting: true })));
      });
    });
    onward.on("error", () => response.destroy());
    request.pipe(onward);
  });
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  fake.url = "http://127.0.0.1:" + proxy.address().port + "/?token=" + server.token;
  fake.send = (kind, data) => {
    for (const stream of streams) stream.write("event: " + kind + "\ndata: " + JSON.stringify(data) + "\n\n");
  };
  fake.close = () => {
    for (const stream of streams) stream.destroy();
    proxy.close();
  };
  return fake;
}

// A slip's HTML as the server shows it before its number is known.
function unnumbered(html) {
  return html.replace(/(<div class="label">)#\d+ &middot; /, "$1#&hellip; &middot; ")
    .replace(/ &middot; line \d+(?= &middot;|<)/, "");
}

async function stopServer(server) {
  const ended = new Promise((resolve) => server.child.once("exit", resolve));
  server.child.kill("SIGTERM");
  await ended;
}

// ---- the steps ----

async function run(root, profile) {
  const directory = path.join(root, "front", "till");
  const backDirectory = path.join(root, "back", "till");
  const faultFile = path.join(directory, "FRNextOpError.txt");
  const scenarioFile = path.join(directory, "VadrelTestingScenario.txt");
  const tokenFile = path.join(root, "panel-token");
  const children = [];
  let browser = null;
  try {
    // 1. Two hosts both called "till", and the panel's server for their
    // directories, its token kept in a file.
    const host = new Host(directory);
    children.push(host.child);
    check((await host.call("init 1")) === "result 0", "the host could not register device 1");
    check((await host.call("receipt 1 Bread")) === "result 0", "the first receipt failed");
    const back = new Host(backDirectory);
    children.push(back.child);
    check((await back.call("init 1")) === "result 0", "the back host could not register device 1");
    check((await back.call("receipt 1 Tea")) === "result 0", "the back host's receipt failed");
    const started = await support.startServer(consolePath, [directory, backDirectory], { tokenFile: tokenFile });
    const server = { child: started.server, url: started.url, token: started.token };
    children.push(server.child);
    const port = Number(new URL(server.url).port);
    console.log("panel at " + server.url.replace(/token=\w+/, "token=..."));
    check(fs.readFileSync(tokenFile, "latin1") === server.token + "\n", "the token file does not hold the token");
    check((fs.statSync(tokenFile).mode & 0o777) === 0o600, "the token file is not readable by its owner alone: " +
      (fs.statSync(tokenFile).mode & 0o777).toString(8));

    browser = await support.launchChromium(puppeteer, chromiumPath, profile, 1400, 1100);
    const page = await browser.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("dialog", (dialog) => dialog.accept());
    await page.setViewport({ width: 1400, height: 1100 });
    await page.goto(server.url);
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

    // 7. The fault form speaks in the page's words: a message the person
    // typed stays whatever code is chosen, "Any other code…" keeps the
    // message, codes that are no failure are explained, and a code the
    // driver cannot read is refused on the page, never in the API's terms.
    const faultMessage = () => page.$eval(kHost0 + " input.fault-message", (input) => input.value);
    const faultWarning = () => textOf(page, kHost0 + " .fault-warning");
    check((await faultMessage()) === "Paper jam at the till", "the typed message did not stay after Set fault");
    await page.select(kHost0 + " select.fault-code", "203");
    check((await faultMessage()) === "Paper jam at the till", "another code changed the typed message");
    await page.select(kHost0 + " select.fault-code", "other");
    check((await faultMessage()) === "Paper jam at the till", "\"Any other code\u2026\" emptied the typed message");
    const anyCode = await page.$(kHost0 + " input.fault-any-code");
    await anyCode.type("0");
    check((await faultWarning()).includes("Code 0 is success") &&
      (await faultWarning()).includes("error event"), "no warning for code 0: " + (await faultWarning()));
    await anyCode.click({ clickCount: 3 });
    await anyCode.type("-5");
    check((await faultWarning()).includes("negative"), "no warning for code -5: " + (await faultWarning()));
    await anyCode.click({ clickCount: 3 });
    await anyCode.type("20x2");
    await clickButton(page, "Set fault");
    await waitForText(page, kHost0 + " .fault-error", "not a code the driver reads", "a code the driver cannot read");
    const refusal = await textOf(page, kHost0 + " .fault-error");
    check(!refusal.includes("\"code\""), "the page speaks of the API's field: " + refusal);
    check((await readFileOrNull(faultFile)) === null, "a fault with a code the driver cannot read was written");
    // A message the page filled in from the list follows the listed code,
    // and "Any other code…" keeps it too.
    await message.click({ clickCount: 3 });
    await page.keyboard.press("Backspace");
    await page.select(kHost0 + " select.fault-code", "202");
    check((await faultMessage()) === "Device not ready", "the listed code's text is not the message");
    await page.select(kHost0 + " select.fault-code", "other");
    check((await faultMessage()) === "Device not ready", "\"Any other code\u2026\" emptied the listed code's text");
    await page.select(kHost0 + " select.fail-code", "other");
    check((await page.$eval(kHost0 + " input.fail-message", (input) => input.value)) === "Device not ready",
      "\"Any other code\u2026\" emptied the failure form's message");
    await page.select(kHost0 + " select.fault-code", "202");
    await page.select(kHost0 + " select.fail-code", "202");
    check((await faultWarning()) === "", "a warning stays for code 202: " + (await faultWarning()));

    // 8. The strip at the top: each host by a name that tells it apart, its
    // number, its last call and its marks; a failure on a host out of sight
    // is marked until the person goes there.
    await page.evaluate(() => window.scrollTo(0, 0));
    let strip = await stripEntries(page);
    check(strip.length === 2 && strip[0].name === "front/till" && strip[1].name === "back/till",
      "the strip does not tell the two tills apart: " + JSON.stringify(strip));
    check(strip[0].number === "host 0" && strip[1].number === "host 1", "the strip's host numbers: " +
      JSON.stringify(strip));
    check(strip.every((entry) => entry.top >= 0 && entry.top < 300), "the strip is not at the top: " +
      JSON.stringify(strip));
    check(strip.every((entry) => entry.activity.startsWith("last call")), "the strip's last calls: " +
      JSON.stringify(strip));
    check(strip[0].scenario === "scenario: 1 rule", "host 0's scenario mark: " + JSON.stringify(strip[0]));
    check(strip[0].failed === "", "failures seen on host 0's tape are marked: " + JSON.stringify(strip[0]));
    check(await page.$eval("section[data-host='1']", (section) => section.getBoundingClientRect().top > innerHeight),
      "host 1 is not below the fold: the strip's click is not tested");
    check((await back.call("broken 1 Anise")) !== "result 0", "the back host's cut-off receipt loaded");
    await support.callApi(server.url, server.token, "PUT", "/api/hosts/1/fault",
      { code: "202", message: "Device not ready" });
    await waitForText(page, "#host-strip li[data-host='1'] .mark-failed", "1 failure since you looked",
      "the back host's failure on the strip");
    await waitForText(page, "#host-strip li[data-host='1'] .mark-fault", "fault 202 in the file",
      "the back host's fault file on the strip");
    check((await stripEntries(page))[0].failed === "", "host 0 is marked for host 1's failure");
    await page.click("#host-strip li[data-host='1'] a");
    // Host 1's section at the top of the window (or as near as the page's end allows).
    const arrived = () => page.evaluate(() => {
      const top = document.querySelector("section[data-host='1']").getBoundingClientRect().top;
      const end = Math.abs(window.scrollY + innerHeight - document.documentElement.scrollHeight) < 2;
      return { top: top, end: end, there: Math.abs(top) < 5 || (end && top >= 0 && top < innerHeight / 3) };
    });
    const deadline = Date.now() + kPatience;
    while (!(await arrived()).there && Date.now() < deadline) await sleep(100);
    check((await arrived()).there, "the strip's click did not bring host 1 to the top: " +
      JSON.stringify(await arrived()));
    await page.waitForFunction(() => document.querySelector("#host-strip li[data-host='1'] .mark-failed").hidden,
      { timeout: kPatience });
    check((await textOf(page, "section[data-host='1'] .host-name")) === "back/till", "host 1's heading");
    await page.evaluate(() => window.scrollTo(0, 0));

    // 9. At phone width: one column, nothing wider than the screen, a
    // failure's long message and a long item name wrapped, and a receipt's
    // TOTAL of 400 whole.
    // The spent rule goes first: arming starts every rule's count again.
    await clickButton(page, "Remove the rule of line 2");
    await page.waitForFunction(() => document.querySelector("section[data-host='0'] .armed-rule") === null,
      { timeout: kPatience });
    await page.select(kHost0 + " select.fail-code", "202");
    const failMessage = await page.$(kHost0 + " input.fail-message");
    await failMessage.click({ clickCount: 3 });
    await failMessage.type("Paper_jam_at_the_till_with_a_very_long_message_without_any_spaces");
    await clickButton(page, "Arm");
    await waitForText(page, kHost0 + " .armed-rule .rule-progress", "armed", "the rule with a long message");
    check((await host.call("receipt 1 Extra-long-product-name-without-any-spaces-at-all-0123456789 400")) ===
      "result 202", "the rule with a long message did not fail the receipt");
    await waitForSlip(page, "FAILED 202 Paper_jam", "the long message's slip");
    check((await host.call("receipt 1 Saffron 400")) === "result 0", "the receipt of 400 failed");
    await waitForSlip(page, "Saffron", "the receipt of 400");
    await checkPhoneWidth(page, "Saffron", "400", 420, 900);
    // A smaller phone as well: the paper's font gets smaller still.
    await checkPhoneWidth(page, "Saffron", "400", 360, 740);

    // 10. Moving around a long tape, longer than the 1,000 slips the page
    // holds: a slip, failed slips only, one export, the failures one by
    // one both ways, a document number far from what the tape holds, and
    // back to the newest.
    check((await host.call("receipts 1 1200 Bulk")) === "result 0", "the bulk receipts failed");
    check((await host.call("broken 1 Clove")) !== "result 0", "the last cut-off receipt loaded");
    await waitForSlip(page, "Clove", "the newest slip");
    let slips = await allSlips(server, 0);
    const newest = slips[0].number;
    check(slips.length === newest && newest > 1200, "the API's slips: " + slips.length + ", the newest " + newest);
    const failures = slips.filter((slip) => slip.failed).map((slip) => slip.number).sort((a, b) => a - b);
    check(failures.length >= 6 && failures[failures.length - 1] === newest, "the failures: " + failures);
    let state = await tapeState(page);
    check(!state.numbers.includes(1) && state.older, "the page holds slip 1 of " + newest + ": " + brief(state));

    await goTo(page, "slip", 1);
    state = await waitForCurrent(page, 1, "Go to slip 1");
    check(state.newer && !state.numbers.includes(newest), "the tape at slip 1 still shows the newest: " +
      brief(state));

    await page.click(kHost0 + " input.only-failed");
    state = await tapeState(page);
    check(state.shown.length > 0 && state.shownFailed.every((failed) => failed) &&
      state.shown.length < state.numbers.length, "\"Failed only\" shows: " + JSON.stringify(state.shownText));
    await page.click(kHost0 + " input.only-failed");
    await page.select(kHost0 + " select.export-filter", "VadrelInit");
    state = await tapeState(page);
    check(state.shown.length > 0 && state.shown.length < state.numbers.length &&
      state.shownText.every((text) => text.includes("VadrelInit")),
    "the VadrelInit filter shows: " + JSON.stringify(state.shownText));
    await page.select(kHost0 + " select.export-filter", "");

    // "Newer slips": the next page above what the tape shows.
    const top = state.numbers[0];
    await clickButton(page, "Newer slips");
    await page.waitForFunction((selector, above) => Number(document.querySelector(selector + " .tape .tape-entry")
      .dataset.number) > above, { timeout: kPatience }, kHost0, top);
    state = await tapeState(page);
    check(state.numbers[0] === top + 100 && state.numbers.includes(top + 1) && state.newer,
      "\"Newer slips\" after slip " + top + ": " + brief(state));

    // The later failures, the last of them beyond what the tape holds.
    for (const failure of failures) {
      await clickButton(page, "Later failure");
      await waitForCurrent(page, failure, "the later failure");
    }
    await clickButton(page, "Later failure");
    await waitForText(page, kHost0 + " .tape-find-text", "No later failure", "past the last failure");
    // The one before the last is a thousand slips older.
    await clickButton(page, "Earlier failure");
    await waitForCurrent(page, failures[failures.length - 2], "the earlier failure");

    await goTo(page, "slip", 999999);
    await waitForText(page, kHost0 + " .tape-find-text", "There is no slip 999999", "a slip beyond the newest");

    // A document that the tape, gone to slip 1, does not hold.
    await goTo(page, "slip", 1);
    await waitForCurrent(page, 1, "Go to slip 1 again");
    const held = (await tapeState(page)).numbers;
    // Far enough from the newest that the slips around it do not reach it.
    const far = slips.find((slip) => slip.document !== undefined && slip.number < newest - 80 &&
      !held.includes(slip.number));
    check(far !== undefined, "no document far from slip 1");
    // The server's index of documents finds it: the page does not read the log for it.
    const asked = [];
    const listen = (request) => asked.push(new URL(request.url()).pathname + new URL(request.url()).search);
    page.on("request", listen);
    await goTo(page, "document", far.document);
    state = await waitForCurrent(page, far.number, "Go to document " + far.document);
    page.off("request", listen);
    check(state.currentLabel.includes("document " + far.document), "the document gone to: " + state.currentLabel);
    const tapeReads = asked.filter((one) => one.startsWith("/api/tape?"));
    check(asked.some((one) => one.startsWith("/api/find?") && one.includes("document=" + far.document)) &&
      tapeReads.length === 1, "the document was not asked of the server's index: " + JSON.stringify(asked));
    await goTo(page, "document", 987654);
    await waitForText(page, kHost0 + " .tape-find-text", "No slip of document 987654", "a document not on the tape");

    // "Show the newest" from a tape scrolled down among old slips.
    await page.$eval(kHost0 + " .tape", (tape) => { tape.scrollTop = tape.scrollHeight; });
    await clickButton(page, "Show the newest");
    await page.waitForFunction((selector) => {
      const section = document.querySelector(selector);
      return section.querySelector(".tape-newer").hidden;
    }, { timeout: kPatience }, kHost0);
    state = await tapeState(page);
    check(state.numbers[0] === newest && state.scrollTop === 0 && state.firstInSight,
      "\"Show the newest\" does not show the newest slip: " + JSON.stringify({ first: state.numbers[0],
        newest: newest, scrollTop: state.scrollTop, inSight: state.firstInSight }));

    // A receipt too long to show whole comes cut short, and is made whole on the page.
    check((await host.call("giant 1 2000 Caraway")) === "result 0", "the giant receipt failed");
    const giant = await waitForSlip(page, "Caraway1", "the giant receipt");
    // Its head and its foot, without the items between.
    check(giant.first && giant.text.includes("not shown here") && giant.text.includes("Caraway2000") &&
      !giant.text.includes("Caraway1000"),
      "the giant receipt is not cut short: " + giant.text.slice(0, 300));
    const giantNumber = newest + 1;
    check((await tapeState(page)).numbers[0] === giantNumber, "the giant receipt is not slip " + giantNumber);
    await clickButton(page, "Show the whole slip " + giantNumber);
    await page.waitForFunction((selector, number) => {
      const entry = document.querySelector(selector + " .tape-entry[data-number='" + number + "']");
      return entry && !entry.querySelector(".slip-cut") && entry.textContent.includes("Caraway1000");
    }, { timeout: kPatience }, kHost0, giantNumber);
    const whole = await page.$eval(kHost0 + " .tape-entry[data-number='" + giantNumber + "']", (entry) => ({
      text: entry.textContent, slips: entry.querySelectorAll(".slip").length, first: entry.previousElementSibling }));
    check(!whole.text.includes("not shown here") && /TOTAL +2000/.test(whole.text) && whole.slips === 1 &&
      whole.first === null, "the whole giant receipt: " + whole.text.slice(-300));

    // 10b. The whole log searched for a text, from the server a call at a
    // time while the live tape goes on: a slip far older than the tape holds.
    const breadNumber = slips.filter((slip) => slip.exportName === "VadrelFiscalDocument").pop().number;
    check(!(await tapeState(page)).numbers.includes(breadNumber), "the tape holds the first receipt already");
    const searches = await holdTapeRequests(page, server, "/api/search");
    try {
      await page.type(kHost0 + " input.search-text", "bREAD");
      await clickButton(page, "Search the log");
      const first = await searches.next("the search");
      check(first.path.includes("text=bREAD"), "the search's call: " + first.path);
      check((await host.call("receipt 1 Juniper 400")) === "result 0", "the receipt during the search failed");
      check((await waitForSlip(page, "Juniper", "the live tape during a search")).first,
        "the slip that came during the search is not on top");
      await waitForText(page, kHost0 + " .search-state", "Searching for \u201cbREAD\u201d", "the search under way");
      await searches.answer(first);
    } finally {
      await searches.stop();
    }
    await page.waitForSelector(kHost0 + " .search-results li[data-number='" + breadNumber + "']",
      { timeout: kPatience });
    await waitForText(page, kHost0 + " .search-state", "the whole log", "the search's end");
    const found = await page.$$eval(kHost0 + " .search-results li", (items) => items.map((item) => item.textContent));
    check(found.length === 1 && found[0].includes("Bread"), "the search for bread lists: " + JSON.stringify(found));
    // Nothing overflows sideways with the search's list open.
    await checkPhoneWidth(page, "Juniper", "400", 420, 900);
    await clickButton(page, "Go to slip " + breadNumber);
    state = await waitForCurrent(page, breadNumber, "the search's match");
    check(state.newer && (await page.$eval(kHost0 + " .tape-entry.current", (e) => e.textContent)).includes("Bread"),
      "the match gone to: " + brief(state));

    // "Stop" while the server answers: its answer is not used, and "Search on" goes on.
    const stopping = await holdTapeRequests(page, server, "/api/search");
    try {
      const searchBox = await page.$(kHost0 + " input.search-text");
      await searchBox.click({ clickCount: 3 });
      await searchBox.type("Bulk");
      await clickButton(page, "Search the log");
      const held = await stopping.next("the search to stop");
      await clickButton(page, "Stop");
      await stopping.answer(held);
      await waitForText(page, kHost0 + " .search-state", "stopped before the top of the log", "the stopped search");
      await sleep(300);
      check((await page.$$(kHost0 + " .search-results li")).length === 0 &&
        (await textOf(page, kHost0 + " .search-state")).includes("0 matches in 0 slips"),
      "the stopped search used its answer: " + (await textOf(page, kHost0 + " .search-state")));
    } finally {
      await stopping.stop();
    }
    await clickButton(page, "Search on");
    await waitForText(page, kHost0 + " .search-state", "100 matches", "the search gone on after Stop");

    // A search with many matches lists a round of them, and goes on further back when asked.
    const searchText = await page.$(kHost0 + " input.search-text");
    await searchText.click({ clickCount: 3 });
    await searchText.type("Bulk11");
    await clickButton(page, "Search the log");
    await waitForText(page, kHost0 + " .search-state", "there may be more further back", "the first round");
    const matches = () => page.$$eval(kHost0 + " .search-results li",
      (items) => items.map((item) => Number(item.dataset.number)));
    let listed = await matches();
    check(listed.length === 100 && listed.every((n, i) => i === 0 || n < listed[i - 1]),
      "the first round of matches: " + listed.length + " " + listed.slice(0, 5));
    await clickButton(page, "Search on");
    await waitForText(page, kHost0 + " .search-state", "the whole log", "the search on");
    listed = await matches();
    // Bulk11, Bulk110..Bulk119, Bulk1100..Bulk1199.
    check(listed.length === 1 + 10 + 100 && new Set(listed).size === listed.length,
      "the matches of Bulk11: " + listed.length);
    await clickButton(page, "Close the search");
    check(await page.$eval(kHost0 + " .search-box", (box) => box.hidden), "the search's list stays after Close");

    // 11. The page's own races. A slip that arrives while "Show the newest"
    // waits for the server is shown, not dropped.
    await goTo(page, "slip", 1);
    await waitForCurrent(page, 1, "Go to slip 1 before Show the newest");
    const hold = await holdTapeRequests(page, server);
    try {
      const hiddenBefore = (await tapeState(page)).newerText;
      await clickButton(page, "Show the newest");
      const newestPage = await hold.next("Show the newest");
      check((await host.call("receipt 1 Nutmeg")) === "result 0", "the receipt of Nutmeg failed");
      await page.waitForFunction((selector, text) =>
        document.querySelector(selector + " .tape-newer-count").textContent !== text,
      { timeout: kPatience }, kHost0, hiddenBefore);
      await hold.answer(newestPage);
      const nutmeg = await waitForSlip(page, "Nutmeg", "the slip that came during \"Show the newest\"");
      check(nutmeg.first, "the slip that came during \"Show the newest\" is not on top");

      // "Older slips" whose answer comes after the log started again adds
      // nothing of the old log, and throws nothing.
      await goTo(page, "slip", 60);
      const olderNow = await hold.next("Go to slip 60");
      await hold.answer(olderNow);
      await waitForCurrent(page, 60, "Go to slip 60");
      check((await tapeState(page)).older, "no \"Older slips\" at slip 60");
      await clickButton(page, "Older slips");
      const olderPage = await hold.next("Older slips");
      check(JSON.parse(olderPage.body).slips.length > 0, "no older slips to answer with");
      fs.writeFileSync(path.join(directory, "VadrelTestingDriver.log"), "");
      await page.waitForFunction((selector) => !document.querySelector(selector + " .tape-note").hidden,
        { timeout: kPatience }, kHost0);
      await hold.answer(olderPage);
      await sleep(500);
      state = await tapeState(page);
      check(state.numbers.length === 0, "slips of the old log came back after it started again: " +
        JSON.stringify(state.numbers.slice(0, 10)));
      check(problems.length === 0, "the page's script failed: " + problems.join("; "));
    } finally {
      await hold.stop();
    }
    check((await host.call("receipt 1 Fennel")) === "result 0", "the receipt after the log started again failed");
    const fennel = await waitForSlip(page, "Fennel", "the first slip of the new log");
    check(fennel.first && fennel.text.includes("#1 "), "the new log's first slip: " + fennel.text);

    check(await page.evaluate(() => window.stillTheSamePage === true), "the page was reloaded");
    check(problems.length === 0, "the page's script failed: " + problems.join("; "));

    // 12. A screenshot that shows something.
    await page.evaluate(() => window.scrollTo(0, 0));
    const shot = await screenshotLooksFilled(page, path.join(workDirectory, "panel.png"));
    check(shot.colours > 20 && shot.dark > 100, "the screenshot looks blank: " + JSON.stringify(shot));
    console.log("screenshot " + shot.width + "x" + shot.height + ", " + shot.colours + " colours");

    // 12b. A long log still being counted: its newest slips come without
    // numbers, each one shown; older ones are not there yet, and the page
    // says so; then the count is known and the slips come again, numbered,
    // none twice.
    const real = (await support.callApi(server.url, server.token, "GET", "/api/tape?host=1&count=3")).slips.reverse();
    check(real.length === 3, "host 1's slips: " + real.length);
    const fake = await countingServer(server);
    const counting = await browser.newPage();
    const countingProblems = [];
    counting.on("pageerror", (error) => countingProblems.push(error.message));
    try {
      await counting.setViewport({ width: 1400, height: 1100 });
      await counting.goto(fake.url);
      await waitForText(counting, "#connection", "Live", "the page of a log being counted");
      const hostView = (await support.callApi(server.url, server.token, "GET", "/api/panel")).hosts[0];
      fake.send("panel", hostView);
      for (const slip of real) fake.send("slip", { host: 0, number: null, html: unnumbered(slip.html) });
      const countingState = async () => counting.evaluate((selector) => {
        const section = document.querySelector(selector);
        const entries = Array.from(section.querySelectorAll(".tape .tape-entry"));
        return { labels: entries.map((e) => e.querySelector(".label").textContent.split(" \u00b7 ")[0]),
          numbers: entries.map((e) => e.dataset.number || null),
          banner: section.querySelector(".tape-counting").hidden ? "" : section.querySelector(".tape-counting")
            .textContent, error: section.querySelector(".tape-error").textContent,
          note: section.querySelector(".tape-note").hidden ? "" : section.querySelector(".tape-note").textContent,
          older: !section.querySelector(".tape-older").hidden };
      }, kHost0);
      await counting.waitForFunction((selector) => document.querySelectorAll(selector + " .tape .tape-entry")
        .length === 3, { timeout: kPatience }, kHost0);
      let shown = await countingState();
      check(shown.labels.every((label) => label === "#\u2026") && shown.numbers.every((n) => n === null) &&
        shown.banner.includes("still counting") && shown.older, "the unnumbered slips: " + JSON.stringify(shown));
      // Newer ones on top, none lost for want of a number.
      fake.send("slip", { host: 0, number: null, html: unnumbered(real[0].html) });
      fake.send("slip", { host: 0, number: null, html: unnumbered(real[2].html).replace("Anise", "Sesame") });
      await counting.waitForFunction((selector) => document.querySelectorAll(selector + " .tape .tape-entry")
        .length === 5, { timeout: kPatience }, kHost0);
      check((await counting.$eval(kHost0 + " .tape .tape-entry", (e) => e.textContent)).includes("Sesame"),
        "the newest unnumbered slip is not on top");
      // Older slips: not counted that far yet; the page says so, and may try again.
      await clickButton(counting, "Older slips");
      await waitForText(counting, kHost0 + " .tape-error", "still being counted", "older slips while counting");
      shown = await countingState();
      check(shown.error.includes("Try again in a moment") && shown.older && shown.labels.length === 5,
        "older slips while counting: " + JSON.stringify(shown));
      check(await counting.$eval(kHost0 + " .tape-older", (button) => !button.disabled &&
        button.textContent === "Older slips"), "\"Older slips\" cannot be tried again");
      // A search meanwhile searches what is counted, and says so.
      await counting.type(kHost0 + " input.search-text", "Fennel");
      await clickButton(counting, "Search the log");
      await waitForText(counting, kHost0 + " .search-state", "only the slips counted so far",
        "a search while counting");
      check((await counting.$$(kHost0 + " .search-results li")).length === 1, "the search while counting");
      // Counted: the note, then the slips again with their numbers.
      fake.counting = false;
      fake.send("note", { host: 0, message: "the log is counted: 3 slips, each shown with its number from here on",
        numbered: true });
      real.forEach((slip, index) => fake.send("slip", { host: 0, number: index + 1, html: slip.html }));
      await counting.waitForFunction((selector) => {
        const entries = document.querySelectorAll(selector + " .tape .tape-entry");
        return entries.length === 3 && entries[2].dataset.number === "1";
      }, { timeout: kPatience }, kHost0);
      shown = await countingState();
      check(shown.numbers.join() === "3,2,1" && shown.labels.join() === "#3,#2,#1" && shown.banner === "" &&
        shown.error === "" && !shown.older && shown.note.includes("the log is counted"),
      "the slips once counted: " + JSON.stringify(shown));
      // The search made while counting is kept, and may be made again over the whole log.
      await waitForText(counting, kHost0 + " .search-state", "the log is counted now", "the search once counted");
      await clickButton(counting, "Search again");
      await waitForText(counting, kHost0 + " .search-state", "the whole log", "the search made again");
      check(!(await textOf(counting, kHost0 + " .search-state")).includes("counted"), "the search made again: " +
        (await textOf(counting, kHost0 + " .search-state")));
      check(countingProblems.length === 0, "the page's script failed: " + countingProblems.join("; "));
    } finally {
      await counting.close().catch(() => {});
      fake.close();
    }

    // 13. The server stops: the page says it does not answer and greys what
    // it shows. Started again with its token file, it takes the page back;
    // started without, it refuses the page, which says why and what to do.
    const stale = () => page.evaluate(() => ({
      offline: document.getElementById("offline").hidden ? "" : document.getElementById("offline").textContent,
      grey: Array.from(document.querySelectorAll("section.host")).every((section) =>
        section.classList.contains("stale") && !section.querySelector(".tape-stale").hidden &&
        getComputedStyle(section.querySelector(".tape")).filter.includes("grayscale")),
      connection: document.getElementById("connection").textContent,
    }));
    await stopServer(server);
    await waitForText(page, "#offline", "does not answer", "the stopped server");
    let shown = await stale();
    check(shown.grey && shown.offline.includes("not live"), "the stopped server's page: " + JSON.stringify(shown));
    check((await stripEntries(page)).every((entry) => entry.stale), "the strip is not greyed");
    const again = await support.startServer(consolePath, [directory, backDirectory], { port: port, tokenFile: tokenFile });
    children.push(again.server);
    check(again.token === server.token, "the restarted server did not take the kept token");
    await waitForText(page, "#connection", "Live", "the page after the restart with the token file");
    await waitForSlip(page, "Fennel", "the tape after the restart");
    shown = await stale();
    check(shown.offline === "" && !(await page.$eval(kHost0, (section) => section.classList.contains("stale"))),
      "the page is still greyed after the restart: " + JSON.stringify(shown));

    await stopServer({ child: again.server });
    const other = await support.startServer(consolePath, [directory, backDirectory], { port: port });
    children.push(other.server);
    check(other.token !== server.token, "a server without --token-file took the kept token");
    await waitForText(page, "#offline", "refuses this page's token", "the page refused after a restart");
    shown = await stale();
    check(shown.grey && shown.offline.includes("--token-file") && shown.offline.includes("Open the address"),
      "the refused page: " + JSON.stringify(shown));
    check(await page.evaluate(() => window.stillTheSamePage === true), "the page was reloaded");
    check(problems.length === 0, "the page's script failed: " + problems.join("; "));
    host.stop();
    back.stop();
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
