"""Follows a host's exchange log with `vadrel-host tape --follow` while the
test writes to it the way a host (and a person) does, and checks that each
slip appears, that a truncated or replaced log starts the tape again, that
the counters panel follows the counters file, and that SIGTERM ends the tape
cleanly.

    tape_follow.py WORK_DIRECTORY CONSOLE [ARGUMENT...]

The console and its arguments may start with an emulator (Wine). Time-outs
are generous: this checks behaviour, not speed.
"""
import os
import signal
import subprocess
import sys
import threading
import time

from journal_lines import append_line, append_logged

RULE = "-" * 65
UTF8 = '<?xml version="1.0" encoding ="utf-8"?>'
WAIT = 60.0


def block(entry_point, request):
    return (entry_point + " " + RULE + "\r\n" + UTF8 + "\r\n" + request + "\r\n\r\n").encode("utf-8")


def receipt(name, value, paid=None):
    paid = value if paid is None else paid
    return ('<FiscalDocument DocType="RECEIPT"><Receipt><Items><Item Name="%s" Value="%d"/></Items>'
            '<Payments><Payment TypeIndex="0" Value="%d"/></Payments></Receipt></FiscalDocument>' % (name, value, paid))


class Output:
    """Everything the console printed so far, read on a thread of its own."""

    def __init__(self, stream, process):
        self.process = process
        self.text = ""
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in iter(stream.readline, b""):
            with self.lock:
                self.text += line.decode("utf-8", errors="replace")

    def now(self):
        with self.lock:
            return self.text

    def wait_for(self, words, after=0):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            text = self.now()
            at = text.find(words, after)
            if at >= 0:
                return at + len(words)
            if self.process.poll() == 77:
                # The emulator's wrapper declined to run the console here.
                print("tape_follow.py: the console was not run (exit 77)", file=sys.stderr)
                sys.exit(77)
            time.sleep(0.05)
        raise AssertionError("no %r in the tape after %.0f s:\n%s" % (words, WAIT, self.now()[after:]))


def append(path, data):
    with open(path, "ab") as log:
        log.write(data)


def main():
    work, command = sys.argv[1], sys.argv[2:]
    host = os.path.join(work, "till-1")
    os.makedirs(host, exist_ok=True)
    log = os.path.join(host, "VadrelTestingDriver.log")
    page = os.path.join(work, "tape.html")
    journal = os.path.join(host, "VadrelTestingJournal.jsonl")
    for path in (log, page, journal, os.path.join(host, "VadrelTestingDrv.ini")):
        if os.path.exists(path):
            os.remove(path)
    append(log, block("VadrelInit", '<Parameters><Parameter Name="PortName" StringValue="COM1"/>'
                                    '<Parameter Name="PortConfiguration" StringValue="Baud=9600"/></Parameters>'))

    console = subprocess.Popen(command + ["tape", "--follow", "--html", page, host],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = Output(console.stdout, console)
    err = Output(console.stderr, console)
    try:
        at = out.wait_for("registration: port COM1, settings Baud=9600")
        at = out.wait_for("no counters file yet", 0)

        # A block written in two halves shows only once it is whole.
        second = block("VadrelFiscalDocument", receipt("Green tea", 300))
        append(log, second[:140])
        time.sleep(1.5)
        assert "Green tea" not in out.now(), "half a block was rendered:\n" + out.now()
        append(log, second[140:])
        at = out.wait_for("Green tea", at)
        at = out.wait_for("TOTAL", at)

        append(log, block("VadrelFiscalDocument", receipt("Bun", 45, 40)))
        at = out.wait_for("REFUSED 301 Goods price is differ than cash paid", at)

        with open(os.path.join(host, "VadrelTestingDrv.ini"), "wb") as ini:
            ini.write(b"[Counters Configuration]\r\nLastDocNum1=1\r\nLastReceiptNum1=1\r\nLastShiftNum1=4\r\n"
                      b"[Money Counters]\r\nSaledValue1=300\r\nCashRegValue1=300\r\n")
        at = out.wait_for("device 1  shift 4 open  document 1  receipt 1  sales 300  cash 300", at)

        # Truncated: the tape starts again at the top.
        open(log, "wb").close()
        at = out.wait_for("the log was truncated: starting again at the top", at)
        append(log, block("VadrelFiscalDocument", receipt("Milk", 80)))
        at = out.wait_for("Milk", at)

        # Replaced by another file: the same.
        fresh = log + ".new"
        with open(fresh, "wb") as replacement:
            replacement.write(block("VadrelFiscalDocument", receipt("Honey", 500)))
        os.replace(fresh, log)
        at = out.wait_for("the log was replaced: starting again at the top of the new file", at)
        at = out.wait_for("Honey", at)

        # With the driver's journal beside the log, each slip says what the
        # host was told, and calls that log nothing have their own lines. Once
        # the journal is there, a block waits for its line.
        append_line(journal, export="VadrelOpenDrawer", device=1, result=0)
        at = out.wait_for("VadrelOpenDrawer  device 1  ok", at)
        placed = append_logged(log, block("VadrelFiscalDocument", receipt("Cocoa", 120)))
        append_line(journal, time="2026-12-18T00:41:02.123456Z", export="VadrelFiscalDocument", device=1,
                    result=202, last_error={"code": 202, "text": "Device not ready"}, log=[placed])
        at = out.wait_for("device 1  2026-12-18 00:41:02.123  FAILED 202 Device not ready", at)
        at = out.wait_for("Cocoa", at)
        append_line(journal, export="VadrelFiscalDocument", device=1, result=303,
                    load_failure={"reason": "Unexpected end of input", "size": 9, "request": "<Receipt"})
        at = out.wait_for("FAILED 303 Invalid XML parameters", at)
        at = out.wait_for("not loaded (9 bytes): Unexpected end of input\n    <Receipt", at)
        append_line(journal, export="VadrelGetStatus", device=1, result=0, count=3,
                    time="2026-12-18T00:41:03.000000Z", last="2026-12-18T00:41:03.200000Z")
        at = out.wait_for("VadrelGetStatus  device 1  2026-12-18 00:41:03.000  ok  (3 calls", at)

        # The page follows too, newest first.
        deadline = time.time() + WAIT
        html = ""
        while time.time() < deadline:
            with open(page, "rb") as shown:
                html = shown.read().decode("utf-8")
            if "Honey" in html:
                break
            time.sleep(0.1)
        assert "Honey" in html and html.find("Honey") < html.find("Milk") < html.find("Green tea"), html

        if os.name == "posix" and command[0].endswith("vadrel-host"):
            console.send_signal(signal.SIGTERM)
            status = console.wait(timeout=WAIT)
            assert status == 0, "exit status %d after SIGTERM; stderr:\n%s" % (status, err.now())
            out.thread.join(WAIT)
            err.thread.join(WAIT)
            assert "tape stopped" in err.now(), err.now()
    finally:
        if console.poll() is None:
            console.kill()
            console.wait()
    print("tape --follow: every slip appeared; truncation, replacement, counters and SIGTERM handled")


if __name__ == "__main__":
    main()
