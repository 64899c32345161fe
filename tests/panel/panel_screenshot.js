// The README's picture of the live panel: examples/till-1 (copied, so the
// example stays as it is) with a fault set and a scenario installed over
// HTTP, a scenario line with an error checked on the page, in headless
// Chromium.
//
//   node panel_screenshot.js CONSOLE EXAMPLE_DIRECTORY PNG [CHROMIUM] [WIDTH HEIGHT]
//
// WIDTH and HEIGHT (1400 x 1000 when not given) show the page as a narrow
// window or a phone would.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const support = require("./browser_support");

async function main() {
  const [consolePath, example, png, chromiumPath = "/usr/bin/chromium", width = "1400", height = "1000"] =
    process.argv.slice(2);
  const puppeteer = support.loadPuppeteer();
  if (!puppeteer) throw new Error("puppeteer-core is missing: run scripts/install-deps.sh");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "vadrel-panel-shot-"));
  const host = path.join(work, path.basename(example));
  support.copyDirectory(example, host);
  const { server, url, token } = await support.startServer(consolePath, [host]);
  let browser = null;
  try {
    await support.callApi(url, token, "PUT", "/api/hosts/0/fault", { code: "202", message: "Device not ready" });
    const scenario = fs.readFileSync(path.join(example, "..", "recovery-scenario.txt"), "utf8");
    await support.callApi(url, token, "PUT", "/api/hosts/0/scenario", { text: scenario, stamp: "", force: true });

    browser = await support.launchChromium(puppeteer, chromiumPath, path.join(work, "profile"), Number(width),
      Number(height));
    const page = await browser.newPage();
    await page.setViewport({ width: Number(width), height: Number(height) });
    await page.goto(url);
    await page.waitForFunction(() => document.querySelector("#connection").textContent === "Live" &&
      document.querySelectorAll(".tape-entry").length > 3, { timeout: support.kPatience });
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
