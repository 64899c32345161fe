import json, subprocess, sys, urllib.request
P, T, POS = sys.argv[1], sys.argv[2], sys.argv[3:]  # the panel's address, its token, the POS's sale
def call(method, path, body=None):
    request = urllib.request.Request(P + path, json.dumps(body).encode() if body else None, method=method,
                                     headers={"X-Vadrel-Token": T, "Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(request, timeout=40))
call("PUT", "/api/hosts/0/scenario", {"text": "fiscal RECEIPT #1: fail 202 Device not ready\n", "force": True})
seen = call("GET", "/api/tape?host=0&format=json&after=0&count=1")["last"]
subprocess.run(POS, check=True)  # ring up a sale; the POS tries a failed receipt once more
receipts = []
while len(receipts) < 2:  # each call waits on the server, up to 10 s, for what comes next
    slips = call("GET", f"/api/tape?host=0&format=json&after={seen}&wait=10000")["slips"]
    assert slips, "nothing printed within 10 s"
    seen = slips[-1]["slip"]
    receipts += [s["outcome"] for s in slips if s["entryPoint"] == "VadrelFiscalDocument"]
assert receipts[0]["result"] == 202 and receipts[0]["text"] == "Device not ready", receipts[0]
assert receipts[1]["result"] == 0 and receipts[1]["receiptNumber"] > 0, receipts[1]
