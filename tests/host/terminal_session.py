"""Types at vadrel-host on a pseudo-terminal, the way a person does, and checks
the prompt, the line editing and the answers.

    terminal_session.py CONSOLE
"""
import os
import pty
import select
import shutil
import sys
import tempfile
import time


class Terminal:
    """The console's side of the pseudo-terminal, read up to what is awaited."""

    def __init__(self, fd):
        self.fd = fd
        self.pending = b""

    def write(self, keys):
        os.write(self.fd, keys)

    def expect(self, wanted, seconds=30.0):
        deadline = time.time() + seconds
        while wanted not in self.pending:
            left = deadline - time.time()
            ready, _, _ = select.select([self.fd], [], [], max(left, 0))
            chunk = b""
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    pass
            if not chunk:
                raise AssertionError("no %r in the output:\n%s" % (wanted, self.pending.decode(errors="replace")))
            self.pending += chunk
        self.pending = self.pending[self.pending.index(wanted) + len(wanted):]


def main():
    console = sys.argv[1]
    # The prompt's history goes to a home of the test's own.
    home = tempfile.mkdtemp(prefix="vadrel-session-")
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["HOME"] = home
        os.execv(console, [console])
    prompt = b"vadrel> "
    term = Terminal(fd)
    term.expect(prompt)
    # A typing error mended with the cursor keys: Left, then the missing letter.
    term.write(b"protocl\x1b[Do\r")
    term.expect(b"line 1: protocol\r\n  result  1  highest protocol version supported")
    term.expect(prompt)
    # Ctrl-C drops a line; Home and End move to the ends of the line.
    term.write(b"display now\x03")
    term.expect(b"^C")
    term.write(b"1\x1b[Hexpect \x1b[F # the version\r")
    term.expect(b"ok      line 2: expect 1")
    term.expect(prompt)
    # A malformed line is reported and the session goes on.
    term.write(b"expect event sometimes\r")
    term.expect(b"<stdin>:3: error: 'sometimes' is not an event kind")
    term.expect(prompt)
    # Ctrl-D on an empty line ends the session.
    term.write(b"\x04")
    term.expect(b"<stdin>: 1 call, 1 expectation met, 1 error")
    _, status = os.waitpid(pid, 0)
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1
    shutil.rmtree(home, ignore_errors=True)
    if code != 2:
        raise AssertionError("exit status %d, expected 2 for the malformed line" % code)
    print("terminal session as expected")


if __name__ == "__main__":
    main()
