// The live panel: one section per host directory the server was started
// with. The server pushes every change (the host's panel, each new slip, a
// note when a log starts again) as server-sent events; the page never
// reloads. Everything it changes goes through the same JSON calls that a
// test script can make.
"use strict";

(function () {
  // The newest slips a host's tape holds; "Older slips" fetches the rest a
  // page at a time, from the server, which streams the log.
  const kHeldSlips = 1000;
  const kOlderPage = 100;

  const token = new URLSearchParams(location.search).get("token") || "";
  const hosts = new Map();  // host id -> HostView
  let codes = [];           // the driver's own result codes: {code, text}
  let events = null;

  // ---- the server ----

  class ApiError extends Error {
    constructor(status, body) {
      super(body && body.error ? body.error : "the server answered " + status);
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
    if (!response.ok) throw new ApiError(response.status, answer);
    return answer;
  }

  function hostPath(id, rest) {
    return "/api/hosts/" + encodeURIComponent(id) + rest;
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
    const when = new Date(iso);
    if (isNaN(when.getTime())) return iso;
    const today = new Date();
    return when.toDateString() === today.toDateString() ? when.toLocaleTimeString() : when.toLocaleString();
  }

  // The driver's list of codes, without success, and a way to type any other.
  function fillCodeList(select) {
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
    if (Array.from(select.options).some((option) => option.value === "202")) select.value = "202";
  }

  // Shows the box for any code when it is chosen, and puts the code's own
  // text in the message unless the person typed one. Answers the text put.
  function chooseCode(select, anyCode, message, autoMessage) {
    const other = select.value === "other";
    anyCode.hidden = !other;
    const option = select.selectedOptions[0];
    const text = !other && option ? option.dataset.text || "" : "";
    if (message.value === "" || message.value === autoMessage) {
      message.value = text;
      return text;
    }
    return autoMessage;
  }

  // A code in the driver's integer syntax (202, -5, 0xCA, $CA), or null.
  function integerOf(text) {
    const match = /^([+-]?)(?:0x([0-9a-f]+)|\$([0-9a-f]+)|([0-9]+))$/i.exec(text.trim());
    if (!match) return null;
    const value = match[2] || match[3] ? parseInt(match[2] || match[3], 16) : parseInt(match[4], 10);
    return match[1] === "-" ? -value : value;
  }

  // "receipt 2 of 3", "spent", "every 2nd: 5 counted" from a rule's text and
  // the journal's count of it since the file changed.
  function ruleProgress(text, counted) {
    const head = text.split(":")[0];
    const count = counted ? counted.count : 0;
    const fired = !!(counted && counted.fired);
    const words = head.trim().split(/\s+/);
    const what = words[0].toLowerCase() === "fiscal" && words[1] && !/^(#|every|always)/i.test(words[1]) ?
      words[1].toLowerCase() : words[0].toLowerCase();
    const range = /#\s*(\d+)(?:\s*\.\.\s*(\d+))?/.exec(head);
    const every = /every\s+(\d+)/i.exec(head);
    if (range) {
      const last = Number(range[2] || range[1]);
      if (count >= last && fired) return { words: "spent: fired at " + what + " " + last, spent: true };
      if (count >= last) return { words: "spent", spent: true };
      return { words: count === 0 ? "armed: no " + what + " counted yet" : what + " " + count + " of " + last,
        spent: false };
    }
    if (every) {
      return { words: "every " + every[1] + ": " + count + " counted" + (fired ? ", fired" : ""), spent: false };
    }
    return { words: "until removed: " + count + " counted", spent: false };
  }

  function setConnection(text, kind) {
    const line = document.getElementById("connection");
    line.textContent = text;
    line.className = "connection" + (kind ? " " + kind : "");
  }

  // ---- one host ----

  class HostView {
    constructor(id) {
      this.id = id;
      const copy = document.getElementById("host-template").content.cloneNode(true);
      this.root = copy.querySelector(".host");
      this.root.dataset.host = String(id);
      const name = this.part(".host-name");
      name.id = "host-" + id + "-name";
      this.root.setAttribute("aria-labelledby", name.id);

      this.counterRows = new Map();  // device number -> last row text, to mark changes
      this.scenarioStamp = "";       // the stamp of the text the editor loaded
      this.scenarioDirty = false;    // the editor holds text the file does not
      this.diskScenario = null;      // the scenario on disk, as the last panel said
      this.entries = [];             // held slips, newest first: {number, node}
      this.live = true;              // the tape shows the newest slips as they come
      this.newerHidden = 0;          // slips newer than the tape shows (not live)
      this.newestNumber = 0;         // the newest slip number the server announced
      this.olderMore = true;         // the server may hold older slips than the oldest held
      this.autoMessage = "";         // the message the fault form filled in from the code list
      this.failAutoMessage = "";     // the same for the failure form

      this.fillCodes();
      this.wire();
      this.renderEditor([]);
      const main = document.getElementById("hosts");
      const after = Array.from(main.children).find((other) => Number(other.dataset.host) > id);
      main.insertBefore(copy, after || null);
    }

    part(selector) {
      return this.root.querySelector(selector);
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
    }

    async setFault(event) {
      event.preventDefault();
      const select = this.part(".fault-code");
      const code = select.value === "other" ? this.part(".fault-any-code").value.trim() : select.value;
      const message = this.part(".fault-message").value;
      const error = this.part(".fault-error");
      error.textContent = "";
      if (code === "") {
        error.textContent = "Type a code.";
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
      const code = integerOf(this.failCode());
      const warning = this.part(".fail-warning");
      if (code === 0) {
        warning.textContent = "Code 0 is success: the host is told the call worked, and gets the message " +
          "as an error event only.";
      } else if (code !== null && code < 0) {
        warning.textContent = "A negative code is returned to the host as it is: it is no code the driver " +
          "itself ever returns.";
      } else {
        warning.textContent = "";
      }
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
        row.append(element("td", "", String(device.device)));
        if (device.valid === false) {
          const cell = element("td", "refused", "counters stored negative: the driver refuses to register it");
          cell.colSpan = 5;
          row.append(cell);
        } else {
          const shift = device.shiftNumber + (device.shiftOpen ? " open" : " closed");
          for (const value of [shift, device.lastDocNum, device.lastReceiptNum, device.sales, device.cash]) {
            row.append(element("td", "", String(value)));
          }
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
      this.part(".host-name").textContent = host.name;
      this.part(".host-directory").textContent = host.directory;
      const files = (host.status && host.status.files) || {};
      this.renderStatus(host.status || {});
      this.renderCounters(host.counters || [], files.counters !== null && files.counters !== undefined);
      this.renderFault(host.fault, files.fault !== null && files.fault !== undefined, host.driver || null);
      if (host.scenario) {
        this.renderScenario(host.scenario);
        this.renderArmed(host.scenario, !!(host.driver && host.driver.journal));
      }
    }

    // -- the tape --

    makeEntry(number, html) {
      const holder = element("div", "tape-entry");
      holder.dataset.number = String(number);
      const parsed = document.createElement("template");
      parsed.innerHTML = html;
      // The renderer numbers its slips' ids per host; several hosts share a page.
      for (const named of parsed.content.querySelectorAll("[id]")) named.removeAttribute("id");
      holder.append(parsed.content);
      return holder;
    }

    renderTapeState() {
      const oldest = this.entries.length ? this.entries[this.entries.length - 1].number : 0;
      this.part(".tape-older").hidden = !(this.olderMore && oldest > 1);
      this.part(".tape-empty").hidden = this.entries.length > 0;
      this.part(".tape-newer").hidden = this.live;
      this.part(".tape-newer-count").textContent =
        this.newerHidden + (this.newerHidden === 1 ? " newer slip is" : " newer slips are") + " not shown.";
    }

    // A slip as it arrives: on top, the oldest dropped past the limit.
    addSlip(number, html) {
      this.newestNumber = Math.max(this.newestNumber, number);
      if (!this.live) {
        this.newerHidden += 1;
        this.renderTapeState();
        return;
      }
      const node = this.makeEntry(number, html);
      node.classList.add("new");
      setTimeout(() => node.classList.remove("new"), 1500);
      this.part(".tape").prepend(node);
      this.entries.unshift({ number: number, node: node });
      while (this.entries.length > kHeldSlips) this.entries.pop().node.remove();
      this.renderTapeState();
    }

    clearTape() {
      for (const entry of this.entries) entry.node.remove();
      this.entries = [];
      this.live = true;
      this.newerHidden = 0;
      this.newestNumber = 0;
      this.olderMore = true;
      this.part(".tape-note").hidden = true;
      this.renderTapeState();
    }

    // The log was truncated, replaced or deleted: the tape starts again.
    note(message) {
      this.clearTape();
      const note = this.part(".tape-note");
      note.textContent = message + " (" + new Date().toLocaleTimeString() + ")";
      note.hidden = false;
    }

    async loadOlder() {
      const error = this.part(".tape-error");
      error.textContent = "";
      if (this.entries.length === 0) return;
      const before = this.entries[this.entries.length - 1].number;
      let answer;
      try {
        answer = await api("GET", "/api/tape?host=" + this.id + "&before=" + before + "&count=" + kOlderPage);
      } catch (failure) {
        error.textContent = "Older slips could not be loaded: " + failure.message;
        return;
      }
      const tape = this.part(".tape");
      for (const slip of answer.slips) {
        if (slip.number >= this.entries[this.entries.length - 1].number) continue;
        const node = this.makeEntry(slip.number, slip.html);
        tape.append(node);
        this.entries.push({ number: slip.number, node: node });
      }
      this.olderMore = answer.more && answer.slips.length > 0;
      // Still no more than the limit: the newest go, and the tape stops
      // following until the person asks for the newest again.
      while (this.entries.length > kHeldSlips) {
        this.entries.shift().node.remove();
        this.newerHidden += 1;
        this.live = false;
      }
      this.renderTapeState();
    }

    async showNewest() {
      const error = this.part(".tape-error");
      error.textContent = "";
      let answer;
      try {
        answer = await api("GET", "/api/tape?host=" + this.id + "&before=" + (this.newestNumber + 1) +
          "&count=" + kHeldSlips);
      } catch (failure) {
        error.textContent = "The newest slips could not be loaded: " + failure.message;
        return;
      }
      for (const entry of this.entries) entry.node.remove();
      this.entries = [];
      const tape = this.part(".tape");
      for (const slip of answer.slips) {
        const node = this.makeEntry(slip.number, slip.html);
        tape.append(node);
        this.entries.push({ number: slip.number, node: node });
      }
      this.live = true;
      this.newerHidden = 0;
      this.olderMore = answer.more;
      this.renderTapeState();
    }

    wire() {
      this.part(".fault-form").addEventListener("submit", (event) => this.setFault(event));
      this.part(".fault-clear").addEventListener("click", () => this.clearFault());
      this.part(".fault-code").addEventListener("change", () => this.codeChosen());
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
      this.part(".tape-newest").addEventListener("click", () => this.showNewest());
    }
  }

  function hostView(id) {
    let view = hosts.get(id);
    if (!view) {
      view = new HostView(id);
      hosts.set(id, view);
    }
    return view;
  }

  // ---- the live connection ----

  function parse(event) {
    try {
      return JSON.parse(event.data);
    } catch (failure) {
      return null;
    }
  }

  function connect() {
    events = new EventSource("/api/events?token=" + encodeURIComponent(token));
    events.addEventListener("open", () => {
      // The server sends each host's panel and newest slips again on every
      // connection: start the tapes afresh.
      for (const view of hosts.values()) view.clearTape();
      setConnection("Live", "live");
    });
    events.addEventListener("panel", (event) => {
      const host = parse(event);
      if (host) hostView(host.id).update(host);
    });
    events.addEventListener("slip", (event) => {
      const slip = parse(event);
      if (slip) hostView(slip.host).addSlip(slip.number, slip.html);
    });
    events.addEventListener("note", (event) => {
      const note = parse(event);
      if (note) hostView(note.host).note(note.message);
    });
    events.addEventListener("error", () => {
      if (events.readyState === EventSource.CLOSED) {
        // The browser gives up on an answer that is not an event stream
        // (a refused token, a server that went away): try again a little later.
        setConnection("Disconnected: trying again…", "down");
        events.close();
        setTimeout(start, 3000);
      } else {
        setConnection("Reconnecting…", "down");
      }
    });
  }

  async function start() {
    if (!token) {
      setConnection("No token in this address: open the address the server printed.", "down");
      return;
    }
    let panel;
    try {
      panel = await api("GET", "/api/panel");
    } catch (failure) {
      if (failure.status === 403) {
        setConnection("Refused: " + failure.message + ". Open the address the server printed.", "down");
      } else {
        setConnection("Disconnected: " + failure.message + "; trying again…", "down");
        setTimeout(start, 3000);
      }
      return;
    }
    codes = panel.codes || [];
    for (const view of hosts.values()) view.fillCodes();
    for (const host of panel.hosts) hostView(host.id).update(host);
    connect();
  }

  start();
})();
