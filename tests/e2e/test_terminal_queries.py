"""The program on a pseudo-terminal that this test plays the terminal of:
it answers the cursor-position query at start and then stops answering, as a
multiplexer detached and reattached or a slow link does. Such a terminal is
asked once after the first resize and never again in the run, however many
resizes follow, so the run stalls once at most."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import time
import unittest

from zolf_run import BINARY, ScratchTest, framed

QUERY = b"\033[6n"
TIMEOUT = float(os.environ.get("ZOLF_TMUX_TIMEOUT", "30"))


class PtyTerminal:
    """The master side of a pseudo-terminal whose slave is the program's
    controlling terminal and its three standard streams."""

    def __init__(self, test, directory, env):
        self.master, slave = os.openpty()
        self.set_size(80, 25)
        self.output = b""
        self.process = subprocess.Popen(
            [BINARY], cwd=directory, env=env, stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        test.addCleanup(self.close)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)

    def set_size(self, columns, rows):
        """The kernel sends the window-size signal to the foreground group."""
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def read_until(self, predicate, what):
        deadline = time.monotonic() + TIMEOUT
        while not predicate(self.output):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {what}; the terminal got {self.output!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:  # the program has ended and closed its side
                    if not predicate(self.output):
                        raise AssertionError(f"the program ended before {what}; the terminal got {self.output!r}")

    def write(self, data: bytes):
        os.write(self.master, data)


class TerminalThatStopsAnswering(ScratchTest):
    def test_one_unanswered_query_is_the_last(self):
        self.write("in.txt", b"abc\r\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LC_ALL": "C.UTF-8",
               "HOME": str(self.dir)}
        term = PtyTerminal(self, self.dir, env)
        term.read_until(lambda out: QUERY in out, "the query at start")
        term.write(b"\033[1;1R")
        term.read_until(lambda out: b"to load? " in out, "the first prompt")
        term.set_size(70, 25)
        term.read_until(lambda out: out.count(QUERY) == 2, "the query after the first resize")
        # Not answered. A burst of resizes follows, then the answers.
        for columns in (60, 50, 40, 50, 60):
            term.set_size(columns, 25)
        term.write(b"in.txt\r")
        term.read_until(lambda out: b"to save to? " in out, "the second prompt")
        term.write(b"out.txt\r")
        self.assertEqual(term.process.wait(timeout=TIMEOUT), 0)
        self.assertEqual(term.output.count(QUERY), 2, "asked again after a query went unanswered")
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"abc"))


if __name__ == "__main__":
    unittest.main()
