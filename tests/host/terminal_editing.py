"""Edits long lines, walks and searches the history and completes words at
vadrel-host's prompt on a pseudo-terminal, and checks what a person would see:
the console's output goes through a terminal emulator (pyte) and the test
reads the screen. The fault it looks for is a line wider than the terminal
leaving copies of itself on the screen.

    terminal_editing.py CONSOLE

Exits 77 (skipped) where pyte is not installed.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

try:
    import pyte
except ImportError:
    # A Python of its own on the machine does not see Debian's python3-pyte.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import pyte
    except ImportError:
        print("pyte is not installed (Debian package python3-pyte): skipped")
        sys.exit(77)

PROMPT = "vadrel> "
ROWS = 24


def set_size(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, columns, 0, 0))


class Console:
    """vadrel-host on a pseudo-terminal of `columns` columns, seen through pyte."""

    def __init__(self, console, home, directory, columns):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(directory)
            os.environ["HOME"] = home
            set_size(0, columns)
            os.execv(console, [console])
        self.screen = pyte.Screen(columns, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.output = b""

    def type(self, keys):
        os.write(self.fd, keys)

    def rows(self):
        return [row.rstrip() for row in self.screen.display]

    def wait(self, condition, what, seconds=30.0):
        """Reads output until condition() holds."""
        deadline = time.time() + seconds
        while not condition():
            left = deadline - time.time()
            ready, _, _ = select.select([self.fd], [], [], max(left, 0))
            chunk = b""
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    pass
            if not chunk:
                raise AssertionError("%s did not appear; the screen:\n%s" % (what, "\n".join(self.rows())))
            self.output += chunk
            self.stream.feed(chunk)

    def wait_text(self, text):
        self.wait(lambda: any(text in row for row in self.rows()), repr(text))

    def resize(self, columns):
        self.screen.resize(ROWS, columns)
        set_size(self.fd, columns)

    def expect_line_mode(self):
        """The line mode and echo the terminal had at the start are back."""
        local = termios.tcgetattr(self.fd)[3]
        if local & (termios.ICANON | termios.ECHO) != termios.ICANON | termios.ECHO:
            raise AssertionError("the terminal was left without line mode or echo")

    def finish(self):
        self.type(b"\x04")
        self.wait(lambda: b"<stdin>:" in self.output and self.output.endswith(b"\n"), "the summary")
        _, status = os.waitpid(self.pid, 0)
        self.expect_line_mode()
        return os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1


def wrapped(text, columns):
    rows = [text[i:i + columns] for i in range(0, len(text), columns)] or [""]
    return [row.rstrip() for row in rows]


def expect_one_copy(console, start, line, cursor, what):
    """From row `start` the screen holds the prompt and the line once, wrapped,
    nothing below it, and the cursor on the character at `cursor`."""
    columns = console.screen.columns
    expected = wrapped(PROMPT + line, columns)
    if len(PROMPT + line) % columns == 0 and cursor == len(line):
        expected.append("")

    def drawn():
        rows = console.rows()
        at = len(PROMPT) + cursor
        return (rows[start:start + len(expected)] == expected
                and all(row == "" for row in rows[start + len(expected):])
                and console.screen.cursor.y == start + at // columns
                and console.screen.cursor.x == at % columns)

    console.wait(drawn, what)


def prompt_row(console):
    """The row of a fresh, empty prompt."""
    console.wait(lambda: console.rows()[console.screen.cursor.y] == PROMPT.rstrip()
                 and console.screen.cursor.x == len(PROMPT), "an empty prompt")
    return console.screen.cursor.y


def long_lines(console):
    """A 200-character line typed and edited at 40 columns."""
    start = prompt_row(console)
    above = console.rows()[:start]
    filler = "".join(chr(ord("a") + i % 26) for i in range(200))
    line = "protocol # " + filler[:189]
    assert len(line) == 200
    console.type(line.encode())
    expect_one_copy(console, start, line, len(line), "the 200-character line typed")
    # Sixty characters back, in the middle of the third row, an insertion.
    console.type(b"\x1b[D" * 60 + b"XYZ")
    line = line[:140] + "XYZ" + line[140:]
    expect_one_copy(console, start, line, 143, "the line with XYZ inserted")
    # Home, a deletion at the start of the text, End, and Backspace.
    console.type(b"\x1b[H\x1b[3~p\x1b[F\x7f\x7f")
    line = line[:-2]
    expect_one_copy(console, start, line, len(line), "the line edited at both ends")
    assert console.rows()[:start] == above, "the output above the prompt changed"
    console.type(b"\r")
    console.wait_text("line 1: protocol")
    console.wait_text("result  1")
    return line


def resize(console):
    """A line of 100 characters, the terminal narrowed to 30 columns, then
    widened to 50 by steps: the line is redrawn once at each width."""
    start = prompt_row(console)
    line = "display # " + "0123456789" * 9
    console.type(line.encode() + b"\x1b[D" * 30)
    expect_one_copy(console, start, line, 70, "the line at 40 columns")
    console.resize(30)
    expect_one_copy(console, start, line, 70, "the line redrawn at 30 columns")
    console.type(b"\x01")
    expect_one_copy(console, start, line, 0, "Home at 30 columns")
    console.resize(50)
    expect_one_copy(console, start, line, 0, "the line redrawn at 50 columns")
    # Ctrl-C drops the line; a resize then redraws the empty prompt, not the
    # line dropped.
    console.type(b"\x03")
    row = prompt_row(console)
    written = len(console.output)
    console.resize(40)
    console.wait(lambda: len(console.output) > written and console.output.endswith(PROMPT.encode()),
                 "the prompt redrawn at 40 columns")
    expect_one_copy(console, row, "", 0, "the empty prompt at 40 columns")


def history_first_run(console, home, long_line):
    for number, line in enumerate(("protocol", "status 7 general"), 2):
        prompt_row(console)
        console.type(line.encode() + b"\r")
        console.wait_text("line %d: %s" % (number, line))
    # Keys typed ahead, before the line's command has run, are kept for the
    # next line: Up twice there recalls the line before last, run again.
    prompt_row(console)
    console.type(b"display\r\x1b[A\x1b[A")
    console.wait_text("line 4: display")
    recalled = PROMPT + "status 7 general"
    console.wait(lambda: console.rows()[console.screen.cursor.y] == recalled
                 and console.screen.cursor.x == len(recalled), "the line before last, recalled")
    console.type(b"\r")
    console.wait_text("line 5: status 7 general")
    code = console.finish()
    with open(os.path.join(home, ".vadrel_history"), "rb") as kept:
        lines = kept.read().decode().splitlines()
    expected = [long_line, "protocol", "status 7 general", "display", "status 7 general"]
    if lines != expected:
        raise AssertionError("history file holds %r, expected %r" % (lines, expected))
    return code


def history_second_run(console):
    """The lines of the first run are there in the second, by Up and by Ctrl-R."""
    start = prompt_row(console)
    console.type(b"\x1b[A")
    expect_one_copy(console, start, "status 7 general", 16, "the newest line of the first run")
    console.type(b"\x1b[A")
    expect_one_copy(console, start, "display", 7, "the line before it")
    console.type(b"\x15\x12disp")
    console.wait_text("(history) 'disp': display")
    console.type(b"\x12")
    console.wait_text("(no line holds) 'disp': display")
    console.type(b"\r")
    console.wait_text("line 1: display")


def completion(console):
    start = prompt_row(console)
    console.type(b"zrep\t")
    expect_one_copy(console, start, "zreport ", 8, "the word completed")
    console.type(b"\x15fiscal 1 rec\t")
    expect_one_copy(console, start, "fiscal 1 receipt-one.xml ", 25, "the file name completed")
    console.type(b"\x15d\t")

    def listed():
        rows, y = console.rows(), console.screen.cursor.y
        return (y >= 2 and rows[y - 2:y + 1] == [PROMPT + "d", "display  done     drawer", PROMPT + "d"]
                and console.screen.cursor.x == len(PROMPT) + 1)

    console.wait(listed, "the candidates listed under the line, and the line again")
    console.type(b"\x03")


def start_pause(console, line_number):
    """Registers device 1 and submits a printout that pauses for a second."""
    prompt_row(console)
    console.type(b"init 1 params.xml\r")
    console.wait_text("line %d: init 1" % line_number)
    console.wait_text("result  0")  # registered, so the printout's pause runs
    prompt_row(console)
    written = len(console.output)
    console.type(b"unfiscal 1 pause.xml\r")

    def submitted():
        drawn = console.output[written:]
        return b"\n" in drawn[drawn.rfind(b"pause.xml"):] if b"pause.xml" in drawn else False

    console.wait(submitted, "the line submitted")


def typed_ahead_end(console):
    """Ctrl-D typed while a command still runs ends the session at the next
    prompt, as it does typed there."""
    start_pause(console, 2)
    return console.finish()


def interrupted(console):
    """Ctrl-C while a command runs ends the console, and the terminal is left
    in its line mode."""
    start_pause(console, 1)
    console.type(b"\x03")
    _, status = os.waitpid(console.pid, 0)
    if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGINT:
        raise AssertionError("Ctrl-C during a command: status %#x, not the end by SIGINT" % status)
    console.expect_line_mode()


def main():
    console_path = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vadrel-terminal-")
    try:
        home = os.path.join(work, "home")
        directory = os.path.join(work, "requests")
        os.mkdir(home)
        os.mkdir(directory)
        for name in ("receipt-one.xml", "report.xml"):
            with open(os.path.join(directory, name), "w") as request:
                request.write("<FiscalDocument DocType=\"XREPORT\"/>\n")
        with open(os.path.join(directory, "params.xml"), "w") as request:
            request.write("<Parameters><Parameter Name=\"PortName\" StringValue=\"COM3\"/>"
                          "<Parameter Name=\"PortConfiguration\" StringValue=\"Baud=600\"/></Parameters>\n")
        with open(os.path.join(directory, "pause.xml"), "w") as request:
            request.write("<UnfiscalDocument><Wait MSecs=\"1000\"/></UnfiscalDocument>\n")

        first = Console(console_path, home, directory, 40)
        long_line = long_lines(first)
        resize(first)
        code = history_first_run(first, home, long_line)
        if code != 0:
            raise AssertionError("first run: exit status %d" % code)

        second = Console(console_path, home, directory, 40)
        history_second_run(second)
        completion(second)
        code = typed_ahead_end(second)
        if code != 0:
            raise AssertionError("second run: exit status %d" % code)

        interrupted(Console(console_path, home, directory, 40))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("long lines, resizing, history and completion as expected")


if __name__ == "__main__":
    main()
