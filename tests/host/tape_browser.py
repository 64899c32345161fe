"""Loads the tape's HTML page in headless Chromium, as a person would see it:
the DOM must hold the slips' contents, and a screenshot must show them.

    tape_browser.py CHROMIUM WORK_DIRECTORY CONSOLE [ARGUMENT...]

CONSOLE and its arguments write the page: `... tape --html PAGE DIR`, with
PAGE given as the word PAGE.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def chromium(binary, profile, *arguments):
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to start as root with its sandbox
    run = subprocess.run([binary] + flags + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=300)
    return run.stdout.decode("utf-8", errors="replace"), run


def png_pixels(path):
    """The rows of an 8-bit RGB or RGBA PNG, as bytes of pixels."""
    with open(path, "rb") as image:
        data = image.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks = 8, []
    width = height = channels = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "unexpected PNG kind %d/%d" % (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def main():
    binary, work, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    if shutil.which(binary) is None and not os.path.exists(binary):
        print("tape_browser.py: no %s here; install it with scripts/install-deps.sh" % binary, file=sys.stderr)
        sys.exit(77)
    os.makedirs(work, exist_ok=True)
    page = os.path.join(work, "tape.html")
    shot = os.path.join(work, "tape.png")
    for path in (page, shot):
        if os.path.exists(path):
            os.remove(path)
    written = subprocess.run([page if word == "PAGE" else word for word in command], timeout=1800)
    assert written.returncode == 0, "the console failed writing the page: %d" % written.returncode
    url = "file://" + os.path.abspath(page)

    with tempfile.TemporaryDirectory() as profile:
        dom, run = chromium(binary, profile, "--dump-dom", url)
    expected = ["Green tea", "TOTAL", "REFUSED 301 Goods price is differ than cash paid",
                "\u0427\u0430\u0439 \u0437\u0435\u043b\u0451\u043d\u044b\u0439",  # the Windows-1251 item, as UTF-8
                "Z REPORT: SHIFT CLOSED", "device 1"]
    for words in expected:
        assert words in dom, "the DOM lacks %r:\n%s\n%s" % (words, dom[:3000], run.stderr.decode(errors="replace"))

    with tempfile.TemporaryDirectory() as profile:
        _, run = chromium(binary, profile, "--screenshot=" + shot, "--window-size=900,1200", url)
    assert os.path.exists(shot), "no screenshot: " + run.stderr.decode(errors="replace")
    width, height, channels, rows = png_pixels(shot)
    colours, dark = set(), 0
    for row in rows[::4]:
        for x in range(0, width * channels, channels * 4):
            pixel = row[x:x + 3]
            colours.add(pixel)
            dark += sum(pixel) < 200
    assert len(colours) > 20 and dark > 100, "the screenshot looks blank: %d colours, %d dark pixels" % (
        len(colours), dark)
    print("tape page in Chromium: DOM holds the slips; screenshot %dx%d with %d colours" % (width, height, len(colours)))


if __name__ == "__main__":
    main()
