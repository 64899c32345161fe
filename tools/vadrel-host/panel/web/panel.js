// The live panel: one section per host directory the server was started
// with, and a strip at the top that names every host and marks its failures.
// The server pushes every change (the host's panel, each new slip, a note
// when a log starts again) as server-sent events; the page never reloads.
// Everything it changes goes through the same JSON calls that a test script
// can make. When the server cannot be heard (stopped, or restarted with
// another token) the page says why and what to do, and greys what it shows:
// that is as of the moment it last heard, not live.
"use strict";

(function () {
  // The newest slips a host's tape holds; "Older slips" fetches the rest a
  // page at a time, from the server, which streams the log.
  const kHeldSlips = 1000;
  const kOlderPage = 100;
  // Slips a search for a failure reads from the server at once.
  const kSearchPage = 1000;
  // Matches a text search or a document's search asks the server for at
  // once; each call is bounded on the server's side, so the next goes on
  // where it stopped.
  const kMatchPage = 50;
  // Matches a text search lists before it waits to be told to search on,
  // and the most it lists at all.
  const kMatchRound = 100;
  const kMatchesListed = 1000;
  // Slips shown around one gone to: half newer, half older.
  const kJumpWindow = 100;
  const kRetryMs = 3000;
  // A refused page tries again now and then: a server restarted once more
  // with --token-file may take its token again.
  const kRefusedRetryMs = 10000;

  const token = new URLSearchParams(location.search).get("token") || "";
  const hosts = new Map();  // host id -> HostView
  let codes = [];           // the driver's own result codes: {code, text}
  let events = null;
  let live = false;         // the page hears from the server now
  let lastHeard = null;     // when the page last knew what it shows to be current
  let retry = null;         // the timer of the next try to connect

  // ---- the server ----

  // The server's messages name its JSON fields ("code" is missing); the page
  // speaks of what the person sees on it.
  function pageWords(text) {
    return String(text).replace(/"code"/g, "the code").replace(/"message"/g, "the message")
      .replace(/"text"/g, "the scenario's text").replace(/"stamp"|"force"/g, "the page's request");
  }

  class ApiError extends Error {
    constructor(status, body) {
      super(pageWords(body && body.error ? body.error : "the server answered " + status));
      this.status = status;
      this.body = body || {};
    }
  }

  async function api(method, path, body) {
    const init = { method: method, headers: { "X-Vadrel-Token": token }, cache: "no-store" };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (failure) {
      throw new ApiError(0, { error: "the server cannot be reached" });
    }
    let answer = null;
    try {
      answer = await response.json();
    } catch (failure) {
      answer = null;
    }
    if (!response.ok) {
      // A refusal while live may be of the token: the server restarted.
      if (response.status === 403 && live) checkConnection();
      throw new ApiError(response.status, answer);
    }
    return answer;
  }

  function hostPath(id, rest) {
    return "/api/hosts/" + encodeURIComponent(id) + rest;
  }

  function tapePath(id, query) {
    return "/api/tape?host=" + encodeURIComponent(id) + "&" + query;
  }

  // /api/slip, /api/search, /api/find: the host's own query after it.
  function hostQuery(what, id, query) {
    return "/api/" + what + "?host=" + encodeURIComponent(id) + (query ? "&" + query : "");
  }

  // A slip as the server sends it, in an event or a page: its number (null
  // while a long log is being counted), its HTML, and whether the HTML
  // leaves some of the slip out.
  function slipOf(raw) {
    const number = raw && typeof raw.number === "number" ? raw.number : null;
    return { number: number, html: raw && typeof raw.html === "string" ? raw.html : "", cut: !!(raw && raw.cut) };
  }

  // ---- small helpers ----

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function bytes(size) {
    if (size === null || size === undefined) return "none";
    if (size < 1024) return size + (size === 1 ? " byte" : " bytes");
    if (size < 1024 * 1024) return (size / 1024).toFixed(1) + " kB";
    return (size / (1024 * 1024)).toFixed(1) + " MB";
  }

  function moment(iso) {
    const when = iso instanceof Date ? iso : new Date(iso);
    if (isNaN(when.getTime())) return String(iso);
    const today = new Date();
    return when.toDateString() === today.toDateString() ? when.toLocaleTimeString() : when.toLocaleString();
  }

  // "just now", "4 min ago", "2 h ago", or the date.
  function ago(when) {
    const seconds = (Date.now() - when.getTime()) / 1000;
    if (seconds < 45) return "just now";
    if (seconds < 3600) return Math.round(seconds / 60) + " min ago";
    if (seconds < 24 * 3600) return Math.round(seconds / 3600) + " h ago";
    return when.toLocaleDateString();
  }

  function count(number, one, many) {
    return number.toLocaleString() + " " + (number === 1 ? one : many);
  }

  // The last parts of each directory, as few as tell the hosts apart:
  // /shop/front/till/ and /shop/back/till/ are "front/till" and "back/till".
  // The same directory given twice keeps its whole path; the host number
  // then tells the two apart.
  function distinctNames(directories) {
    const windows = directories.some((directory) => /^[A-Za-z]:|\\/.test(directory));
    const key = (text) => (windows ? text.toLowerCase() : text);
    const split = directories.map((directory) => directory.split(/[\\/]+/).filter((part) => part !== ""));
    return split.map((parts, index) => {
      const separator = directories[index].includes("\\") ? "\\" : "/";
      for (let take = 1; take < parts.length; ++take) {
        const tail = key(parts.slice(-take).join("/"));
        const clash = split.some((other, at) => at !== index && key(other.slice(-take).join("/")) === tail);
        if (!clash) return parts.slice(-take).join(separator);
      }
      return directories[index].replace(/[\\/]+$/, "") || directories[index];
    });
  }

  function renameHosts() {
    const views = Array.from(hosts.values()).sort((a, b) => a.id - b.id);
    const names = distinctNames(views.map((view) => view.directory || view.name || String(view.id)));
    views.forEach((view, index) => view.setDistinctName(names[index]));
  }

  // ---- codes as the driver reads them ----

  // The driver's list of codes, without success, and a way to type any other.
  function fillCodeList(select) {
    const chosen = select.value;
    select.textContent = "";
    for (const entry of codes) {
      if (entry.code === 0) continue;  // success is no fault
      const option = element("option", "", entry.code + " \u00b7 " + entry.text);
      option.value = String(entry.code);
      option.dataset.text = entry.text;
      select.append(option);
    }
    const other = element("option", "", "Any other code\u2026");
    other.value = "other";
    select.append(other);
    const has = (value) => Array.from(select.options).some((option) => option.value === value);
    if (chosen && has(chosen)) select.value = chosen;
    else if (has("202")) select.value = "202";
  }

  // Shows the box for any code when it is chosen, and puts a listed code's
  // own text in the message while the message is empty or still the text the
  // page put there. A message the person typed is never changed, and
  // choosing "Any other code…" keeps whatever the message says. Answers the
  // text the page put in the message.
  function chooseCode(select, anyCode, message, autoMessage) {
    const other = select.value === "other";
    anyCode.hidden = !other;
    if (other) return autoMessage;
    const option = select.selectedOptions[0];
    const text = option ? option.dataset.text || "" : "";
    if (message.value === "" || message.value === autoMessage) {
      message.value = text;
      return text;
    }
    return autoMessage;
  }

  // A code as the driver reads it (202, -5, 0xCA, $CA, xCA): a 32-bit
  // number, a hexadecimal one as its bit pattern (0xFFFFFFFF is -1); null
  // for anything the driver does not take.
  function codeValue(text) {
    const match = /^ *([+-]?)(?:(?:0[xX]|[$xX])([0-9a-fA-F]{1,8})|([0-9]+))$/.exec(text);
    if (!match) return null;
    const sign = match[1] === "-" ? -1 : 1;
    if (match[2] !== undefined) return (sign * parseInt(match[2], 16)) | 0;
    const value = Number(match[3]);
    if (value > (sign < 0 ? 2147483648 : 2147483647)) return null;
    return sign * value;
  }

  // What the driver does with a code that is no failure, in the page's words.
  function codeWarning(value, faultFile) {
    if (value === 0) {
      return faultFile ?
        "Code 0 is success: the driver answers each document and non-fiscal print with success, counts it as " +
          "printed, and sends the message only as an error event, so the host sees no failure." :
        "Code 0 is success: the host is told the call worked (a document counts as printed), and gets the " +
          "message only as an error event.";
    }
    if (value !== null && value < 0) {
      return "Code " + value + " is negative: the driver returns it to the host as it is, though the driver " +
        "itself never returns a negative code.";
    }
    return "";
  }

  const kNotACode = "is not a code the driver reads: type a whole number such as 202, or 0xCA or $CA in " +
    "hexadecimal, from \u22122147483648 to 2147483647.";

  // "receipt 2 of 3", "spent", "every 2nd: 5 counted" from a rule's text and
  // the journal's count of it since the file changed.
  function ruleProgress(text, counted) {
    const head = text.split(":")[0];
    const number = counted ? counted.count : 0;
    const fired = !!(counted && counted.fired);
    const words = head.trim().split(/\s+/);
    const what = words[0].toLowerCase() === "fiscal" && words[1] && !/^(#|every|always)/i.test(words[1]) ?
      words[1].toLowerCase() : words[0].toLowerCase();
    const range = /#\s*(\d+)(?:\s*\.\.\s*(\d+))?/.exec(head);
    const every = /every\s+(\d+)/i.exec(head);
    if (range) {
      const last = Number(range[2] || range[1]);
      if (number >= last && fired) return { words: "spent: fired at " + what + " " + last, spent: true };
      if (number >= last) return { words: "spent", spent: true };
      return { words: number === 0 ? "armed: no " + what + " counted yet" : what + " " + number + " of " + last,
        spent: false };
    }
    if (every) {
      return { words: "every " + every[1] + ": " + number + " counted" + (fired ? ", fired" : ""), spent: false };
    }
    return { words: "until removed: " + number + " counted", spent: false };
  }

  // ---- what a slip says of itself ----

  // From the tape's own markup: whether the call failed (the stamp's word,
  // as the page shows it), its export, and its document number. The label
  // reads "#12 · till · VadrelFiscalDocument · line 110 · device 1 ·
  // document 3 · receipt 3 · 2026-12-18 04:24:21.090".
  function slipFacts(node, hostName) {
    const failed = node.querySelector(".slip.failed, .slip.refused, .call.failed") !== null;
    const label = node.querySelector(".label");
    const text = label ? label.textContent : "";
    const separator = " \u00b7 ";
    const parts = text.split(separator);
    let exportName = "";
    if (parts.length >= 3) {
      // The host's name, which the label holds as it is, may hold the separator.
      const prefix = parts[0] + separator + hostName + separator;
      exportName = (text.startsWith(prefix) ? text.slice(prefix.length) : parts.slice(2).join(separator))
        .split(separator)[0];
    }
    const document = new RegExp(separator + "document (\\d+)(?:" + separator + "|$)").exec(text);
    return { failed: failed, exportName: exportName, document: document ? Number(document[1]) : null };
  }

  // ---- the strip of hosts ----

  class StripEntry {
    constructor(view) {
      this.view = view;
      const copy = document.getElementById("strip-template").content.cloneNode(true);
      this.item = copy.querySelector("li");
      this.item.dataset.host = String(view.id);
      this.link = copy.querySelector(".strip-entry");
      this.link.href = "#host-" + view.id;
      this.link.addEventListener("click", (event) => {
        event.preventDefault();
        view.goToHost();
      });
      const list = document.querySelector("#host-strip ul");
      const after = Array.from(list.children).find((other) => Number(other.dataset.host) > view.id);
      list.insertBefore(copy, after || null);
      document.getElementById("host-strip").hidden = false;
    }

    part(selector) {
      return this.item.querySelector(selector);
    }

    render() {
      const view = this.view;
      this.part(".strip-name").textContent = view.distinctName;
      this.part(".strip-number").textContent = "host " + view.id;
      this.link.title = (view.directory || "") + " \u2014 host " + view.id + " in the HTTP calls";
      const activity = this.part(".strip-activity");
      const last = view.lastActivity();
      activity.textContent = last ? "last call " + ago(last) : "no call yet";
      activity.title = last ? last.toLocaleString() : "";

      const failed = this.part(".mark-failed");
      failed.hidden = view.unseen.size === 0;
      failed.textContent = count(view.unseen.size, "failure", "failures") + " since you looked";

      const fault = this.part(".mark-fault");
      const faultFile = view.host && view.host.fault;
      const read = view.host && view.host.driver && view.host.driver.registered ? view.host.driver.faultRead : null;
      if (read && read.set) {
        fault.hidden = false;
        fault.textContent = "fault " + read.code + " in force";
        fault.className = "mark mark-fault in-force";
      } else if (faultFile && faultFile.set) {
        fault.hidden = false;
        fault.textContent = "fault " + faultFile.code + " in the file";
        fault.className = "mark mark-fault";
      } else {
        fault.hidden = true;
      }

      const scenario = this.part(".mark-scenario");
      const disk = view.host && view.host.scenario;
      if (disk && disk.present) {
        const errors = (disk.errors || []).length;
        const rules = disk.text.split("\n").filter((line, index) => {
          const text = line.trim();
          return text !== "" && !text.startsWith("#") && !(disk.errors || []).some((e) => e.line === index + 1);
        }).length;
        scenario.hidden = false;
        scenario.textContent = "scenario: " + count(rules, "rule", "rules") +
          (errors ? ", " + count(errors, "error", "errors") : "");
        scenario.className = "mark mark-scenario" + (errors ? " has-errors" : "");
      } else {
        scenario.hidden = true;
      }
    }
  }

  // ---- the connection ----

  function setConnection(text, kind) {
    const line = document.getElementById("connection");
    line.textContent = text;
    line.className = "connection" + (kind ? " " + kind : "");
  }

  function setLive() {
    live = true;
    lastHeard = new Date();
    setConnection("Live", "live");
    document.body.classList.remove("not-live");
    document.getElementById("offline").hidden = true;
    for (const view of hosts.values()) {
      view.setStale(false);
      view.lookedAt();
    }
  }

  // What the page shows stays, greyed and dated: it is as of the moment the
  // page last heard from the server.
  function setNotLive(pill, title, text) {
    if (live) lastHeard = new Date();
    live = false;
    setConnection(pill, "down");
    document.body.classList.add("not-live");
    const box = document.getElementById("offline");
    box.querySelector(".offline-title").textContent = title;
    const words = box.querySelector(".offline-text");
    words.textContent = "";
    // `--token-file FILE` and the like: what to type, kept on one line.
    text.split("`").forEach((part, index) => words.append(index % 2 ? element("code", "", part) : part));
    if (lastHeard && hosts.size) words.append(" What the page shows is as of " + moment(lastHeard) + ", not live.");
    box.hidden = false;
    for (const view of hosts.values()) view.setStale(true, lastHeard);
  }

  function refused() {
    setNotLive("Refused", "The server refuses this page's token.",
      "It was most likely restarted: each start makes a new token, unless the server is started with " +
      "`--token-file FILE`, which keeps one. Open the address the server printed when it started.");
  }

  function unreachable() {
    setNotLive("Not connected", "The server does not answer.",
      "It may have stopped: start `vadrel-host serve` again, with the same `--port` (and `--token-file` to " +
      "keep this page's token). The page tries again every few seconds.");
  }

  function later(ms) {
    clearTimeout(retry);
    retry = setTimeout(start, ms);
  }

  // After a refusal or a lost stream: asks the server why, and says so.
  async function checkConnection() {
    let status = 0;
    try {
      status = (await fetch("/api/panel", { headers: { "X-Vadrel-Token": token }, cache: "no-store" })).status;
    } catch (failure) {
      status = 0;
    }
    if (status === 403) {
      if (events) events.close();
      events = null;
      refused();
      later(kRefusedRetryMs);
    } else if (status === 0) {
      if (!live) unreachable();
      // A stream the browser gave up on is started again here; one that the
      // browser is trying again comes back by itself.
      if (!events) later(kRetryMs);
    } else if (!events) {
      later(kRetryMs);
    }
  }

  function parse(event) {
    try {
      return JSON.parse(event.data);
    } catch (failure) {
      return null;
    }
  }

  function connect() {
    const source = new EventSource("/api/events?token=" + encodeURIComponent(token));
    events = source;
    source.addEventListener("open", () => {
      // The server sends each host's panel and newest slips again on every
      // connection: start the tapes afresh.
      for (const view of hosts.values()) view.clearTape();
      setLive();
    });
    source.addEventListener("panel", (event) => {
      const host = parse(event);
      if (host) hostView(host.id).update(host);
    });
    source.addEventListener("slip", (event) => {
      const slip = parse(event);
      if (slip) hostView(slip.host).addSlip(slipOf(slip));
    });
    source.addEventListener("note", (event) => {
      const note = parse(event);
      if (note) hostView(note.host).note(note.message, note.numbered === true);
    });
    source.addEventListener("error", () => {
      if (source !== events) return;  // one the page closed already
      if (source.readyState === EventSource.CLOSED) {
        // The browser gives up on an answer that is not an event stream (a
        // refused token): the page finds out why and tries again later.
        source.close();
        events = null;
      } else if (live) {
        // The browser tries again by itself; meanwhile nothing is live.
        setNotLive("Reconnecting\u2026", "The connection to the server was lost.", "The page is trying again.");
      }
      checkConnection();
    });
  }

  async function start() {
    clearTimeout(retry);
    if (!token) {
      setNotLive("No token", "This address has no token.",
        "Open the address that `vadrel-host serve` printed when it started: it ends with `?token=\u2026`");
      return;
    }
    let panel;
    try {
      panel = await api("GET", "/api/panel");
    } catch (failure) {
      if (failure.status === 403) {
        refused();
        later(kRefusedRetryMs);
      } else {
        unreachable();
        later(kRetryMs);
      }
      return;
    }
    codes = panel.codes || [];
    for (const view of hosts.values()) view.fillCodes();
    for (const host of panel.hosts) hostView(host.id).update(host);
    if (events) events.close();
    connect();
  }

  function hostView(id) {
    let view = hosts.get(id);
    if (!view) {
      view = new HostView(id);
      hosts.set(id, view);
    }
    return view;
  }

  // ---- one host ----

  class HostView {
    constructor(id) {
      this.id = id;
      const copy = document.getElementById("host-template").content.cloneNode(true);
      this.root = copy.querySelector(".host");
      this.root.dataset.host = String(id);
      this.root.id = "host-" + id;
      const name = this.part(".host-name");
      name.id = "host-" + id + "-name";
      this.root.setAttribute("aria-labelledby", name.id);

      this.host = null;              // the newest view of the host the server gave
      this.name = "";                // the directory's name, as the tape's labels hold it
      this.directory = "";
      this.distinctName = "";
      this.counterRows = new Map();  // device number -> last row text, to mark changes
      this.scenarioStamp = "";       // the stamp of the text the editor loaded
      this.scenarioDirty = false;    // the editor holds text the file does not
      this.diskScenario = null;      // the scenario on disk, as the last panel said
      this.autoMessage = "";         // the message the fault form filled in from the code list
      this.failAutoMessage = "";     // the same for the failure form

      // The tape.
      this.entries = [];             // held slips, newest first: {number, node, facts}
      this.live = true;              // the tape shows the newest slips as they come
      this.newestNumber = 0;         // the newest slip number the server announced
      this.olderMore = true;         // the server may hold older slips than the oldest held
      this.arrived = [];             // slips that came while the tape was elsewhere: {number, html, cut}
      this.counting = false;         // the server is counting a long log: its newest slips come unnumbered
      this.unnumbered = [];          // those slips meanwhile, oldest first, to show the newest again
      this.replacing = 0;            // fetches running that will replace the tape's slips
      this.epoch = 0;                // counts the times the tape started again
      this.queue = Promise.resolve();
      this.search = null;            // the search running: {stopped}
      this.current = null;           // the entry last gone to
      this.textSearch = null;        // the search of the whole log for a text, running or done
      this.exports = new Set();      // the exports of the slips seen, for the filter
      this.unchecked = [];           // entries not yet looked at for their width

      // Failures since the person last looked at this host's tape.
      this.seenKey = "";
      this.seenUpTo = 0;
      this.unseen = new Set();       // slip numbers
      this.tapeInView = false;

      this.fillCodes();
      this.wire();
      this.renderEditor([]);
      const main = document.getElementById("hosts");
      const after = Array.from(main.children).find((other) => Number(other.dataset.host) > id);
      main.insertBefore(copy, after || null);
      this.strip = new StripEntry(this);
      if ("IntersectionObserver" in window) {
        new IntersectionObserver((seen) => {
          this.tapeInView = seen[seen.length - 1].isIntersecting;
          this.lookedAt();
        }, { threshold: 0.15 }).observe(this.part(".tape-box"));
      } else {
        this.tapeInView = true;
      }
      if (document.body.classList.contains("not-live")) this.setStale(true, lastHeard);
    }

    part(selector) {
      return this.root.querySelector(selector);
    }

    setDistinctName(name) {
      this.distinctName = name;
      this.part(".host-name").textContent = name;
      this.part(".host-number").textContent = "host " + this.id;
      this.strip.render();
    }

    goToHost() {
      this.root.scrollIntoView({ block: "start" });
      this.part(".host-name").focus({ preventScroll: true });
      history.replaceState(null, "", location.pathname + location.search + "#host-" + this.id);
      this.tapeInView = true;
      this.lookedAt();
    }

    // The newest time the host did something: its log's last block or its
    // journal's last call.
    lastActivity() {
      const host = this.host || {};
      const times = [host.status && host.status.lastBlock, host.driver && host.driver.lastSeen]
        .filter((text) => text).map((text) => new Date(text)).filter((when) => !isNaN(when.getTime()));
      if (times.length === 0) return null;
      return new Date(Math.max(...times.map((when) => when.getTime())));
    }

    // -- failures since the person last looked --

    looking() {
      return live && this.tapeInView && document.visibilityState === "visible";
    }

    lookedAt() {
      // While a long log is counted no slip has a number to remember.
      if (!this.looking() || this.counting) return;
      if (this.seenUpTo === this.newestNumber && this.unseen.size === 0) return;
      this.seenUpTo = this.newestNumber;
      this.unseen.clear();
      this.saveSeen();
      this.strip.render();
    }

    loadSeen() {
      this.seenKey = "vadrel-panel-seen " + location.host + " " + this.directory;
      try {
        this.seenUpTo = Number(localStorage.getItem(this.seenKey)) || 0;
      } catch (failure) {
        this.seenUpTo = 0;
      }
    }

    saveSeen() {
      try {
        if (this.seenKey) localStorage.setItem(this.seenKey, String(this.seenUpTo));
      } catch (failure) {
        // A browser that keeps nothing: the marks last as long as the page.
      }
    }

    // A slip, shown or not: a failure the person has not looked at marks the strip.
    noteFailure(number, facts) {
      if (this.looking()) {
        this.seenUpTo = Math.max(this.seenUpTo, number);
        this.saveSeen();
        return;
      }
      if (facts.failed && number > this.seenUpTo && !this.unseen.has(number)) {
        this.unseen.add(number);
        this.strip.render();
      }
    }

    // -- not live --

    setStale(stale, asOf) {
      this.root.classList.toggle("stale", stale);
      const label = this.part(".tape-stale");
      label.hidden = !stale;
      label.textContent = stale ? "not live" + (asOf ? ": as of " + moment(asOf) : "") : "";
      // Nothing can be changed without the server.
      for (const button of this.root.querySelectorAll(".controls button, .tape-box button")) button.disabled = stale;
      this.strip.item.classList.toggle("stale", stale);
    }

    // -- the fault --

    fillCodes() {
      fillCodeList(this.part(".fault-code"));
      fillCodeList(this.part(".fail-code"));
      this.codeChosen();
      this.failCodeChosen();
    }

    codeChosen() {
      this.autoMessage = chooseCode(this.part(".fault-code"), this.part(".any-code"), this.part(".fault-message"),
        this.autoMessage);
      this.faultWarning();
    }

    faultCode() {
      const select = this.part(".fault-code");
      return select.value === "other" ? this.part(".fault-any-code").value.trim() : select.value;
    }

    faultWarning() {
      const text = this.faultCode();
      const value = codeValue(text);
      this.part(".fault-warning").textContent = text !== "" && value === null ? "\u201c" + text + "\u201d " +
        kNotACode : codeWarning(value, true);
    }

    async setFault(event) {
      event.preventDefault();
      const code = this.faultCode();
      const message = this.part(".fault-message").value;
      const error = this.part(".fault-error");
      error.textContent = "";
      if (code === "") {
        error.textContent = "Type a code.";
        return;
      }
      if (codeValue(code) === null) {
        error.textContent = "The fault was not set: \u201c" + code + "\u201d " + kNotACode;
        return;
      }
      if (message.trim() === "") {
        error.textContent = "Type a message: the driver sets no fault without one.";
        return;
      }
      try {
        this.update(await api("PUT", hostPath(this.id, "/fault"), { code: code, message: message }));
      } catch (failure) {
        error.textContent = "The fault was not set: " + failure.message;
      }
    }

    async clearFault() {
      const error = this.part(".fault-error");
      error.textContent = "";
      try {
        this.update(await api("DELETE", hostPath(this.id, "/fault")));
      } catch (failure) {
        error.textContent = "The fault was not cleared: " + failure.message;
      }
    }

    // The file says what the next first registration will read; the journal
    // says what the driver read at the last one. Only the latter is in force.
    renderFault(fault, present, driver) {
      const fileSays = fault && fault.set ? fault.code + " " + fault.message : null;
      const read = driver ? driver.faultRead : null;
      const readSays = read && read.set ? read.code + " " + read.message : null;
      const registered = !!(driver && driver.registered);

      const state = this.part(".driver-now");
      const devices = driver && driver.devices ? driver.devices : [];
      let registration;
      if (!driver || !driver.journal) {
        registration = "No call journal in this directory: the page cannot tell whether a device is registered.";
      } else if (registered) {
        registration = (devices.length === 1 ? "Device " : "Devices ") + devices.join(", ") + " registered since " +
          moment(driver.since) + " (process " + driver.pid + ").";
      } else if (!driver.known) {
        registration = "The newest part of the call journal holds no registration: the page cannot tell " +
          "whether a device is registered.";
      } else if (driver.running === false && devices.length) {
        registration = "No device registered: process " + driver.pid + " ended without releasing " +
          (devices.length === 1 ? "its device" : "its devices") + " (last seen " + moment(driver.lastSeen) + ").";
      } else {
        registration = "No device registered" + (driver.lastSeen ? " (last call " + moment(driver.lastSeen) + ")." : ".");
      }
      state.textContent = registration;
      state.className = "driver-now" + (registered ? " registered" : "");

      const force = this.part(".fault-in-force");
      force.hidden = !registered;
      if (registered && readSays) {
        force.textContent = "In force since " + moment(driver.since) + " (read at registration): " + readSays;
        force.className = "fault-in-force in-force";
      } else if (registered) {
        force.textContent = "No fault in force: the file held none at registration (" + moment(driver.since) + ").";
        force.className = "fault-in-force";
      }

      const now = this.part(".fault-now");
      const waiting = registered ? " \u2014 not read yet: takes effect when every device is released and one " +
        "registers again" : " \u2014 not read yet: takes effect when the first device registers";
      if (fileSays) {
        now.textContent = "File: " + fileSays + (registered && readSays === fileSays ? " (read)" : waiting);
      } else if (present && fault && fault.line) {
        now.textContent = "File: \u201c" + fault.line + "\u201d, which the driver does not take as a fault" +
          (registered && readSays ? waiting : ".");
      } else {
        now.textContent = "File: none" + (registered && readSays ? waiting : ".");
      }
      now.className = "fault-now";
    }

    // -- failing chosen calls --

    failCodeChosen() {
      this.failAutoMessage = chooseCode(this.part(".fail-code"), this.part(".fail-any-code-label"),
        this.part(".fail-message"), this.failAutoMessage);
      this.failWarning();
    }

    failCode() {
      const select = this.part(".fail-code");
      return select.value === "other" ? this.part(".fail-any-code").value.trim() : select.value;
    }

    // What the driver does with a code that is not a failure.
    failWarning() {
      const text = this.failCode();
      const value = codeValue(text);
      this.part(".fail-warning").textContent = text !== "" && value === null ? "\u201c" + text + "\u201d " +
        kNotACode : codeWarning(value, false);
    }

    failWhenChosen() {
      const when = this.part(".fail-when").value;
      this.part(".fail-n-label").hidden = when !== "nth" && when !== "every";
    }

    async armFailure(event) {
      event.preventDefault();
      const error = this.part(".fail-error");
      error.textContent = "";
      const code = this.failCode();
      const message = this.part(".fail-message").value.trim();
      const when = this.part(".fail-when").value;
      const n = Number(this.part(".fail-n").value);
      if (code === "") {
        error.textContent = "Type a code.";
        return;
      }
      if (codeValue(code) === null) {
        error.textContent = "Not armed: \u201c" + code + "\u201d " + kNotACode;
        return;
      }
      if (message === "" || /[\r\n]/.test(message)) {
        error.textContent = "Type a message of one line.";
        return;
      }
      if ((when === "nth" || when === "every") && !(Number.isInteger(n) && n >= 1)) {
        error.textContent = "N is a whole number from 1.";
        return;
      }
      const occurrence = when === "next" ? "#1" : when === "nth" ? "#" + n : when === "every" ? "every " + n :
        "always";
      const rule = this.part(".fail-call").value + " " + occurrence + ": fail " + code + " " + message;
      const disk = this.diskScenario || { text: "", stamp: "" };
      let text = disk.text;
      if (text !== "" && !text.endsWith("\n")) text += "\n";
      await this.writeRules(text + rule + "\n", disk.stamp, "Not armed: ");
    }

    async removeRule(line) {
      const disk = this.diskScenario;
      if (!disk) return;
      const lines = disk.text.split("\n");
      lines.splice(line - 1, 1);
      const rest = lines.join("\n");
      if (rest.trim() === "") {
        const error = this.part(".fail-error");
        error.textContent = "";
        try {
          this.update(await api("DELETE", hostPath(this.id, "/scenario")));
        } catch (failure) {
          error.textContent = "Not removed: " + failure.message;
        }
        return;
      }
      await this.writeRules(rest, disk.stamp, "Not removed: ");
    }

    // Installs the scenario through the same checks as the editor; a file
    // that someone changed meanwhile is not written over.
    async writeRules(text, stamp, refused) {
      const error = this.part(".fail-error");
      error.textContent = "";
      try {
        // Text being edited stays: the editor then says the file changed.
        const host = await api("PUT", hostPath(this.id, "/scenario"), { text: text, stamp: stamp, force: false });
        this.update(host);
      } catch (failure) {
        if (failure.status === 409) {
          error.textContent = refused + "the scenario file changed on disk meanwhile; look at it and try again.";
        } else if (failure.status === 400 && Array.isArray(failure.body.errors) && failure.body.errors.length) {
          const first = failure.body.errors[0];
          error.textContent = refused + "line " + first.line + ": " + first.reason;
        } else {
          error.textContent = refused + failure.message;
        }
      }
    }

    // Every rule line of the file with how far it counted since the file
    // changed; the driver counts per device, the journal gives the newest.
    renderArmed(scenario, journal) {
      const list = this.part(".armed");
      list.textContent = "";
      if (!scenario || !scenario.present) return;
      const progress = new Map((scenario.rules || []).map((rule) => [rule.line, rule]));
      const bad = new Set((scenario.errors || []).map((error) => error.line));
      const lines = scenario.text.split("\n");
      lines.forEach((raw, index) => {
        const line = index + 1;
        const text = raw.trim();
        if (text === "" || text.startsWith("#") || bad.has(line)) return;
        const counted = progress.get(line);
        // Without a journal the driver's counts cannot be known.
        const said = journal ? ruleProgress(text, counted) : { words: "count unknown: no call journal", spent: false };
        const item = element("li", "armed-rule" + (said.spent ? " spent" : ""));
        item.dataset.line = String(line);
        item.append(element("code", "", text));
        item.append(element("span", "rule-progress" + (journal ? "" : " unknown"), said.words));
        const remove = element("button", "rule-remove", "Remove");
        remove.type = "button";
        remove.setAttribute("aria-label", "Remove the rule of line " + line);
        remove.addEventListener("click", () => this.removeRule(line));
        item.append(remove);
        list.append(item);
      });
    }

    // -- the scenario --

    editorLines() {
      return this.part(".scenario-text").value.split("\n").length;
    }

    // Line numbers and errors beside the lines they name.
    renderEditor(errors) {
      this.errors = errors;
      const byLine = new Map();
      for (const error of errors) {
        if (!byLine.has(error.line)) byLine.set(error.line, error.reason);
      }
      const lines = Math.max(this.editorLines(), ...errors.map((error) => error.line));
      const gutter = this.part(".gutter");
      const notes = this.part(".notes");
      gutter.textContent = "";
      notes.textContent = "";
      for (let line = 1; line <= lines; ++line) {
        const number = element("div", byLine.has(line) ? "error" : "", String(line));
        const note = element("div", byLine.has(line) ? "error" : "", byLine.get(line) || "");
        note.dataset.line = String(line);
        if (byLine.has(line)) note.title = "line " + line + ": " + byLine.get(line);
        gutter.append(number);
        notes.append(note);
      }
      // Room below the last line, as the text area has, so the three scroll alike.
      gutter.append(element("div", "", ""));
      notes.append(element("div", "", ""));
      const list = this.part(".scenario-errors");
      list.textContent = "";
      // Line 0 is the file as a whole (too large for the driver to read).
      for (const error of errors) {
        list.append(element("li", "", (error.line > 0 ? "line " + error.line : "the file") + ": " + error.reason));
      }
      this.syncScroll();
    }

    syncScroll() {
      const top = this.part(".scenario-text").scrollTop;
      this.part(".gutter").scrollTop = top;
      this.part(".notes").scrollTop = top;
    }

    scenarioMessage(text, kind) {
      const message = this.part(".scenario-message");
      message.textContent = text;
      message.className = "scenario-message" + (kind ? " " + kind : "");
    }

    loadScenario(scenario) {
      this.part(".scenario-text").value = scenario.text;
      this.scenarioStamp = scenario.stamp;
      this.scenarioDirty = false;
      this.part(".scenario-changed").hidden = true;
      this.renderEditor(scenario.errors || []);
    }

    renderScenario(scenario) {
      this.diskScenario = scenario;
      const state = this.part(".scenario-state");
      if (!scenario.present) {
        state.textContent = "No scenario file: the driver applies no rule.";
      } else {
        const errors = (scenario.errors || []).length;
        state.textContent = "The scenario file is installed" +
          (errors ? ", with " + errors + (errors === 1 ? " line" : " lines") + " the driver skips." : ".");
      }
      if (!this.scenarioDirty) {
        this.loadScenario(scenario);
      } else {
        // Someone else changed the file while the person edits: keep their
        // text, and say so; installing then asks first.
        this.part(".scenario-changed").hidden = scenario.stamp === this.scenarioStamp;
      }
    }

    async checkScenario() {
      const text = this.part(".scenario-text").value;
      try {
        const answer = await api("POST", hostPath(this.id, "/scenario/check"), { text: text });
        this.renderEditor(answer.errors);
        if (answer.errors.length === 0) {
          this.scenarioMessage("No errors: every line is a rule, a comment or blank.", "good");
        } else {
          this.scenarioMessage(answer.errors.length + (answer.errors.length === 1 ? " line has an error." :
            " lines have errors."), "bad");
        }
      } catch (failure) {
        this.scenarioMessage("Not checked: " + failure.message, "bad");
      }
    }

    async installScenario() {
      const text = this.part(".scenario-text").value;
      const body = { text: text, stamp: this.scenarioStamp, force: false };
      for (;;) {
        try {
          const host = await api("PUT", hostPath(this.id, "/scenario"), body);
          this.scenarioDirty = false;
          this.update(host);
          this.scenarioMessage("Installed: the driver loads it at its next call.", "good");
          return;
        } catch (failure) {
          if (failure.status === 409 && !body.force) {
            const sure = window.confirm("The file changed on disk since you loaded it. Install anyway?");
            if (!sure) {
              this.scenarioMessage("Not installed: the file on disk was left as it is.", "bad");
              return;
            }
            body.force = true;
            continue;
          }
          if (failure.status === 400 && Array.isArray(failure.body.errors)) {
            this.renderEditor(failure.body.errors);
            this.scenarioMessage("Not installed: the scenario has errors; fix the marked lines.", "bad");
            return;
          }
          this.scenarioMessage("Not installed: " + failure.message, "bad");
          return;
        }
      }
    }

    async clearScenario() {
      try {
        const host = await api("DELETE", hostPath(this.id, "/scenario"));
        this.scenarioDirty = false;
        this.update(host);
        this.scenarioMessage("The scenario file was removed.", "good");
      } catch (failure) {
        this.scenarioMessage("Not cleared: " + failure.message, "bad");
      }
    }

    // -- counters and status --

    renderCounters(counters, present) {
      const body = this.part(".counters tbody");
      const caption = this.part(".counters-caption");
      body.textContent = "";
      caption.textContent = !present ? "No counters file yet." : counters.length === 0 ? "No device in the file." : "";
      const seen = new Map();
      for (const device of counters) {
        const row = element("tr");
        row.dataset.device = String(device.device);
        const first = element("td", "", String(device.device));
        first.dataset.label = "Device";
        row.append(first);
        if (device.valid === false) {
          const cell = element("td", "refused", "counters stored negative: the driver refuses to register it");
          cell.colSpan = 5;
          row.append(cell);
        } else {
          const shift = device.shiftNumber + (device.shiftOpen ? " open" : " closed");
          const names = ["Shift", "Document", "Receipt", "Sales", "Cash"];
          [shift, device.lastDocNum, device.lastReceiptNum, device.sales, device.cash].forEach((value, index) => {
            // The name goes beside the value where a narrow screen stacks the cells.
            const cell = element("td", "", String(value));
            cell.dataset.label = names[index];
            row.append(cell);
          });
        }
        const text = row.textContent;
        const before = this.counterRows.get(device.device);
        if (before !== undefined && before !== text) row.className = "changed";
        seen.set(device.device, text);
        body.append(row);
      }
      this.counterRows = seen;
    }

    renderStatus(status) {
      const line = this.part(".status-line");
      line.textContent = "";
      const add = (text, bad) => {
        if (line.childNodes.length) line.append(" \u00b7 ");
        line.append(element("span", bad ? "bad" : "", text));
      };
      add(status.readable ? "readable" : "NOT readable", !status.readable);
      add(status.writable ? "writable" : "NOT writable", !status.writable);
      const files = status.files || {};
      add("log " + bytes(files.log));
      add("counters " + bytes(files.counters));
      add("fault file " + bytes(files.fault));
      add("scenario file " + bytes(files.scenario));
      add("last block " + (status.lastBlock ? moment(status.lastBlock) : "none"));
    }

    update(host) {
      this.host = host;
      const renamed = host.directory !== this.directory;
      this.name = host.name;
      this.directory = host.directory;
      if (renamed) {
        this.loadSeen();
        renameHosts();
      }
      this.part(".host-directory").textContent = host.directory;
      const files = (host.status && host.status.files) || {};
      this.renderStatus(host.status || {});
      this.renderCounters(host.counters || [], files.counters !== null && files.counters !== undefined);
      this.renderFault(host.fault, files.fault !== null && files.fault !== undefined, host.driver || null);
      if (host.scenario) {
        this.renderScenario(host.scenario);
        this.renderArmed(host.scenario, !!(host.driver && host.driver.journal));
      }
      this.strip.render();
    }

    // -- the tape --

    // A slip as the tape holds it. An unnumbered one (the log still being
    // counted) is told apart by its place on the tape alone. A slip cut
    // short says so above it, with the way to its whole text.
    makeEntry(slip) {
      const holder = element("div", "tape-entry");
      if (slip.number !== null) holder.dataset.number = String(slip.number);
      else holder.classList.add("unnumbered");
      const parsed = document.createElement("template");
      parsed.innerHTML = slip.html;
      // The renderer numbers its slips' ids per host; several hosts share a page.
      for (const named of parsed.content.querySelectorAll("[id]")) named.removeAttribute("id");
      holder.append(parsed.content);
      const facts = slipFacts(holder, this.name);
      if (facts.failed) holder.classList.add("is-failed");
      if (facts.exportName) holder.dataset.export = facts.exportName;
      const entry = { number: slip.number, node: holder, facts: facts, cut: slip.cut };
      if (slip.cut) this.addWholeControl(entry);
      return entry;
    }

    addWholeControl(entry) {
      const line = element("p", "slip-cut");
      const words = element("span", "slip-cut-text", entry.number === null ?
        "Cut short: too long to show here. The whole slip can be shown once the log is counted." :
        "Cut short: too long to show here.");
      line.append(words);
      if (entry.number !== null) {
        const button = element("button", "slip-whole", "Show the whole slip");
        button.type = "button";
        button.setAttribute("aria-label", "Show the whole slip " + entry.number);
        button.disabled = !live;
        button.addEventListener("click", () => this.showWhole(entry, button, words));
        line.append(button);
      }
      // Above the slip, where it is seen before the long head it keeps.
      entry.node.prepend(line);
    }

    // The whole slip, however long, in place of the cut one.
    async showWhole(entry, button, words) {
      button.disabled = true;
      words.textContent = "Loading the whole slip\u2026";
      const epoch = this.epoch;
      try {
        const answer = await api("GET", hostQuery("slip", this.id, "number=" + entry.number));
        if (epoch !== this.epoch || !entry.node.isConnected) return;
        const whole = this.makeEntry({ number: entry.number, html: answer.html, cut: false });
        entry.node.replaceChildren(...whole.node.childNodes);
        entry.cut = false;
        entry.facts = whole.facts;
        entry.node.classList.add("whole");
        this.unchecked.push(entry);
        this.checkWidths();
      } catch (failure) {
        words.textContent = "Cut short: the whole slip could not be loaded: " + failure.message;
        button.disabled = false;
      }
    }

    // The tape's slips in order, newest first, as `entries` holds them.
    hold(entry, where) {
      const tape = this.part(".tape");
      if (where === "top") {
        tape.prepend(entry.node);
        this.entries.unshift(entry);
      } else {
        tape.append(entry.node);
        this.entries.push(entry);
      }
      this.knowExport(entry.facts.exportName);
      this.filterEntry(entry);
      this.unchecked.push(entry);
      // A hidden tab runs no animation frame: slips gone meanwhile are not kept for it.
      if (this.unchecked.length > kHeldSlips) this.unchecked = this.unchecked.filter((e) => e.node.isConnected);
    }

    dropAll() {
      for (const entry of this.entries) entry.node.remove();
      this.entries = [];
      this.unchecked = [];
    }

    // The held slips beyond the limit go from the end the person is not at.
    trim(fromTop) {
      while (this.entries.length > kHeldSlips) {
        if (fromTop) {
          this.entries.shift().node.remove();
          this.live = false;
        } else {
          this.entries.pop().node.remove();
          this.olderMore = true;
        }
      }
    }

    held(number) {
      if (number === null) return null;
      return this.entries.find((entry) => entry.number === number) || null;
    }

    newerHidden() {
      if (this.live || this.counting) return 0;
      return Math.max(0, this.newestNumber - (this.entries.length ? this.entries[0].number : 0));
    }

    renderTapeState() {
      const oldest = this.entries.length ? this.entries[this.entries.length - 1].number : 0;
      // An unnumbered slip's older ones are asked for all the same: the
      // server answers once it has counted, or says it has not.
      this.part(".tape-older").hidden = !(this.olderMore && (oldest === null || oldest > 1));
      this.part(".tape-empty").hidden = this.entries.length > 0;
      this.part(".tape-newer").hidden = this.live;
      const newer = this.newerHidden();
      this.part(".tape-newer-count").textContent = newer ?
        count(newer, "newer slip is", "newer slips are") + " not shown." : "Newer slips are not shown.";
      this.part(".tape-counting").hidden = !this.counting;
      this.renderFilterState();
      this.checkWidths();
    }

    // A slip wider than the tape (a line no paper holds) scrolls by itself,
    // and says so: the page itself never scrolls sideways.
    checkWidths() {
      if (this.widthCheck) return;
      this.widthCheck = requestAnimationFrame(() => {
        this.widthCheck = 0;
        const entries = this.unchecked;
        this.unchecked = [];
        for (const entry of entries) {
          if (!entry.node.isConnected || entry.node.hidden) continue;
          const wide = entry.node.scrollWidth > entry.node.clientWidth + 1;
          entry.node.classList.toggle("scrolls", wide);
        }
      });
    }

    recheckWidths() {
      this.unchecked = this.entries.slice();
      this.checkWidths();
    }

    // A slip as it arrives: on top, the oldest dropped past the limit. While
    // the tape shows older slips, or is being replaced, it waits aside.
    // A slip without a number comes while a long log is being counted: it
    // is newer than every one before it, and is kept apart as well, since
    // the tape's newest end cannot be asked for by number until the count
    // is known.
    addSlip(slip) {
      const number = slip.number;
      if (number === null) {
        if (!this.counting) this.startCounting();
        this.unnumbered.push(slip);
        if (this.unnumbered.length > kHeldSlips) this.unnumbered.shift();
      } else {
        this.counting = false;
        this.unnumbered = [];
        this.newestNumber = Math.max(this.newestNumber, number);
      }
      const entry = this.makeEntry(slip);
      // Failures since the person looked are told by number: an unnumbered
      // slip is marked once it comes again with its number.
      if (number !== null) this.noteFailure(number, entry.facts);
      this.knowExport(entry.facts.exportName);
      if (!this.live || this.replacing > 0) {
        if (number !== null) this.arrived.push(slip);
        if (this.arrived.length > kHeldSlips) this.arrived.shift();
      }
      if (!this.live) {
        this.renderTapeState();
        return;
      }
      entry.node.classList.add("new");
      setTimeout(() => entry.node.classList.remove("new"), 1500);
      if (number !== null && this.entries.length && this.entries[0].number !== null &&
          number <= this.entries[0].number) return;
      this.hold(entry, "top");
      this.trim(false);
      this.renderTapeState();
    }

    startCounting() {
      this.counting = true;
      this.unnumbered = [];
      this.renderTapeState();
    }

    // The slips that came while the tape was being replaced or was elsewhere,
    // put on top of the newest held; the tape is live again.
    catchUp() {
      const top = this.entries.length ? this.entries[0].number : 0;
      for (const slip of this.arrived) {
        if (slip.number <= (this.entries.length ? this.entries[0].number : top)) continue;
        this.hold(this.makeEntry(slip), "top");
      }
      this.arrived = [];
      this.live = true;
      this.trim(false);
    }

    clearTape() {
      this.epoch += 1;
      this.stopSearch();
      this.dropAll();
      this.live = true;
      this.arrived = [];
      this.unnumbered = [];
      this.counting = false;
      this.newestNumber = 0;
      this.olderMore = true;
      this.current = null;
      this.part(".tape-note").hidden = true;
      // What failed on the tape before says nothing of the new one.
      this.part(".tape-error").textContent = "";
      this.renderTapeState();
    }

    // The log was truncated, replaced or deleted: the tape starts again, and
    // so do its numbers. Or a long log is counted (`numbered`): the tape
    // starts again with the newest slips numbered, and numbers already
    // known (a search's matches, the slips seen) stay true.
    note(message, numbered) {
      const counted = this.counting;
      this.clearTape();
      if (!numbered) {
        this.seenUpTo = 0;
        this.unseen.clear();
        this.saveSeen();
        if (this.textSearch) this.stopTextSearch("The log started again: search again to search the new one.");
      } else if (counted) {
        this.countedNow();
      }
      this.strip.render();
      const note = this.part(".tape-note");
      note.textContent = message + " (" + new Date().toLocaleTimeString() + ")";
      note.hidden = false;
    }

    // One change of the tape's slips at a time, each on the tape it started
    // on: a tape that started again meanwhile (a note, a new connection)
    // takes nothing of it.
    tapeTask(what, task) {
      const epoch = this.epoch;
      const run = async () => {
        if (epoch !== this.epoch) return;
        const error = this.part(".tape-error");
        error.textContent = "";
        try {
          await task(() => epoch === this.epoch);
        } catch (failure) {
          if (epoch === this.epoch) error.textContent = what + ": " + this.countingWords(failure);
        }
        this.renderTapeState();
      };
      this.queue = this.queue.then(run, run);
      return this.queue;
    }

    // The server's words, and what to do when it is still counting.
    countingWords(failure) {
      if (failure.status === 503) return failure.message.replace(/; try again in a moment$/, "") +
        ". Try again in a moment.";
      return failure.message;
    }

    // A fetch whose slips will replace the tape's: slips that arrive
    // meanwhile are kept aside, since the answer may have been read before them.
    async replacingFetch(path) {
      this.replacing += 1;
      try {
        return await api("GET", path);
      } finally {
        this.replacing -= 1;
      }
    }

    loadOlder() {
      const button = this.part(".tape-older");
      return this.tapeTask("Older slips could not be loaded", async (current) => {
        if (this.entries.length === 0) return;
        const before = this.entries[this.entries.length - 1].number;
        // Below an unnumbered slip: the server waits for the count a while.
        button.disabled = true;
        button.textContent = before === null ? "Waiting for the count\u2026" : "Loading older slips\u2026";
        let answer;
        try {
          answer = await api("GET", tapePath(this.id, (before === null ? "" : "before=" + before + "&") +
            "count=" + kOlderPage));
        } finally {
          button.textContent = "Older slips";
          button.disabled = !live;
        }
        if (!current()) return;
        // Counted meanwhile: the note that says so brings the tape again, numbered.
        if (before === null) return;
        for (const raw of answer.slips) {
          const slip = slipOf(raw);
          const oldest = this.entries.length ? this.entries[this.entries.length - 1].number : Infinity;
          if (slip.number === null || slip.number >= oldest) continue;
          this.hold(this.makeEntry(slip), "bottom");
        }
        this.olderMore = answer.more && answer.slips.length > 0;
        // Still no more than the limit: the newest go, and the tape stops
        // following until the person asks for the newest again.
        this.trim(true);
      });
    }

    loadNewer() {
      return this.tapeTask("Newer slips could not be loaded", async (current) => {
        if (this.live) return;
        if (this.entries.length === 0 || this.counting) return this.loadNewest(current);
        const after = this.entries[0].number;
        const answer = await this.replacingFetch(tapePath(this.id, "after=" + after + "&count=" + kOlderPage));
        if (!current()) return;
        if (answer.restarted) return this.loadNewest(current);
        for (const raw of answer.slips) {
          const slip = slipOf(raw);
          if (slip.number === null || slip.number <= this.entries[0].number) continue;
          this.hold(this.makeEntry(slip), "top");
        }
        this.trim(false);
        if (!answer.more) this.catchUp();
      });
    }

    // "Show the newest": the newest slips, and the tape scrolled to the newest.
    showNewest() {
      this.stopSearch();
      return this.tapeTask("The newest slips could not be loaded", async (current) => {
        await this.loadNewest(current);
        this.current = null;
        this.markCurrent();
        this.part(".tape").scrollTop = 0;
        if (this.entries.length) this.scrollToEntry(this.entries[0]);
      });
    }

    async loadNewest(current) {
      if (this.counting) {
        // The newest slips have no number yet: the page kept them.
        this.dropAll();
        for (let at = this.unnumbered.length - 1; at >= 0; --at) {
          this.hold(this.makeEntry(this.unnumbered[at]), "bottom");
        }
        this.olderMore = true;
        this.arrived = [];
        this.live = true;
        return;
      }
      const answer = await this.replacingFetch(tapePath(this.id, "before=" + (this.newestNumber + 1) + "&count=" +
        kHeldSlips));
      if (!current()) return;
      this.dropAll();
      for (const raw of answer.slips) this.hold(this.makeEntry(slipOf(raw)), "bottom");
      this.olderMore = answer.more;
      this.catchUp();
    }

    // The slips around `number`, with it marked; the tape stays live when
    // they reach the newest. While the log is being counted, the newest
    // number is not known: the server answers once it has counted that far.
    async loadAround(number, current) {
      const above = number + kJumpWindow / 2 + 1;
      const before = this.counting ? above : Math.min(above, this.newestNumber + 1);
      const answer = await this.replacingFetch(tapePath(this.id, "before=" + before + "&count=" + kJumpWindow));
      if (!current()) return false;
      this.dropAll();
      for (const raw of answer.slips) this.hold(this.makeEntry(slipOf(raw)), "bottom");
      this.olderMore = answer.more;
      if (!this.counting && before > this.newestNumber) {
        this.catchUp();
      } else {
        this.live = false;
      }
      return true;
    }

    goToSlip(number) {
      this.stopSearch();
      return this.tapeTask("Slip " + number + " could not be shown", async (current) => {
        if (!this.held(number)) {
          if (number < 1 || (!this.counting && number > this.newestNumber)) {
            this.findSays(this.newestNumber === 0 ? "The tape holds no slip yet." : "There is no slip " + number +
              ": the slips are numbered from 1 to " + this.newestNumber.toLocaleString() + ".");
            return;
          }
          if (!(await this.loadAround(number, current))) return;
        }
        const entry = this.held(number);
        if (!entry) {
          this.findSays("Slip " + number + " is no longer in the log.");
          return;
        }
        this.showEntry(entry);
      });
    }

    // A held slip marked as the one gone to, and brought into sight.
    showEntry(entry) {
      this.current = entry;
      this.markCurrent();
      this.renderTapeState();
      if (entry.node.hidden) {
        this.findSays("Slip " + (entry.number === null ? "" : entry.number + " ") +
          "is hidden by the filter above; clear it to see the slip.");
      }
      this.scrollToEntry(entry);
    }

    markCurrent() {
      for (const node of this.part(".tape").querySelectorAll(".tape-entry.current")) node.classList.remove("current");
      if (this.current && this.entries.includes(this.current)) this.current.node.classList.add("current");
    }

    // Into view in the tape, and the tape into view on the page.
    scrollToEntry(entry) {
      const tape = this.part(".tape");
      if (entry.node.hidden) return;
      const box = tape.getBoundingClientRect();
      const at = entry.node.getBoundingClientRect();
      tape.scrollTop += at.top - box.top - 8;
      const top = tape.getBoundingClientRect().top;
      if (top < 0 || top > window.innerHeight * 0.6) this.part(".tape-box").scrollIntoView({ block: "start" });
    }

    // -- moving around the tape --

    findSays(text, searching) {
      const line = this.part(".tape-find");
      this.part(".tape-find-text").textContent = text;
      this.part(".tape-find-stop").hidden = !searching;
      line.hidden = text === "";
    }

    stopSearch() {
      if (this.search) this.search.stopped = true;
      this.search = null;
      this.findSays("");
    }

    // The slip the person is at: the one gone to, else the first one seen at
    // the top of the tape.
    anchor() {
      if (this.current && this.entries.includes(this.current)) return this.current;
      const tape = this.part(".tape");
      const top = tape.getBoundingClientRect().top;
      for (const entry of this.entries) {
        if (entry.node.hidden) continue;
        if (entry.node.getBoundingClientRect().bottom > top + 4) return entry;
      }
      return this.entries.length ? this.entries[0] : null;
    }

    // What the filter lets through, and with "Failed only", failures alone.
    passes(facts) {
      const exportName = this.part(".export-filter").value;
      return (!this.part(".only-failed").checked || facts.failed) && (!exportName || facts.exportName === exportName);
    }

    describeFilter(what) {
      const exportName = this.part(".export-filter").value;
      return what + (exportName ? " of " + exportName : "");
    }

    // Looks through the held slips, then through the log a page at a time
    // (the server reads it; the live tape goes on meanwhile), for the first
    // slip past `from` (a held entry), older or newer, that `wanted` takes;
    // then shows it.
    async find(words, wanted, older, from) {
      this.stopSearch();
      const search = { stopped: false };
      this.search = search;
      const epoch = this.epoch;
      const still = () => !search.stopped && epoch === this.epoch;
      const at = this.entries.indexOf(from);
      const inOrder = older ? this.entries.slice(at + 1) : this.entries.slice(0, Math.max(at, 0)).reverse();
      const near = inOrder.find((entry) => wanted(entry.facts));
      if (near) {
        this.search = null;
        this.findSays("");
        if (near.number === null) return this.showEntry(near);
        return this.goToSlip(near.number);
      }
      let read = 0;
      const says = () => this.findSays("Looking for " + words + ": " + count(read, "slip", "slips") + " read\u2026",
        true);
      // From the end of what is held, in the direction asked.
      let edge = older ? this.entries[this.entries.length - 1].number : this.entries[0].number;
      if (older && !this.olderMore) edge = null;  // the oldest is held
      if (!older && this.live) edge = null;  // the newest is held
      if (edge === null && this.counting && (older ? this.olderMore : !this.live)) {
        this.search = null;
        this.findSays("No " + words + " among the slips shown. The log is still being counted: the rest of it " +
          "can be looked through once it is.");
        return;
      }
      try {
        while (edge !== null && still()) {
          says();
          const query = older ? "before=" + edge : "after=" + edge;
          const answer = await api("GET", tapePath(this.id, query + "&count=" + kSearchPage));
          if (!still()) return;
          if (answer.restarted) break;
          for (const raw of answer.slips) {
            const slip = slipOf(raw);
            read += 1;
            const entry = this.makeEntry(slip);
            if (slip.number !== null && wanted(entry.facts)) {
              this.search = null;
              this.findSays("");
              return this.goToSlip(slip.number);
            }
          }
          if (!answer.more || answer.slips.length === 0) break;
          edge = answer.slips[answer.slips.length - 1].number;
        }
      } catch (failure) {
        if (still()) this.findSays("The search stopped: " + this.countingWords(failure));
        this.search = null;
        return;
      }
      if (!still()) return;
      this.search = null;
      this.findSays("No " + words + " in the log" + (read ? " (" + count(read, "slip", "slips") + " read)." : "."));
    }

    findFailure(older) {
      const from = this.anchor();
      if (from === null) {
        this.findSays("The tape holds no slip yet.");
        return;
      }
      const words = this.describeFilter(older ? "earlier failure" : "later failure");
      const exportName = this.part(".export-filter").value;
      return this.find(words, (facts) => facts.failed && (!exportName || facts.exportName === exportName), older,
        from);
    }

    // A document number: a held slip at once, else the server's index of
    // the journal's document numbers, a bounded stretch of the log a call,
    // newest first. The newest slip of the document is gone to; when the
    // journal names it more than once (another device's), all are listed.
    async findDocument(document) {
      const held = this.entries.find((entry) => entry.facts.document === document && entry.number !== null);
      if (held) return this.goToSlip(held.number);
      this.stopSearch();
      const search = { stopped: false };
      this.search = search;
      const epoch = this.epoch;
      const still = () => !search.stopped && epoch === this.epoch;
      const words = "document " + document;
      let searched = 0;
      let before = "";
      let found = [];
      try {
        for (;;) {
          this.findSays("Looking for " + words + ": " + count(searched, "slip", "slips") + " searched\u2026", true);
          const answer = await api("GET", hostQuery("find", this.id, "document=" + document + "&count=" + kMatchPage +
            before));
          if (!still()) return;
          searched += answer.searched || 0;
          found = answer.slips.map(slipOf).filter((slip) => slip.number !== null);
          if (found.length || !answer.next) break;
          before = "&before=" + answer.next;
        }
      } catch (failure) {
        if (!still()) return;
        this.search = null;
        this.findSays(failure.status === 404 ? "No slip of " + words + " on this tape (the journal beside the log " +
          "says each call's document)." : failure.status === 503 ? "No slip of " + words + " among the slips " +
          "counted so far: the log is still being counted. Try again in a moment." :
          "The search stopped: " + failure.message);
        return;
      }
      this.search = null;
      if (found.length === 0) {
        this.findSays("No slip of " + words + " on this tape.");
        return;
      }
      if (found.length > 1) this.listMatches(words, found, searched);
      this.findSays("");
      return this.goToSlip(found[0].number);
    }

    goTo(event) {
      event.preventDefault();
      const text = this.part(".goto-number").value.trim().replace(/^#/, "");
      const kind = this.part(".goto-kind").value;
      if (!/^\d{1,15}$/.test(text)) {
        this.findSays("Type a " + (kind === "slip" ? "slip" : "document") + " number: digits only.");
        return;
      }
      const number = Number(text);
      if (kind === "slip") this.goToSlip(number);
      else this.findDocument(number);
    }

    // -- searching the whole log for a text --

    // A call at a time, newest first, each bounded by the server, following
    // its `next`; the live tape is never held up (the slips come as events,
    // the search only reads). Matches are listed as they come, a round of
    // them at a time: "Search on" asks for the next round.
    searchText(event) {
      event.preventDefault();
      const text = this.part(".search-text").value;
      if (text.trim() === "") {
        this.stopTextSearch("Type the text to search the log for.");
        return;
      }
      if (new TextEncoder().encode(text).length > 256) {
        this.stopTextSearch("The text is too long to search for: 256 bytes at most.");
        return;
      }
      this.stopTextSearch("");
      this.textSearch = { text: text, next: null, searched: 0, matches: [], counting: false, running: false,
        stopped: false, done: false, error: "", run: null };
      this.part(".search-results").textContent = "";
      this.searchOn();
    }

    async searchOn() {
      const search = this.textSearch;
      if (!search || search.running || search.done) return;
      // Each run its own: one stopped and run again leaves the old one's
      // answer unused.
      const run = {};
      search.run = run;
      search.running = true;
      search.stopped = false;
      search.error = "";
      const round = search.matches.length + kMatchRound;
      const still = () => this.textSearch === search && search.run === run;
      this.renderTextSearch();
      try {
        while (still()) {
          const asked = Math.min(kMatchPage, kMatchesListed - search.matches.length);
          const answer = await api("GET", hostQuery("search", this.id, "text=" + encodeURIComponent(search.text) +
            "&count=" + asked + (search.next ? "&before=" + search.next : "")));
          if (!still()) return;
          search.searched += answer.searched || 0;
          search.counting = !!answer.counting;
          for (const raw of answer.slips) {
            const slip = slipOf(raw);
            if (slip.number !== null) this.addMatch(search, slip);
          }
          search.next = answer.next || 0;
          if (!search.next) search.done = true;
          if (search.done || search.matches.length >= round || search.matches.length >= kMatchesListed) break;
          this.renderTextSearch();
        }
      } catch (failure) {
        if (still()) search.error = this.countingWords(failure);
      }
      if (!still()) return;
      search.running = false;
      this.renderTextSearch();
    }

    // "Stop": what was found stays listed, and "Search on" goes on from there.
    pauseTextSearch() {
      const search = this.textSearch;
      if (!search || !search.running) return;
      search.run = null;
      search.running = false;
      search.stopped = true;
      this.renderTextSearch();
    }

    stopTextSearch(words) {
      if (this.textSearch) this.textSearch.run = null;
      this.textSearch = null;
      this.part(".search-results").textContent = "";
      this.part(".search-box").hidden = !words;
      this.part(".search-state").textContent = words || "";
      for (const button of [".search-stop", ".search-more", ".search-again"]) this.part(button).hidden = true;
    }

    // The count of a long log came: a search made meanwhile looked through
    // the slips counted by then alone.
    countedNow() {
      const search = this.textSearch;
      if (search && search.counting) {
        search.countedSince = true;
        this.renderTextSearch();
      }
    }

    // One match listed: its label and the line of the slip that holds the
    // text (when the text is in what the slip shows, not only in the request).
    addMatch(search, slip) {
      if (search.matches.some((match) => match.number === slip.number)) return;
      const parsed = document.createElement("template");
      parsed.innerHTML = slip.html;
      const label = parsed.content.querySelector(".label");
      const labelText = label ? label.textContent : "#" + slip.number;
      const wanted = search.text.toLowerCase();
      let line = "";
      for (const paper of parsed.content.querySelectorAll("pre, .stamp, .reason")) {
        line = paper.textContent.split("\n").find((one) => one.toLowerCase().includes(wanted)) || "";
        if (line) break;
      }
      const facts = { failed: parsed.content.querySelector(".slip.failed, .slip.refused, .call.failed") !== null };
      search.matches.push({ number: slip.number });
      const item = element("li", "search-match" + (facts.failed ? " failed" : ""));
      item.dataset.number = String(slip.number);
      const go = element("button", "search-go", "Go to #" + slip.number);
      go.type = "button";
      go.setAttribute("aria-label", "Go to slip " + slip.number);
      go.addEventListener("click", () => {
        for (const other of this.part(".search-results").querySelectorAll(".search-match.chosen")) {
          other.classList.remove("chosen");
        }
        item.classList.add("chosen");
        this.goToSlip(slip.number);
      });
      const words = element("span", "search-words");
      words.append(element("span", "search-label", labelText.replace(/^#\d+ \u00b7 /, "")));
      // A paper line's run of spaces (an amount set right) told in two.
      if (line.trim()) words.append(element("code", "match-line", line.trim().replace(/ {3,}/g, "  ")));
      item.append(go, words);
      this.part(".search-results").append(item);
    }

    // The same list for the slips of a document found more than once.
    listMatches(words, slips, searched) {
      this.stopTextSearch("");
      const search = { text: "", next: 0, searched: searched, matches: [], counting: false, running: false,
        stopped: true, done: true, error: "", run: null, title: words };
      this.textSearch = search;
      for (const slip of slips) this.addMatch(search, slip);
      this.renderTextSearch();
    }

    renderTextSearch() {
      const search = this.textSearch;
      if (!search) return;
      const found = search.matches.length;
      const what = search.title || "\u201c" + search.text + "\u201d";
      let words;
      if (search.title) {
        words = what + ": " + count(found, "slip", "slips") + ", the newest gone to.";
      } else if (search.running) {
        words = "Searching for " + what + ": " + count(search.searched, "slip", "slips") + " searched, " +
          count(found, "match", "matches") + "\u2026";
      } else {
        words = what + ": " + count(found, "match", "matches") + " in " + count(search.searched, "slip", "slips") +
          " searched";
        if (search.done) words += search.counting ? "." : ", the whole log.";
        else if (search.stopped) words += "; stopped before the top of the log.";
        else if (search.error) words += "; it stopped: " + search.error + " (\u201cSearch on\u201d tries again).";
        else if (found >= kMatchesListed) words += "; no more are listed: search for a longer text.";
        else words += "; there may be more further back.";
      }
      if (search.counting) {
        words += search.countedSince ? " It searched the slips counted then alone: the log is counted now, " +
          "search again to search it all." : " The log is still being counted: only the slips counted so far " +
          "were searched.";
      }
      if (!search.running && found === 0 && search.done) words += " No slip holds it.";
      this.part(".search-box").hidden = false;
      this.part(".search-state").textContent = words;
      this.part(".search-stop").hidden = !search.running;
      this.part(".search-more").hidden = search.running || search.done || found >= kMatchesListed;
      this.part(".search-again").hidden = search.running || !search.countedSince;
    }

    // -- the filter --

    knowExport(name) {
      if (!name || this.exports.has(name)) return;
      this.exports.add(name);
      const select = this.part(".export-filter");
      const option = element("option", "", name);
      option.value = name;
      const after = Array.from(select.options).find((other) => other.value !== "" && other.value > name);
      select.insertBefore(option, after || null);
    }

    filterEntry(entry) {
      entry.node.hidden = !this.passes(entry.facts);
    }

    filterChanged() {
      for (const entry of this.entries) this.filterEntry(entry);
      this.renderTapeState();
      this.recheckWidths();
    }

    renderFilterState() {
      const line = this.part(".tape-filtered");
      const filtering = this.part(".only-failed").checked || this.part(".export-filter").value !== "";
      line.hidden = !filtering;
      if (!filtering) return;
      const shown = this.entries.filter((entry) => !entry.node.hidden).length;
      const what = this.describeFilter((this.part(".only-failed").checked ? "failed " : "") +
        (shown === 1 ? "slip" : "slips"));
      const older = !this.part(".tape-older").hidden;
      line.textContent = "Showing " + shown.toLocaleString() + " " + what + " of the " +
        count(this.entries.length, "slip", "slips") + " on the tape." +
        (older ? " \u201cOlder slips\u201d brings more; \u201cEarlier failure\u201d looks through the whole log." : "");
    }

    wire() {
      this.part(".fault-form").addEventListener("submit", (event) => this.setFault(event));
      this.part(".fault-clear").addEventListener("click", () => this.clearFault());
      this.part(".fault-code").addEventListener("change", () => this.codeChosen());
      this.part(".fault-any-code").addEventListener("input", () => this.faultWarning());
      this.part(".fail-form").addEventListener("submit", (event) => this.armFailure(event));
      this.part(".fail-code").addEventListener("change", () => this.failCodeChosen());
      this.part(".fail-any-code").addEventListener("input", () => this.failWarning());
      this.part(".fail-when").addEventListener("change", () => this.failWhenChosen());
      const text = this.part(".scenario-text");
      text.addEventListener("input", () => {
        this.scenarioDirty = true;
        this.renderEditor(this.errors);
      });
      text.addEventListener("scroll", () => this.syncScroll());
      this.part(".scenario-check").addEventListener("click", () => this.checkScenario());
      this.part(".scenario-install").addEventListener("click", () => this.installScenario());
      this.part(".scenario-clear").addEventListener("click", () => this.clearScenario());
      this.part(".scenario-reload").addEventListener("click", () => {
        if (this.diskScenario) this.loadScenario(this.diskScenario);
        this.scenarioMessage("");
      });
      this.part(".tape-older").addEventListener("click", () => this.loadOlder());
      this.part(".tape-newer-page").addEventListener("click", () => this.loadNewer());
      this.part(".tape-newest").addEventListener("click", () => this.showNewest());
      this.part(".tape-goto").addEventListener("submit", (event) => this.goTo(event));
      this.part(".failure-earlier").addEventListener("click", () => this.findFailure(true));
      this.part(".failure-later").addEventListener("click", () => this.findFailure(false));
      this.part(".tape-find-stop").addEventListener("click", () => {
        this.stopSearch();
        this.findSays("Stopped looking.");
      });
      this.part(".tape-search").addEventListener("submit", (event) => this.searchText(event));
      this.part(".search-stop").addEventListener("click", () => this.pauseTextSearch());
      this.part(".search-more").addEventListener("click", () => this.searchOn());
      this.part(".search-again").addEventListener("click", () => {
        const text = this.textSearch ? this.textSearch.text : "";
        if (text) this.part(".search-text").value = text;
        this.part(".tape-search").requestSubmit();
      });
      this.part(".search-close").addEventListener("click", () => this.stopTextSearch(""));
      this.part(".only-failed").addEventListener("change", () => this.filterChanged());
      this.part(".export-filter").addEventListener("change", () => this.filterChanged());
    }
  }

  // ---- the page as a whole ----

  document.addEventListener("visibilitychange", () => {
    for (const view of hosts.values()) view.lookedAt();
  });
  let resized = 0;
  window.addEventListener("resize", () => {
    clearTimeout(resized);
    resized = setTimeout(() => {
      for (const view of hosts.values()) view.recheckWidths();
    }, 200);
  });
  // "last call 4 min ago" stays true.
  setInterval(() => {
    for (const view of hosts.values()) view.strip.render();
  }, 30000);

  start();
})();
