"""Writes tests/host/tape/till-journal: a short exchange log and the call
journal the driver would have written beside it (a registration, status
polling, a receipt a scenario rule failed, the same receipt again, a request
that did not load). Run again after changing it; the files are committed."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from journal_lines import append_line, append_logged  # noqa: E402

RULE = "-" * 65
DECLARATION = '<?xml version="1.0" encoding ="utf-8"?>'
RECEIPT = ('<FiscalDocument DocType="RECEIPT"><Receipt><Items><Item Name="Tea" Value="300"/></Items>'
           '<Payments><Payment TypeIndex="0" Value="300"/></Payments></Receipt></FiscalDocument>')


def block(entry_point, text):
    return (entry_point + " " + RULE + "\r\n" + text + "\r\n\r\n").encode("utf-8")


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "till-journal")
    log = os.path.join(here, "VadrelTestingDriver.log")
    journal = os.path.join(here, "VadrelTestingJournal.jsonl")
    for path in (log, journal):
        if os.path.exists(path):
            os.remove(path)
    init = append_logged(log, block("VadrelInit", DECLARATION + '\r\n<Parameters><Parameter Name="PortName" '
                                                                'StringValue="COM1"/></Parameters>'))
    append_line(journal, time="2026-12-18T00:41:00.000100Z", pid=40, thread=1, export="VadrelInit", device=1,
                result=0, duration_us=900, log=[init], fault_read={"set": False})
    append_line(journal, time="2026-12-18T00:41:01.000000Z", pid=40, thread=1, export="VadrelGetStatus", device=1,
                result=0, duration_us=2)
    append_line(journal, time="2026-12-18T00:41:01.100000Z", pid=40, thread=1, export="VadrelGetStatus", device=1,
                result=0, duration_us=2, count=14, last="2026-12-18T00:41:02.400000Z")
    failed = append_logged(log, block("VadrelFiscalDocument", DECLARATION + "\r\n" + RECEIPT) +
                           block("Scenario", "line 1 (fiscal RECEIPT #1): fail 202 Device not ready"))
    append_line(journal, time="2026-12-18T00:41:02.500000Z", pid=40, thread=1, export="VadrelFiscalDocument",
                device=1, result=202, duration_us=40, last_error={"code": 202, "text": "Device not ready"},
                events=[{"kind": 1, "text": "Device not ready"}], log=[failed],
                scenario=[{"line": 1, "count": 1, "fired": True}])
    printed = append_logged(log, block("VadrelFiscalDocument", DECLARATION + "\r\n" + RECEIPT))
    append_line(journal, time="2026-12-18T00:41:03.000000Z", pid=40, thread=1, export="VadrelFiscalDocument",
                device=1, result=0, duration_us=55, doc_num=2, receipt_num=1, log=[printed],
                scenario=[{"line": 1, "count": 2, "fired": False}])
    append_line(journal, time="2026-12-18T00:41:04.000000Z", pid=40, thread=1, export="VadrelFiscalDocument",
                device=1, result=303, duration_us=30,
                last_error={"code": 303, "text": "Invalid XML parameters"},
                load_failure={"reason": "Opening and ending tag mismatch: Item and Items", "size": 52,
                              "request": "<FiscalDocument><Items><Item></Items></FiscalDocument>"})


if __name__ == "__main__":
    main()
