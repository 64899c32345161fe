"""Journal lines as the driver writes them, for tests that play the driver:
each log write placed by offset, length and the hash of its bytes (the
same hash as src/text/block_hash.h, on a little-endian machine)."""
import json
import os

MULTIPLIER = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1


def block_hash(data):
    value = 0x6A09E667F3BCC909 ^ ((len(data) * MULTIPLIER) & MASK)
    for at in range(0, len(data), 8):
        word = int.from_bytes(data[at:at + 8].ljust(8, b"\0"), "little")
        value = ((value ^ word) * MULTIPLIER) & MASK
        value ^= value >> 29
    value ^= value >> 32
    value = (value * MULTIPLIER) & MASK
    value ^= value >> 29
    return value


def append_logged(log_path, data):
    """Appends one write to the log; answers its placement for a journal line."""
    offset = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    with open(log_path, "ab") as log:
        log.write(data)
    return {"offset": offset, "length": len(data), "file": "test", "hash": "%016x" % block_hash(data)}


def append_line(journal_path, **fields):
    with open(journal_path, "ab") as journal:
        journal.write((json.dumps(fields) + "\n").encode("utf-8"))
