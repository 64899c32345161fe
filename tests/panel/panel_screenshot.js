// The README's picture of the live panel: examples/till-1 (copied, so the
// example stays as it is) with a fault set and a scenario installed over
// HTTP, a scenario line with an error checked on the page, in headless
// Chromium.
//
//   node panel_screenshot.js CONSOLE EXAMPLE_DIRECTORY PNG [CHROMIUM] [WIDTH HEIGHT] [STATE]
//
// WIDTH and HEIGHT (1400 x 1000 when not given) show the page as a narrow
// window or a phone would. STATE shows the page in another state than the
// README's picture:
//   hosts     the example served twice, as front/till-1 and back/till-1, the
//             second with its fault set: the strip at the top tells them apart
//   moves     the tape gone to slip 3, the slip marked, with a search's answer
//   search    the whole log searched for a text, its matches listed, one gone to
//   offline   the server stopped under the page: not live, greyed, and why
//   refused   the server started again without --token-file: the page refused
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const support = require("./browser_support");

const kStates = ["panel", "hosts", "moves", "search", "offline", "refused"];

async function main() {
  const [consolePath, example, png, chromiumPath = "/usr/bin/chromium", width = "1400", height = "1000",
    state = "panel"] = process.argv.slice(2);
  if (!kStates.includes(state)) throw new Error("STATE is one of " + kStates.join(", ") + ", not " + state);
  const puppeteer = support.loadPuppeteer();
  if (!puppeteer) throw new Error("puppeteer-core is missing: run scripts/install-deps.sh");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "vadrel-panel-shot-"));
  const name = path.basename(example);
  const hosts = state === "hosts" ? [path.join(work, "front", name), path.join(work, "back", name)] :
    [path.join(work, name)];
  for (const host of hosts) support.copyDirectory(example, host);
  let { server, url, token } = await support.startServer(consolePath, hosts);
  let browser = null;
  try {
    await support.callApi(url, token, "PUT", "/api/hosts/0/fault", { code: "202", message: "Device not ready" });
    const scenario = fs.readFileSync(path.join(example, "..", "recovery-scenario.txt"), "utf8");
    await support.callApi(url, token, "PUT", "/api/hosts/0/scenario", { text: scenario, stamp: "", force: true });
    if (state === "hosts") {
      await support.callApi(url, token, "PUT", "/api/hosts/1/fault", { code: "203", message: "Paper out" });
    }

    browser = await support.launchChromium(puppeteer, chromiumPath, path.join(work, "profile"), Number(width),
      Number(height));
    const page = await browser.newPage();
    await page.setViewport({ width: Number(width), height: Number(height) });
    await page.goto(url);
    await page.waitForFunction(() => document.querySelector("#connection").textContent === "Live" &&
      document.querySelectorAll(".tape-entry").length > 3, { timeout: support.kPatience });
    if (state === "panel" || state === "hosts") {
      // A line with a mistake in it, checked: the error shows beside its line.
      const editor = await page.$("textarea.scenario-text");
      await editor.click();
      await page.keyboard.down("Control");
      await page.keyboard.press("End");
      await page.keyboard.up("Control");
      await editor.type("unfiscal evry 2: delay 500\n");
      await (await page.$("::-p-aria([name=\"Check\"][role=\"button\"])")).click();
      await page.waitForSelector(".notes div.error", { timeout: support.kPatience });
      await page.evaluate(() => document.activeElement.blur());
    } else if (state === "moves") {
      await page.type("input.goto-number", "3");
      await (await page.$("::-p-aria([name=\"Go\"][role=\"button\"])")).click();
      await page.waitForSelector(".tape-entry.current", { timeout: support.kPatience });
      await (await page.$("::-p-aria([name=\"Earlier failure\"][role=\"button\"])")).click();
      await page.waitForFunction(() => !document.querySelector(".tape-find").hidden, { timeout: support.kPatience });
      await page.evaluate(() => document.querySelector(".tape-box").scrollIntoView());
    } else if (state === "search") {
      await page.type("input.search-text", "tea");
      await (await page.$("::-p-aria([name=\"Search the log\"][role=\"button\"])")).click();
      await page.waitForFunction(() => /whole log/.test(document.querySelector(".search-state").textContent),
        { timeout: support.kPatience });
      await (await page.$(".search-go")).click();
      await page.waitForSelector(".tape-entry.current", { timeout: support.kPatience });
      await page.evaluate(() => document.querySelector(".tape-box").scrollIntoView());
    } else {
      const port = Number(new URL(url).port);
      const ended = new Promise((resolve) => server.once("exit", resolve));
      server.kill("SIGTERM");
      await ended;
      if (state === "refused") ({ server } = await support.startServer(consolePath, hosts, { port: port }));
      const words = state === "refused" ? "refuses" : "does not answer";
      await page.waitForFunction((text) => document.getElementById("offline").textContent.includes(text),
        { timeout: support.kPatience }, words);
    }
    if (state !== "moves" && state !== "search") await page.evaluate(() => window.scrollTo(0, 0));
    await new Promise((resolve) => setTimeout(resolve, 1600));  // the new slips' highlight fades
    await page.screenshot({ path: png });
    console.log("wrote " + png);
  } finally {
    if (browser) await browser.close().catch(() => {});
    server.kill("SIGTERM");
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((failure) => {
  console.error("panel_screenshot: " + (failure && failure.stack ? failure.stack : failure));
  process.exit(1);
});
