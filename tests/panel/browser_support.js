// What the panel's browser test and the README's screenshot share: the
// console's server started on a directory, and Debian's chromium started the
// way a test machine allows.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const readline = require("readline");

const kPatience = 20000;  // ms for anything to show on the page, in a file or on a child's output

// The test's own copy of puppeteer-core (npm ci in this folder), or null.
function loadPuppeteer() {
  try {
    return require(path.join(__dirname, "node_modules", "puppeteer-core"));
  } catch (failure) {
    return null;
  }
}

// Lines from a child's stdout, one at a time.
class LineReader {
  constructor(stream, name) {
    this.lines = [];
    this.waiting = null;
    this.name = name;
    readline.createInterface({ input: stream }).on("line", (line) => {
      this.lines.push(line);
      if (this.waiting) this.waiting();
    });
  }

  async next(ms = kPatience) {
    const deadline = Date.now() + ms;
    while (this.lines.length === 0) {
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(this.name + " printed nothing within " + ms + " ms");
      await new Promise((resolve) => {
        this.waiting = resolve;
        setTimeout(resolve, left);
      });
      this.waiting = null;
    }
    return this.lines.shift();
  }
}

// `vadrel-host serve --port 0 DIR...`: the child and the address it printed.
// `options.port` takes a given port (a restart), `options.tokenFile` adds
// --token-file.
async function startServer(consolePath, directories, options = {}) {
  const flags = ["serve", "--port", String(options.port || 0)];
  if (options.tokenFile) flags.push("--token-file", options.tokenFile);
  const server = childProcess.spawn(consolePath, [...flags, ...directories],
    { stdio: ["ignore", "pipe", "inherit"] });
  const output = new LineReader(server.stdout, "vadrel-host serve");
  try {
    for (;;) {
      const url = /https?:\/\/\S+/.exec(await output.next());
      if (url) return { server: server, url: url[0], token: new URL(url[0]).searchParams.get("token") };
    }
  } catch (failure) {
    server.kill("SIGTERM");
    throw failure;
  }
}

async function launchChromium(puppeteer, executablePath, profile, width, height) {
  const flags = ["--headless=new", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--window-size=" + width + "," + height, "--user-data-dir=" + profile];
  // Chromium refuses to start as root with its sandbox.
  if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: executablePath, headless: false, args: flags });
  return browser;
}

// A JSON call to the server, as a test script makes it.
async function callApi(url, token, method, apiPath, body) {
  const response = await fetch(new URL(apiPath, url), {
    method: method,
    headers: Object.assign({ "X-Vadrel-Token": token }, body === undefined ? {} : { "Content-Type": "application/json" }),
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(method + " " + apiPath + ": " + response.status + " " + JSON.stringify(answer));
  return answer;
}

function copyDirectory(from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const name of fs.readdirSync(from)) fs.copyFileSync(path.join(from, name), path.join(to, name));
}

module.exports = { kPatience, loadPuppeteer, LineReader, startServer, launchChromium, callApi, copyDirectory };
