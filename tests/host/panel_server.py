"""Drives `vadrel-host serve` over plain HTTP the way the page and a POS
project's test scripts do: every call's happy path, a table of requests that
must be refused (each with its status code, and the host directories left
exactly as they were; near misses of the token, the Host and the Origin
among them), and the live tape through a log that is truncated and then
replaced while a page is connected, and the server's limits: a header too
large, too many pages, a process that opens connections by the hundred, and
clients that stop halfway, which hold up nobody else. Then a host directory
moved away and made again while the server runs, and a second server that
listens on every interface and opens the browser without showing the token
on any command line.

    panel_server.py WORK_DIRECTORY CONSOLE [ARGUMENT...]

The console and its arguments may start with an emulator (Wine): the server
then runs as a Windows program and this client reaches it from Linux.
Time-outs are generous: this checks behaviour, not speed.
"""
import http.client
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

from journal_lines import append_line, append_logged

RULE = "-" * 65
UTF8 = '<?xml version="1.0" encoding ="utf-8"?>'
WAIT = 90.0
SCENARIO_LIMIT = 64 * 1024
PAGE_LIMIT = 32
CONNECTION_LIMIT = 128


def block(entry_point, request):
    return (entry_point + " " + RULE + "\r\n" + UTF8 + "\r\n" + request + "\r\n\r\n").encode("utf-8")


def receipt(name, value):
    return ('<FiscalDocument DocType="RECEIPT"><Receipt><Items><Item Name="%s" Value="%d"/></Items>'
            '<Payments><Payment TypeIndex="0" Value="%d"/></Payments></Receipt></FiscalDocument>' % (name, value, value))


def append(path, data):
    with open(path, "ab") as log:
        log.write(data)


def snapshot(*directories):
    """Every entry of the directories: its kind and its bytes or link target."""
    seen = {}
    for directory in directories:
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if os.path.islink(path):
                seen[path] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    seen[path] = ("file", f.read())
            else:
                seen[path] = ("other", None)
    return seen


