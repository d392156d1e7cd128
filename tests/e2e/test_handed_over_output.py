"""Standard output as the caller handed it over, through the real binary: a
descriptor is written through itself, or through a new open file description of
the very same pipe or terminal, never through one with more access than it
was given or on another object.

- Standard input and output both the read end of one pipe: nothing of the
  program's goes into the pipe its answers come from, and the answers are
  read as they were sent.
- A terminal handed over for reading only as standard output takes nothing of
  the program's.
- Standard output the master side of a pseudo-terminal: opening it again
  would make a new pseudo-terminal that nobody holds. The copy to SCRN: and
  "*Break*" reach the other side of the terminal handed over.
"""

import os
import select
import signal
import subprocess
import termios
import time
import tty

from test_faults import unread
from zolf_run import BINARY, ScratchTest, framed, wait_in_read_or_write

DEADLINE = 60
BANNER = b"ZOLF.EXE by Quorvindal"


def pty_pair(test):
    """A pseudo-terminal whose slave side is raw, so that it shows the bytes
    written to the master as they were written; both ends close at cleanup."""
    master, slave = os.openpty()
    test.addCleanup(os.close, master)
    test.addCleanup(os.close, slave)
    tty.setraw(slave)
    return master, slave


def read_all(fd, process):
    """What fd delivers until the process has ended and nothing more comes."""
    got = b""
    deadline = time.monotonic() + DEADLINE
    while True:
        ended = process.poll() is not None
        if select.select([fd], [], [], 0.05)[0]:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if chunk:
                got += chunk
                continue
        if ended:
            return got
        if time.monotonic() > deadline:
            raise AssertionError(f"the program did not end; got {got[-200:]!r}")


class ReadOnlyStandardOutput(ScratchTest):
    def test_the_pipe_its_answers_come_from_gets_nothing(self):
        self.write("in.txt", b"one\r\ntwo\r\n")
        answers, into = os.pipe()
        self.addCleanup(lambda: os.close(into) if into >= 0 else None)
        proc = subprocess.Popen([BINARY], stdin=answers, stdout=answers, stderr=subprocess.PIPE, cwd=self.dir,
                                env=self.environment())
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        os.close(answers)
        # The dialogue's lines go nowhere: the descriptor refuses them. The
        # program waits for its first answer with the pipe still empty.
        wait_in_read_or_write(self, proc, fds=(0,))
        self.assertEqual(unread(into), 0)
        os.write(into, b"in.txt\rout.txt\r")
        os.close(into)
        into = -1
        _, err = proc.communicate(timeout=DEADLINE)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(err, b"")
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"one", b"two"))

    def test_a_terminal_handed_over_for_reading_takes_nothing(self):
        self.write("in.txt", b"one\r\n")
        master, slave = pty_pair(self)
        before = termios.tcgetattr(slave)
        read_only = os.open(os.ttyname(slave), os.O_RDONLY | os.O_NOCTTY)
        self.addCleanup(os.close, read_only)
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=read_only, stderr=subprocess.PIPE,
                                cwd=self.dir, env=self.environment({"TERM": "xterm"}), start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.addCleanup(proc.stderr.close)
        proc.stdin.write(b"in.txt\rout.txt\r")
        proc.stdin.close()
        proc.stdin = None
        got = read_all(master, proc)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr.read(), b"")
        self.assertEqual(got, b"")
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"one"))
        self.assertEqual(termios.tcgetattr(slave), before)


class MasterSideAsStandardOutput(ScratchTest):
    """The program's standard output is the master side: what it writes
    there arrives at the slave side, which the test reads."""

    def start(self, master, answers):
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=master, stderr=subprocess.PIPE,
                                cwd=self.dir, env=self.environment({"TERM": "xterm"}), start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.addCleanup(proc.stderr.close)
        if answers is not None:
            proc.stdin.write(answers)
            proc.stdin.close()
            proc.stdin = None
        return proc

    def test_a_copy_to_the_screen_reaches_the_terminal(self):
        self.write("in.txt", b"first line\r\nsecond line\r\n")
        master, slave = pty_pair(self)
        before = termios.tcgetattr(slave)
        proc = self.start(master, b"in.txt\rSCRN:\r")
        got = read_all(slave, proc)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr.read(), b"")
        for text in (BANNER, b"first line", b"second line"):
            self.assertIn(text, got)
        self.assertLess(got.index(b"first line"), got.index(b"second line"))
        self.assertEqual(termios.tcgetattr(slave), before)

    def test_a_break_at_the_prompt_reaches_the_terminal(self):
        master, slave = pty_pair(self)
        before = termios.tcgetattr(slave)
        proc = self.start(master, None)
        wait_in_read_or_write(self, proc, fds=(0,))
        proc.send_signal(signal.SIGINT)
        got = read_all(slave, proc)
        proc.stdin.close()
        proc.stdin = None
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr.read(), b"")
        self.assertIn(BANNER, got)
        self.assertIn(b"*Break*", got)
        self.assertEqual(termios.tcgetattr(slave), before)


if __name__ == "__main__":
    import unittest
    unittest.main()