class Server:
    def __init__(self, command, hosts, options=(), env=None):
        self.process = subprocess.Popen(command + ["serve", "--port", "0"] + list(options) + hosts,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.err = b""
        threading.Thread(target=self.read_errors, daemon=True).start()
        line = self.process.stdout.readline().decode("utf-8", "replace")
        if not line:
            status = self.process.wait(timeout=WAIT)
            if status == 77:
                print("panel_server.py: the console was not run (exit 77)", file=sys.stderr)
                sys.exit(77)
            raise AssertionError("serve printed nothing; exit %d; stderr:\n%s" % (status, self.err.decode()))
        found = re.search(r"https?://\S+", line)
        assert found, "no URL in %r" % line
        self.url = found.group(0)
        match = re.match(r"http://([^/]+):(\d+)/\?token=([0-9a-f]{64})$", self.url)
        assert match, "unexpected URL %r" % self.url
        self.address, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)
        self.host_header = "%s:%d" % (self.address, self.port)
        threading.Thread(target=self.read_rest, daemon=True).start()

    def read_errors(self):
        for line in iter(self.process.stderr.readline, b""):
            self.err += line

    def read_rest(self):
        for _ in iter(self.process.stdout.readline, b""):
            pass

    def connection(self, at="127.0.0.1"):
        return http.client.HTTPConnection(at, self.port, timeout=WAIT)

    def call(self, method, path, body=None, token=True, headers=None, raw=None, at="127.0.0.1"):
        """(status, headers, decoded JSON or text); `at` is the address connected to."""
        sent = {"Host": self.host_header}
        if body is not None or raw is not None:
            sent["Content-Type"] = "application/json"
        if token is True:
            path += ("&" if "?" in path else "?") + "token=" + self.token
        elif token:
            path += ("&" if "?" in path else "?") + "token=" + token
        sent.update(headers or {})
        data = raw if raw is not None else (json.dumps(body).encode("utf-8") if body is not None else None)
        connection = self.connection(at)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for name, value in sent.items():
                if value is not None:
                    connection.putheader(name, value)
            if data is not None:
                connection.putheader("Content-Length", str(len(data)))
            connection.endheaders()
            if data is not None:
                try:
                    connection.send(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # refused before the whole body was read: the answer is still there
            response = connection.getresponse()
            text = response.read().decode("utf-8")
            kind = response.getheader("Content-Type", "")
            return response.status, response, json.loads(text) if kind.startswith("application/json") else text
        finally:
            connection.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Events:
    """One page's event stream, read on a thread of its own."""

    def __init__(self, server):
        self.connection = server.connection()
        self.connection.request("GET", "/api/events?token=" + server.token, headers={"Host": server.host_header})
        # The response takes the connection over: closing is done on the socket itself.
        self.socket = self.connection.sock
        self.response = self.connection.getresponse()
        if self.response.status != 200:
            self.close()
            raise AssertionError("the event stream was answered %d" % self.response.status)
        assert self.response.getheader("Content-Type") == "text/event-stream"
        self.events = []
        self.lock = threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        name, data = None, []
        try:
            for raw in iter(self.response.readline, b""):
                line = raw.decode("utf-8").rstrip("\r\n")
                if line.startswith("event: "):
                    name = line[7:]
                elif line.startswith("data: "):
                    data.append(line[6:])
                elif line == "" and name:
                    with self.lock:
                        self.events.append((name, json.loads("\n".join(data))))
                    name, data = None, []
        except (OSError, ValueError):
            pass

    def wait_for(self, test, after=0, what="event"):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            with self.lock:
                for index in range(after, len(self.events)):
                    if test(*self.events[index]):
                        return index + 1
            time.sleep(0.05)
        with self.lock:
            shown = [(n, d if n != "slip" else d["number"]) for n, d in self.events[after:]]
        raise AssertionError("no %s after %.0f s; events since: %r" % (what, WAIT, shown))

    def close(self):
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()
        self.connection.close()


def slip_event(host, number, word):
    return lambda name, data: name == "slip" and data["host"] == host and data["number"] == number and word in data["html"]


def happy_paths(server, till, other, windows):
    status, response, page = server.call("GET", "/", token=False)
    assert status == 200 and response.getheader("Content-Type").startswith("text/html"), status
    for asset in ("/panel.css", "/panel.js"):
        assert server.call("GET", asset, token=False)[0] == 200, asset

    status, _, panel = server.call("GET", "/api/panel")
    assert status == 200, panel
    assert {"code": 202, "text": "Device not ready"} in panel["codes"], panel["codes"]
    assert [h["name"] for h in panel["hosts"]] == ["till-a", "till-b"], panel["hosts"]
    first = panel["hosts"][0]
    assert first["id"] == 0 and first["status"]["readable"] and first["status"]["writable"], first
    assert first["status"]["files"]["log"] > 0 and first["status"]["files"]["fault"] is None, first
    assert re.match(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$", first["status"]["lastBlock"]), first["status"]
    assert first["counters"] == [{"device": 1, "valid": True, "shiftNumber": 3, "shiftOpen": True, "lastDocNum": 7,
                                  "lastReceiptNum": 5, "sales": 1500, "cash": 200},
                                 {"device": 2, "valid": False}], first["counters"]
    assert first["fault"]["set"] is False and first["scenario"] == {"present": False, "text": "", "stamp": "",
                                                                     "errors": [], "rules": []}, first
    # No journal here: nothing is said to be registered or read.
    assert first["driver"] == {"journal": False, "known": False, "registered": False, "since": None, "pid": None,
                               "running": None, "lastSeen": None, "devices": [], "faultRead": None}, first["driver"]
    # The token may come as a header instead.
    status, _, _ = server.call("GET", "/api/panel", token=False, headers={"X-Vadrel-Token": server.token})
    assert status == 200
    # A client may encode the token, the last character included.
    for encoded in ("".join("%%%02X" % ord(c) for c in server.token),
                    server.token[:-1] + "%%%02x" % ord(server.token[-1])):
        status, _, answer = server.call("GET", "/api/panel", token=encoded)
        assert status == 200, (encoded, status, answer)

    fault = os.path.join(till, "FRNextOpError.txt")
    for code in (202, "202", "0xCA", "$CA"):
        status, _, host = server.call("PUT", "/api/hosts/0/fault", {"code": code, "message": "Device not ready"})
        assert status == 200, host
        assert host["fault"] == {"set": True, "code": 202, "message": "Device not ready",
                                 "line": "202 Device not ready"}, host["fault"]
        with open(fault, "rb") as f:
            assert f.read() == b"202 Device not ready\r\n"
    if not windows or windows == "wine64":
        # The driver's files are in its code page (Windows-1251 here).
        status, _, host = server.call("PUT", "/api/hosts/0/fault", {"code": -5, "message": "Нет бумаги"})
        assert status == 200 and host["fault"]["message"] == "Нет бумаги", host
        with open(fault, "rb") as f:
            assert f.read() == "-5 Нет бумаги\r\n".encode("cp1251")
    # The 32-bit range to its last value.
    status, _, host = server.call("PUT", "/api/hosts/0/fault", {"code": -2 ** 31, "message": "Lowest"})
    assert status == 200 and host["fault"]["code"] == -2 ** 31, host
    with open(fault, "rb") as f:
        assert f.read() == b"-2147483648 Lowest\r\n"
    status, _, host = server.call("DELETE", "/api/hosts/0/fault")
    assert status == 200 and host["fault"]["set"] is False and not os.path.exists(fault), host
    assert server.call("DELETE", "/api/hosts/0/fault")[0] == 200  # nothing to clear is no error

    bad = "fiscal: fail 202 Device not ready\nfiscal sometimes: fail 1 x\n"
    status, _, checked = server.call("POST", "/api/hosts/0/scenario/check", {"text": bad})
    assert status == 200 and [e["line"] for e in checked["errors"]] == [2] and checked["errors"][0]["reason"], checked
    good = "# the second receipt fails\nfiscal #2: fail 202 Device not ready\n"
    status, _, checked = server.call("POST", "/api/hosts/0/scenario/check", {"text": good})
    assert status == 200 and checked == {"errors": []}, checked

    scenario = os.path.join(till, "VadrelTestingScenario.txt")
    status, _, host = server.call("PUT", "/api/hosts/0/scenario", {"text": good, "stamp": "", "force": False})
    assert status == 200 and host["scenario"]["present"] and host["scenario"]["text"] == good, host
    with open(scenario, "rb") as f:
        assert f.read() == good.encode()
    stamp = host["scenario"]["stamp"]
    assert stamp, host["scenario"]
    # Changed on disk by someone else: the stale stamp is refused, force installs.
    time.sleep(0.05)
    with open(scenario, "ab") as f:
        f.write(b"drawer: delay 10\n")
    status, _, conflict = server.call("PUT", "/api/hosts/0/scenario", {"text": good, "stamp": stamp})
    assert status == 409 and conflict["stamp"] and conflict["stamp"] != stamp, conflict
    with open(scenario, "rb") as f:
        assert f.read() == (good + "drawer: delay 10\n").encode(), "a refused install wrote the file"
    status, _, host = server.call("PUT", "/api/hosts/0/scenario", {"text": good, "stamp": stamp, "force": True})
    assert status == 200 and host["scenario"]["text"] == good, host
    status, _, host = server.call("PUT", "/api/hosts/0/scenario", {"text": good, "stamp": host["scenario"]["stamp"]})
    assert status == 200, host
    status, _, host = server.call("DELETE", "/api/hosts/0/scenario")
    assert status == 200 and not host["scenario"]["present"] and not os.path.exists(scenario), host

    # The other host is another directory.
    status, _, host = server.call("PUT", "/api/hosts/1/fault", {"code": 301, "message": "Unbalanced"})
    assert status == 200 and host["id"] == 1 and os.path.exists(os.path.join(other, "FRNextOpError.txt")), host
    assert not os.path.exists(fault)
    assert server.call("DELETE", "/api/hosts/1/fault")[0] == 200


def driver_state(server, directory):
    """What the driver holds, from the journal's newest lines: a registration
    whose process runs, its release, and one whose process ended."""
    journal = os.path.join(directory, "VadrelTestingJournal.jsonl")

    def call(pid, export, result, extra="", moment=None):
        when = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(moment or time.time())) + ".000000Z"
        append(journal, ('{"time":"%s","pid":%d,"thread":1,"export":"%s","device":1,"result":%d,"duration_us":3%s}\n'
                         % (when, pid, export, result, extra)).encode())
        return when

    read_202 = ',"fault_read":{"set":true,"code":202,"message":"Device not ready"}'
    since = call(os.getpid(), "VadrelInit", 0, read_202, time.time() - 2)
    host = server.call("GET", "/api/panel")[2]["hosts"][1]
    # The file has no fault; the driver read one, and that one is in force.
    assert host["fault"]["set"] is False, host["fault"]
    assert host["driver"] == {"journal": True, "known": True, "registered": True, "since": since, "pid": os.getpid(),
                              "running": True, "lastSeen": since, "devices": [1],
                              "faultRead": {"set": True, "code": 202, "message": "Device not ready"}}, host["driver"]
    call(os.getpid(), "VadrelDone", 0)
    driver = server.call("GET", "/api/panel")[2]["hosts"][1]["driver"]
    assert not driver["registered"] and driver["devices"] == [] and driver["faultRead"]["code"] == 202, driver

    ended = subprocess.Popen([sys.executable, "-c", "pass"])
    ended.wait()
    call(ended.pid, "VadrelInit", 0, ',"fault_read":{"set":false}')
    driver = server.call("GET", "/api/panel")[2]["hosts"][1]["driver"]
    assert not driver["registered"] and driver["running"] is False and driver["devices"] == [1], driver
    assert driver["faultRead"] == {"set": False, "code": None, "message": ""}, driver


def refusals(server, till, other, links):
    """Each request: its status, and nothing in either directory changed."""
    good_fault = {"code": "202", "message": "Device not ready"}
    long_scenario = "# " + "x" * SCENARIO_LIMIT + "\n"
    cases = [
        ("no token", 403, "PUT", "/api/hosts/0/fault", {"body": good_fault, "token": None}),
        ("no token, reading", 403, "GET", "/api/panel", {"token": None}),
        ("no token, events", 403, "GET", "/api/events", {"token": None}),
        ("no token, tape", 403, "GET", "/api/tape?host=0", {"token": None}),
        ("wrong token", 403, "PUT", "/api/hosts/0/fault", {"body": good_fault, "token": "0" * 64}),
        ("short token", 403, "GET", "/api/panel", {"token": server.token[:63]}),
        ("token, first digit off", 403, "GET", "/api/panel", {"token": off_by_one(server.token, 0)}),
        ("token, last digit off", 403, "PUT", "/api/hosts/0/fault", {"body": good_fault,
                                                                     "token": off_by_one(server.token, 63)}),
        ("token, last digit off, in the header", 403, "GET", "/api/panel",
         {"token": None, "headers": {"X-Vadrel-Token": off_by_one(server.token, 63)}}),
        ("token, the first one missing", 403, "GET", "/api/panel", {"token": server.token[1:]}),
        ("token, one longer", 403, "GET", "/api/panel", {"token": server.token + "0"}),
        ("token with more after it", 403, "PUT", "/api/hosts/0/fault", {"body": good_fault,
                                                                        "token": server.token + "%26x"}),
        ("token in upper case", 403, "GET", "/api/panel", {"token": server.token.upper()}),
        ("token, last digit off, encoded", 403, "GET", "/api/panel",
         {"token": server.token[:-1] + "%%%02x" % ord(off_by_one(server.token, 63)[-1])}),
        ("token, cut escape", 403, "GET", "/api/panel", {"token": server.token[:-1] + "%6"}),
        ("foreign Host", 403, "PUT", "/api/hosts/0/fault", {"body": good_fault,
                                                            "headers": {"Host": "evil.example:%d" % server.port}}),
        ("foreign Host, page", 403, "GET", "/", {"token": None, "headers": {"Host": "evil.example"}}),
        ("Host with another port", 403, "GET", "/api/panel", {"headers": {"Host": "127.0.0.1:1"}}),
        ("Host, the port as a prefix", 403, "GET", "/api/panel",
         {"headers": {"Host": "127.0.0.1:%d0" % server.port}}),
        ("Host, more after the port", 403, "PUT", "/api/hosts/0/fault",
         {"body": good_fault, "headers": {"Host": "localhost:%d.attacker.example" % server.port}}),
        ("Host, our name as a prefix", 403, "GET", "/", {"token": None, "headers": {
            "Host": "localhost.attacker.example:%d" % server.port}}),
        ("Host without its port", 403, "GET", "/api/panel", {"headers": {"Host": "127.0.0.1"}}),
        ("Host localhost without its port", 403, "GET", "/api/panel", {"headers": {"Host": "localhost"}}),
        ("Host, a loopback address not connected to", 403, "GET", "/api/panel",
         {"headers": {"Host": "127.0.0.2:%d" % server.port}}),
        ("cross-site Origin", 403, "PUT", "/api/hosts/0/fault", {"body": good_fault,
                                                                 "headers": {"Origin": "http://evil.example"}}),
        ("null Origin", 403, "DELETE", "/api/hosts/0/scenario", {"headers": {"Origin": "null"}}),
        ("Origin, the port as a prefix", 403, "PUT", "/api/hosts/0/fault",
         {"body": good_fault, "headers": {"Origin": "http://127.0.0.1:%d0" % server.port}}),
        ("Origin, our name as a prefix", 403, "PUT", "/api/hosts/0/fault",
         {"body": good_fault, "headers": {"Origin": "http://localhost.attacker.example:%d" % server.port}}),
        ("Origin without its port", 403, "DELETE", "/api/hosts/0/scenario", {"headers": {"Origin": "http://localhost"}}),
        ("not JSON", 415, "PUT", "/api/hosts/0/fault", {"raw": b"code=202", "headers":
                                                         {"Content-Type": "application/x-www-form-urlencoded"}}),
        ("bad JSON", 400, "PUT", "/api/hosts/0/fault", {"raw": b'{"code": 202, "message": '}),
        ("not an object", 400, "PUT", "/api/hosts/0/fault", {"body": ["202", "Device not ready"]}),
        ("unknown field", 400, "PUT", "/api/hosts/0/fault", {"body": dict(good_fault, colour="red")}),
        ("code not a number", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": "two", "message": "x"}}),
        ("code a fraction", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": 2.5, "message": "x"}}),
        ("code out of range", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": 2 ** 31, "message": "x"}}),
        ("code below the range", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": -2 ** 31 - 1, "message": "x"}}),
        ("code below the range, as text", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": "-2147483649",
                                                                                      "message": "x"}}),
        ("code a path", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": "../FRNextOpError.txt",
                                                                    "message": "x"}}),
        ("no message", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": 202, "message": ""}}),
        ("two lines", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": 202, "message": "a\n303 b"}}),
        ("a lone CR", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": 202, "message": "a\r303 b"}}),
        ("a Ctrl-Z", 400, "PUT", "/api/hosts/0/fault", {"body": {"code": 202, "message": "a\x1a303 b"}}),
        ("a path field", 400, "PUT", "/api/hosts/0/fault", {"body": dict(good_fault, path="/tmp/x")}),
        ("a directory field", 400, "PUT", "/api/hosts/0/scenario", {"body": {"text": "", "directory": "/tmp"}}),
        ("a file field", 400, "POST", "/api/hosts/0/scenario/check", {"body": {"text": "", "file": "../x"}}),
        ("stamp not a text", 400, "PUT", "/api/hosts/0/scenario", {"body": {"text": "", "stamp": 5}}),
        ("host as a path", 404, "PUT", "/api/hosts/../0/fault", {"body": good_fault}),
        ("host escaped", 404, "PUT", "/api/hosts/%2e%2e%2f0/fault", {"body": good_fault}),
        ("host beyond", 404, "PUT", "/api/hosts/2/fault", {"body": good_fault}),
        ("host with a sign", 404, "PUT", "/api/hosts/+0/fault", {"body": good_fault}),
        ("host written long", 404, "PUT", "/api/hosts/00/fault", {"body": good_fault}),
        ("file name as call", 404, "PUT", "/api/hosts/0/FRNextOpError.txt", {"body": good_fault}),
        ("unknown call", 404, "GET", "/api/files", {}),
        ("wrong method", 405, "POST", "/api/hosts/0/fault", {"body": good_fault}),
        ("tape of no host", 404, "GET", "/api/tape?host=9", {}),
        ("tape in no known format", 400, "GET", "/api/tape?host=0&format=xml", {}),
        ("tape wait without after", 400, "GET", "/api/tape?host=0&wait=100", {}),
        ("tape after and before", 400, "GET", "/api/tape?host=0&after=1&before=3", {}),
        ("tape wait not a number", 400, "GET", "/api/tape?host=0&after=1&wait=-5", {}),
        ("oversized body", 413, "PUT", "/api/hosts/0/scenario", {"raw": b'{"text":"' + b"#" * (600 * 1024) + b'"}'}),
        ("oversized scenario", 400, "PUT", "/api/hosts/0/scenario", {"body": {"text": long_scenario}}),
        ("oversized scenario check", 400, "POST", "/api/hosts/0/scenario/check", {"body": {"text": long_scenario}}),
        ("scenario with errors", 400, "PUT", "/api/hosts/0/scenario", {"body": {"text": "fiscal: explode\n"}}),
    ]
    # The machine's own name leads to a loopback server only through DNS:
    # on loopback, it is another site's name.
    name = socket.gethostname()
    if name and name.lower() != "localhost":
        cases.append(("the machine's name, on loopback", 403, "GET", "/api/panel",
                      {"headers": {"Host": "%s:%d" % (name, server.port)}}))
    for label, expected, method, path, options in cases:
        before = snapshot(till, other)
        try:
            status, _, answer = server.call(method, path, options.get("body"), options.get("token", True),
                                            options.get("headers"), options.get("raw"))
        except OSError as failure:
            raise AssertionError("%s: %s" % (label, failure))
        assert status == expected, "%s: %d, not %d: %r" % (label, status, expected, answer)
        assert isinstance(answer, dict) and answer.get("error"), "%s: no error message: %r" % (label, answer)
        assert snapshot(till, other) == before, "%s: the directories changed" % label
    status, _, answer = server.call("PUT", "/api/hosts/0/scenario", {"text": "fiscal: explode\n"})
    assert [e["line"] for e in answer["errors"]] == [1], answer

    if not links:
        print("panel_server.py: links are not made here; the link cases were not run")
        return
    outside = os.path.join(os.path.dirname(till), "outside.txt")
    for name in ("FRNextOpError.txt", "VadrelTestingScenario.txt"):
        with open(outside, "wb") as f:
            f.write(b"not the server's to write\n")
        link = os.path.join(till, name)
        os.symlink(outside, link)
        try:
            for label, method, path, body in [
                    ("set fault", "PUT", "/api/hosts/0/fault", good_fault),
                    ("clear fault", "DELETE", "/api/hosts/0/fault", None),
                    ("install scenario", "PUT", "/api/hosts/0/scenario", {"text": "drawer: delay 1\n", "force": True}),
                    ("clear scenario", "DELETE", "/api/hosts/0/scenario", None)]:
                before = snapshot(till, other, os.path.dirname(till))
                status, _, answer = server.call(method, path, body)
                touches = ("fault" in path) == (name == "FRNextOpError.txt")
                if touches:
                    assert status == 403, "%s over a link at %s: %d %r" % (label, name, status, answer)
                    assert snapshot(till, other, os.path.dirname(till)) == before, "%s: changed things" % label
                else:
                    assert status == 200, "%s beside a link at %s: %d %r" % (label, name, status, answer)
            with open(outside, "rb") as f:
                assert f.read() == b"not the server's to write\n"
        finally:
            os.remove(link)


def off_by_one(token, at):
    """The token with the digit at `at` changed."""
    return token[:at] + ("1" if token[at] == "0" else "0") + token[at + 1:]


def answered(server, path="/api/panel"):
    """The status of a call, or None when the connection ends without an answer."""
    try:
        return server.call("GET", path)[0]
    except (OSError, http.client.HTTPException):
        return None


def eventually(attempt, failure):
    """attempt()'s first result that is not None, tried until WAIT runs out."""
    deadline = time.time() + WAIT
    while True:
        result = attempt()
        if result is not None:
            return result
        assert time.time() < deadline, failure
        time.sleep(0.1)


def events_or_none(server):
    try:
        return Events(server)
    except AssertionError:
        return None


def closed_by_server(connection):
    """Whether the server closed the connection (it reads as ended)."""
    connection.settimeout(WAIT)
    try:
        return connection.recv(1) == b""
    except ConnectionResetError:
        return True
    except OSError:
        return False


def still_open(connection):
    """Whether the connection is open: nothing to read, and not ended."""
    connection.settimeout(0.2)
    try:
        return connection.recv(1) != b""
    except socket.timeout:
        return True
    except OSError:
        return False


def limits(server, other):
    """Each limit refuses what is beyond it, clients that stop halfway (one
    within its request, one that never reads its events) keep nobody else
    waiting, and connections that send nothing, by the hundred, keep no call
    and no page out."""
    status, _, answer = server.call("GET", "/api/panel", headers={"X-Padding": "x" * (9 * 1024)})
    assert status == 431 and answer.get("error"), (status, answer)

    held = []
    try:
        stalled = socket.create_connection(("127.0.0.1", server.port), timeout=WAIT)
        held.append(stalled)
        stalled.sendall(b"GET /api/panel?token=" + server.token.encode() + b" HTTP/1.1\r\nHost: ")
        deaf = socket.create_connection(("127.0.0.1", server.port), timeout=WAIT)
        held.append(deaf)
        deaf.sendall(("GET /api/events?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n"
                      % (server.token, server.host_header)).encode())
        assert deaf.recv(12) == b"HTTP/1.1 200", "the deaf client's event stream did not open"
        assert answered(server) == 200, "a call waited behind a client that stopped within its request"

        pages = [Events(server)]
        try:
            # The deaf client holds a page too: it stays behind while the others get a new slip.
            append(os.path.join(other, "VadrelTestingDriver.log"),
                   block("VadrelFiscalDocument", receipt("Scones", 250)))
            pages[0].wait_for(slip_event(1, 1, "Scones"), what="a slip while another page reads nothing")
            while len(pages) < PAGE_LIMIT - 1:
                pages.append(Events(server))
            try:
                beyond = Events(server)
            except AssertionError as refused:
                assert "answered 503" in str(refused), refused
            else:
                beyond.close()
                raise AssertionError("a page beyond the limit was let in")
            pages.pop().close()
            # The server sees the page go; its place is free again.
            pages.append(eventually(lambda: events_or_none(server), "a closed page's place was never freed"))

            # Every connection counts, whatever it is for: fill the rest with idle ones.
            while len(held) + len(pages) < CONNECTION_LIMIT:
                held.append(socket.create_connection(("127.0.0.1", server.port), timeout=WAIT))
            # Full: a call still comes in, in the place of the connection that
            # has held its place longest without showing the token (the one
            # stopped within its request), never in a page's.
            assert answered(server) == 200, "a call was kept out by connections that send nothing"
            assert closed_by_server(stalled), "the oldest connection that showed no token was not the one closed"
            assert still_open(held[-1]), "a newer idle connection was closed before an older one"

            # A process that opens connections by the hundred and sends
            # nothing (each a guest, closed in turn for the next) keeps no
            # call and no page out, and costs no page its place.
            flood = []
            try:
                for _ in range(3 * CONNECTION_LIMIT):
                    flood.append(socket.create_connection(("127.0.0.1", server.port), timeout=WAIT))
                assert answered(server) == 200, "a call was kept out by a flood of connections"
                assert still_open(flood[-1]), "the newest connection was closed before older ones"
                pages.pop().close()
                pages.append(eventually(lambda: events_or_none(server), "a page was kept out by a flood"))
                append(os.path.join(other, "VadrelTestingDriver.log"),
                       block("VadrelFiscalDocument", receipt("Flapjack", 90)))
                for page in pages:
                    page.wait_for(slip_event(1, 2, "Flapjack"), what="a slip on every page after the flood")
                with pages[0].lock:
                    seen = [d["number"] for n, d in pages[0].events if n == "slip" and d["host"] == 1]
                assert seen == [1, 2], "a page was sent its tape again: %r" % seen
            finally:
                for connection in flood:
                    connection.close()
        finally:
            for page in pages:
                page.close()
    finally:
        for connection in held:
            connection.close()
    # Everything closed: the server answers as before.
    eventually(lambda: answered(server) == 200 or None, "the server did not come back after its limits")


def follow(server, till):
    log = os.path.join(till, "VadrelTestingDriver.log")
    page = Events(server)
    try:
        at = page.wait_for(lambda n, d: n == "panel" and d["id"] == 0, what="panel event of host 0")
        page.wait_for(lambda n, d: n == "panel" and d["id"] == 1, what="panel event of host 1")
        at = page.wait_for(slip_event(0, 2, "Espresso"), what="the log's slips on connecting")

        append(log, block("VadrelFiscalDocument", receipt("Green tea", 300)))
        at = page.wait_for(slip_event(0, 3, "Green tea"), at, "the new slip")
        status, _, _ = server.call("PUT", "/api/hosts/0/fault", {"code": 202, "message": "Device not ready"})
        assert status == 200
        at = page.wait_for(lambda n, d: n == "panel" and d["id"] == 0 and d["fault"]["set"], at, "the fault's panel")

        # Older slips on demand, newest first.
        status, _, older = server.call("GET", "/api/tape?host=0&before=3&count=1")
        assert status == 200 and [s["number"] for s in older["slips"]] == [2] and older["more"], older
        assert "Espresso" in older["slips"][0]["html"], older
        status, _, older = server.call("GET", "/api/tape?host=0")
        assert [s["number"] for s in older["slips"]] == [3, 2, 1] and not older["more"], older

        # Truncated: a note, then the tape starts again at 1.
        open(log, "wb").close()
        at = page.wait_for(lambda n, d: n == "note" and d["host"] == 0 and "truncated" in d["message"], at,
                           "the truncation's note")
        append(log, block("VadrelFiscalDocument", receipt("Milk", 80)))
        at = page.wait_for(slip_event(0, 1, "Milk"), at, "the first slip after truncation")

        # Replaced by another file: the same.
        fresh = log + ".new"
        with open(fresh, "wb") as replacement:
            replacement.write(block("VadrelFiscalDocument", receipt("Honey", 500)))
            replacement.write(block("VadrelFiscalDocument", receipt("Bread", 120)))
        os.replace(fresh, log)
        at = page.wait_for(lambda n, d: n == "note" and d["host"] == 0 and "replaced" in d["message"], at,
                           "the replacement's note")
        at = page.wait_for(slip_event(0, 1, "Honey"), at, "the new log's first slip")
        at = page.wait_for(slip_event(0, 2, "Bread"), at, "the new log's second slip")
        with page.lock:
            assert not any(n == "slip" and "Milk" in d["html"] for n, d in page.events[at:]), "an old slip again"

        # A page that connects now gets the new tape only.
        late = Events(server)
        try:
            late.wait_for(slip_event(0, 2, "Bread"), what="the late page's slips")
            with late.lock:
                words = [d["html"] for n, d in late.events if n == "slip" and d["host"] == 0]
            assert len(words) == 2 and "Honey" in words[0], [w[:80] for w in words]
        finally:
            late.close()
    finally:
        page.close()
    assert server.call("DELETE", "/api/hosts/0/fault")[0] == 200


def giant_slips(server, other):
    """A receipt of 5,000 items, each name full of what HTML escapes: its slip
    comes cut to 64 KiB with its foot, the page that got it stays connected,
    and the slip comes whole on its own."""
    log = os.path.join(other, "VadrelTestingDriver.log")
    status, _, before = server.call("GET", "/api/tape?host=1&format=json&after=0")
    assert status == 200, before
    giant_number = before["last"] + 1
    items = "".join('<Item Name="&lt;b&gt;Tea &amp; &quot;Milk&quot; &apos;%d&apos;&lt;/b&gt;" Value="1"/>' % i
                    for i in range(5000))
    giant = ('<FiscalDocument DocType="RECEIPT"><Receipt><Items>%s</Items>'
             '<Payments><Payment TypeIndex="0" Value="5000"/></Payments></Receipt></FiscalDocument>' % items)
    page = Events(server)
    try:
        append(log, block("VadrelFiscalDocument", giant))
        at = page.wait_for(slip_event(1, giant_number, "TOTAL"), what="the giant receipt's slip")
        with page.lock:
            slip = page.events[at - 1][1]
        assert slip.get("cut") is True and len(slip["html"].encode("utf-8")) <= 64 * 1024, len(slip["html"])
        assert "&#39;0&#39;" in slip["html"] and "&#39;4999&#39;" in slip["html"], "the head and the foot stay"
        assert "lines not shown here" in slip["html"]
        # The same page, still connected, gets the next slip.
        append(log, block("VadrelFiscalDocument", receipt("Jam", 90)))
        page.wait_for(slip_event(1, giant_number + 1, "Jam"), at, "a slip after the giant one")
    finally:
        page.close()
    status, _, whole = server.call("GET", "/api/slip?host=1&number=%d" % giant_number)
    assert status == 200 and whole["number"] == giant_number and "cut" not in whole, status
    assert "&#39;2500&#39;" in whole["html"] and len(whole["html"]) > 64 * 1024, len(whole["html"])
    status, _, whole = server.call("GET", "/api/slip?host=1&format=json&number=%d" % giant_number)
    assert status == 200 and len(whole["document"]["items"]) == 5000, status
    status, _, page_of = server.call("GET", "/api/tape?host=1&before=%d&count=1" % (giant_number + 1))
    assert status == 200 and page_of["slips"][0].get("cut") is True, page_of
    for path, expected in (("/api/slip?host=1&number=%d" % (giant_number + 5), 404), ("/api/slip?host=1", 400),
                           ("/api/slip?host=1&number=0", 400), ("/api/slip?host=7&number=1", 404)):
        status, _, answer = server.call("GET", path)
        assert status == expected and answer.get("error"), (path, status, answer)
    assert server.call("GET", "/api/slip?host=1&number=1", token=None)[0] == 403
    assert server.call("POST", "/api/slip?host=1&number=1", body={})[0] == 405


def waiting(server, till):
    """A test script's way with the tape: the slips after the last one it
    saw, as JSON with their outcomes, waiting on the server for them instead
    of sleeping, while the server answers everyone else."""
    log = os.path.join(till, "VadrelTestingDriver.log")
    journal = os.path.join(till, "VadrelTestingJournal.jsonl")
    status, _, now = server.call("GET", "/api/tape?host=0&format=json&after=0")
    assert status == 200 and now["slips"] and not now["more"], now
    last = now["last"]
    assert now["slips"][-1]["slip"] == last and "document" in now["slips"][-1], now

    # A call that logs nothing is an entry of its own; once it is there, the
    # server reads the journal, and a block waits for its line.
    append_line(journal, export="VadrelGetStatus", device=1, result=0)
    status, _, polled = server.call("GET", "/api/tape?host=0&format=json&after=%d&wait=30000" % last)
    assert [s["kind"] for s in polled["slips"]] == ["call"], polled
    assert polled["slips"][0]["outcome"]["export"] == "VadrelGetStatus", polled
    last = polled["last"]

    started = time.time()
    status, _, nothing = server.call("GET", "/api/tape?host=0&format=json&after=%d&wait=400" % last)
    assert status == 200 and nothing["slips"] == [] and nothing["last"] == last, nothing
    assert time.time() - started >= 0.35, "the wait ended early"

    answer = {}

    def wait_for_slip():
        answer["value"] = server.call("GET", "/api/tape?host=0&format=json&after=%d&wait=30000" % last)
        answer["time"] = time.time()

    waiter = threading.Thread(target=wait_for_slip)
    waiter.start()
    time.sleep(0.3)
    status, _, _ = server.call("GET", "/api/panel")
    assert status == 200 and "value" not in answer, "the server was held up by a waiting call"
    placed = append_logged(log, block("VadrelFiscalDocument", receipt("Cake", 250)))
    append_line(journal, time="2026-12-18T00:41:02.123456Z", export="VadrelFiscalDocument", device=1, result=202,
                last_error={"code": 202, "text": "Device not ready"}, log=[placed])
    waiter.join(WAIT)
    status, _, fresh = answer["value"]
    assert status == 200 and len(fresh["slips"]) == 1 and fresh["last"] == last + 1, fresh
    slip = fresh["slips"][0]
    assert slip["slip"] == last + 1 and slip["document"]["items"][0]["name"] == "Cake", slip
    assert slip["outcome"]["result"] == 202 and slip["outcome"]["failed"], slip
    assert slip["outcome"]["text"] == "Device not ready", slip

    # The same slip in the page's form, and read again from the log.
    status, _, page = server.call("GET", "/api/tape?host=0&after=%d" % last)
    assert "FAILED 202 Device not ready" in page["slips"][0]["html"], page
    status, _, older = server.call("GET", "/api/tape?host=0&format=json&count=1")
    assert older["slips"][0]["outcome"]["result"] == 202, older


def contents(directory):
    """Each file's name and bytes."""
    return {name: kind_and_bytes for name, kind_and_bytes in
            ((os.path.basename(path), value) for path, value in snapshot(directory).items())}


def moved_directory(server, directory, host):
    """A host directory moved away and another made at its path while the
    server runs: every write goes to the one at the path, never to the old
    one; with no directory at the path, every change is refused and says so."""
    fault, scenario = "FRNextOpError.txt", "VadrelTestingScenario.txt"
    calls = [("PUT", "/api/hosts/%d/fault" % host, {"code": 202, "message": "Device not ready"}),
             ("DELETE", "/api/hosts/%d/fault" % host, None),
             ("PUT", "/api/hosts/%d/scenario" % host, {"text": "drawer: delay 1\n", "force": True}),
             ("DELETE", "/api/hosts/%d/scenario" % host, None)]
    moved = directory + ".old"
    os.rename(directory, moved)
    os.mkdir(directory)
    kept = contents(moved)
    status, _, answer = server.call(*calls[0])
    assert status == 200 and answer["fault"]["set"], (status, answer)
    with open(os.path.join(directory, fault), "rb") as f:
        assert f.read() == b"202 Device not ready\r\n"
    status, _, answer = server.call(*calls[2])
    assert status == 200 and answer["scenario"]["present"], (status, answer)
    assert os.path.exists(os.path.join(directory, scenario))
    assert contents(moved) == kept, "a write landed in the directory moved away"

    # The old directory gone: the new one still takes every change.
    shutil.rmtree(moved)
    for call in calls:
        status, _, answer = server.call(*call)
        assert status == 200, (call, status, answer)
    assert sorted(os.listdir(directory)) == [], os.listdir(directory)

    # Nothing at the path, then a file there: refused, and nothing made.
    os.rmdir(directory)
    for step in ("nothing", "a file"):
        for call in calls:
            status, _, answer = server.call(*call)
            assert status == 409 and "not there any more" in answer["error"], (step, call, status, answer)
            assert directory in answer["error"] or os.path.basename(directory) in answer["error"], answer
        if step == "nothing":
            assert not os.path.exists(directory), "the directory was made again"
            with open(directory, "wb"):
                pass
        else:
            with open(directory, "rb") as f:
                assert f.read() == b"", "the file at the directory's path was written"
            os.remove(directory)
    # Made again: served again.
    os.mkdir(directory)
    status, _, answer = server.call(*calls[0])
    assert status == 200 and os.path.exists(os.path.join(directory, fault)), (status, answer)
    assert server.call(*calls[1])[0] == 200 and not os.path.exists(os.path.join(directory, fault))


FAKE_OPENER = """#!%(python)s
# Stands in for the desktop's opener: notes what it was given, and the page.
import json, os, stat, sys, urllib.parse
page = sys.argv[1] if len(sys.argv) > 1 else ""
if page.startswith("file://"):
    page = urllib.parse.unquote(page[len("file://"):])
seen = {"argv": sys.argv, "page": page}
with open("/proc/%%d/cmdline" %% os.getpid(), "rb") as f:
    seen["cmdline"] = f.read().decode("utf-8", "replace")
try:
    seen["mode"] = stat.S_IMODE(os.stat(page).st_mode)
    seen["directory_mode"] = stat.S_IMODE(os.stat(os.path.dirname(page)).st_mode)
    with open(page, encoding="utf-8") as f:
        seen["text"] = f.read()
except OSError as error:
    seen["error"] = str(error)
with open(%(record)r + ".new", "w") as f:
    json.dump(seen, f)
os.replace(%(record)r + ".new", %(record)r)
"""


def every_interface(command, hosts, windows, work):
    """A server that listens on every interface answers to the address a
    browser reached and to the machine's name, still refusing another site's
    name and Origin; and --open gives the browser a page that only its owner
    may read, never the token on a command line."""
    bin_directory = os.path.join(work, "opener")
    temporary = os.path.join(work, "temporary")
    os.makedirs(bin_directory)
    os.makedirs(temporary)
    record = os.path.join(work, "opened.json")
    opener = os.path.join(bin_directory, "xdg-open")
    with open(opener, "w") as f:
        f.write(FAKE_OPENER % {"python": sys.executable, "record": record})
    os.chmod(opener, 0o755)
    env = dict(os.environ, PATH=bin_directory + os.pathsep + os.environ.get("PATH", ""), TMPDIR=temporary)
    env.pop("XDG_RUNTIME_DIR", None)
    server = Server(command, hosts, ["--bind", "0.0.0.0", "--open"], env=env)
    try:
        assert server.address == "127.0.0.1", server.url
        name = socket.gethostname()
        reached = "127.0.0.2:%d" % server.port  # another address of this machine
        for host in (reached, "%s:%d" % (name, server.port), server.host_header, "localhost:%d" % server.port):
            status, _, answer = server.call("GET", "/api/panel", headers={"Host": host}, at="127.0.0.2")
            assert status == 200, (host, status, answer)
        for host in ("127.0.0.3:%d" % server.port, "127.0.0.2:%d0" % server.port, "127.0.0.2",
                     "evil.example:%d" % server.port, "%s.attacker.example:%d" % (name, server.port)):
            status, _, answer = server.call("GET", "/api/panel", headers={"Host": host}, at="127.0.0.2")
            assert status == 403, (host, status, answer)
        fault = ("PUT", "/api/hosts/1/fault", {"code": 202, "message": "Device not ready"})
        for origin, expected in (("http://" + reached, 200), ("http://%s:%d" % (name, server.port), 200),
                                 ("http://evil.example:%d" % server.port, 403), ("http://127.0.0.3:%d" % server.port, 403),
                                 ("null", 403)):
            status, _, answer = server.call(*fault, headers={"Host": reached, "Origin": origin}, at="127.0.0.2")
            assert status == expected, (origin, status, answer)
        assert server.call("DELETE", "/api/hosts/1/fault", at="127.0.0.2", headers={"Host": reached})[0] == 200
        assert b"warning: listening on 0.0.0.0" in server.err, server.err

        # The opener was given a page, not the address; the page holds it.
        deadline = time.time() + WAIT
        while not os.path.exists(record):
            assert time.time() < deadline, "the browser was never opened; stderr:\n" + server.err.decode()
            time.sleep(0.1)
        with open(record) as f:
            seen = json.load(f)
        for text in seen["argv"] + [seen["cmdline"]]:
            assert server.token not in text, "the token on the opener's command line: %r" % seen["argv"]
        assert "error" not in seen, seen
        assert 'url=%s"' % server.url in seen["text"] and 'href="%s"' % server.url in seen["text"], seen["text"]
        page = seen["page"]
        if not windows:
            assert os.path.dirname(os.path.dirname(page)) == temporary, page
            assert seen["mode"] == 0o600 and seen["directory_mode"] == 0o700, seen
            assert server.token not in open("/proc/%d/cmdline" % server.process.pid).read()
            # The page goes with the server.
            server.process.send_signal(signal.SIGTERM)
            assert server.process.wait(timeout=WAIT) == 0, server.err
            assert not os.path.exists(page) and not os.path.exists(os.path.dirname(page)), page
    except AssertionError:
        print("the second server's standard error:\n" + server.err.decode("utf-8", "replace"), file=sys.stderr)
        raise
    finally:
        server.stop()
        # Under Wine the server is killed, not stopped: its page stays behind in the prefix.
        if os.path.exists(record):
            with open(record) as f:
                left = os.path.dirname(json.load(f)["page"])
            if os.path.basename(left).startswith("vadrel-panel-"):
                shutil.rmtree(left, ignore_errors=True)


def search_and_find(server, till):
    """Text searched through the whole tape, and a document's slip found by
    its number, newest first, each call saying where the next goes on."""
    log = os.path.join(till, "VadrelTestingDriver.log")
    journal = os.path.join(till, "VadrelTestingJournal.jsonl")
    status, _, now = server.call("GET", "/api/tape?host=0&format=json&after=0&count=1")
    last = now["last"]
    placed = append_logged(log, block("VadrelFiscalDocument", receipt("Marmalade &amp; toast", 330)))
    append_line(journal, export="VadrelFiscalDocument", device=1, result=0, doc_num=4242, log=[placed])
    status, _, fresh = server.call("GET", "/api/tape?host=0&format=json&after=%d&wait=30000" % last)
    assert status == 200 and fresh["slips"], fresh
    number = fresh["slips"][-1]["slip"]
    status, _, found = server.call("GET", "/api/search?host=0&text=MARMALADE%20%26%20toast")
    assert status == 200 and [s["number"] for s in found["slips"]] == [number], found
    assert "Marmalade &amp; toast" in found["slips"][0]["html"] and found["counting"] is False, found
    status, _, found = server.call("GET", "/api/search?host=0&text=marmalade&before=%d" % number)
    assert status == 200 and found["slips"] == [] and found["next"] == 0 and found["searched"] == number - 1, found
    status, _, found = server.call("GET", "/api/find?host=0&document=4242&format=json")
    assert status == 200 and [s["slip"] for s in found["slips"]] == [number], found
    assert found["slips"][0]["outcome"]["documentNumber"] == 4242, found
    for path, expected in (("/api/find?host=0&document=4243", 404), ("/api/find?host=0", 400),
                           ("/api/search?host=0", 400), ("/api/search?host=0&text=" + "x" * 300, 400),
                           ("/api/find?host=0&document=1&device=x", 400), ("/api/search?host=5&text=a", 404)):
        status, _, answer = server.call("GET", path)
        assert status == expected and answer.get("error"), (path, status, answer)


def main():
    work, command = sys.argv[1], sys.argv[2:]
    # Connections by the hundred, each a file number here.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4096 and soft != hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(4096, hard) if hard != resource.RLIM_INFINITY else 4096, hard))
    windows = None
    if command and command[0].endswith("wine64-run.sh"):
        windows = "wine64"
    elif command and command[0].endswith("wine-run.sh"):
        windows = "wine"
    shutil.rmtree(work, ignore_errors=True)
    till, other = os.path.join(work, "till-a"), os.path.join(work, "till-b")
    os.makedirs(till)
    os.makedirs(other)
    log = os.path.join(till, "VadrelTestingDriver.log")
    append(log, block("VadrelInit", '<Parameters><Parameter Name="PortName" StringValue="COM1"/></Parameters>'))
    append(log, block("VadrelFiscalDocument", receipt("Espresso", 180)))
    with open(os.path.join(till, "VadrelTestingDrv.ini"), "wb") as ini:
        ini.write(b"[Counters Configuration]\r\nLastDocNum1=7\r\nLastReceiptNum1=5\r\nLastShiftNum1=3\r\n"
                  b"LastDocNum2=-1\r\n[Money Counters]\r\nSaledValue1=1500\r\nCashRegValue1=200\r\n")

    server = Server(command, [till, other])
    try:
        happy_paths(server, till, other, windows)
        # Under Wine a Unix link is not a Windows link: the Windows build's own
        # link handling is for Windows, and is not tried here.
        refusals(server, till, other, links=windows is None and hasattr(os, "symlink"))
        limits(server, other)
        follow(server, till)
        giant_slips(server, other)
        waiting(server, till)
        search_and_find(server, till)
        if windows is None:
            # Under Wine the test's processes are no Windows processes to ask about.
            driver_state(server, other)
        moved_directory(server, other, 1)
        if windows is None:
            server.process.send_signal(signal.SIGTERM)
            status = server.process.wait(timeout=WAIT)
            time.sleep(0.2)
            assert status == 0 and b"panel stopped" in server.err, (status, server.err)
    except AssertionError:
        print("server's standard error:\n" + server.err.decode("utf-8", "replace"), file=sys.stderr)
        raise
    finally:
        server.stop()
    every_interface(command, [till, other], windows, work)
    print("serve: every call answered, every bad request refused with the directories unchanged, the limits kept, "
          "the tape followed, a moved directory followed by its path, the browser opened without the token on a "
          "command line, every interface served by the names it is reached at")


if __name__ == "__main__":
    main()
