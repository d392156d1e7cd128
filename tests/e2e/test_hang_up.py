"""A terminal that goes away ends the run in every wait, as it does at the
prompts, also when the hang-up signal is ignored (trap '' HUP, nohup and
its kind): through the real binary, on a pseudo-terminal whose master side
the test closes while the program waits to open a FIFO to load or to save
to, to read a FIFO, or for a printer command. The run ends by the orderly
exit path and then by the hang-up signal, within the fixture's deadline; nothing
is saved."""

import fcntl
import os
import select
import signal
import subprocess
import termios
import time
import unittest

from terminal_run import LOAD, SAVE
from test_waits import Waits
from zolf_run import BINARY, ScratchTest, descriptors, waiting_in_poll, waiting_to_open, waiting_without_bound

DEADLINE = 20


class HungUpTerminal:
    """The program on a pseudo-terminal that is its controlling terminal and
    its three standard streams, with the hang-up signal ignored or not; the
    test types on the master side and hangs the terminal up by closing it."""

    def __init__(self, test, env, ignore_hang_up):
        self.master, slave = os.openpty()
        self.output = b""

        def child():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if ignore_hang_up:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)

        self.process = subprocess.Popen([BINARY], cwd=test.dir, env=env, stdin=slave, stdout=slave, stderr=slave,
                                        preexec_fn=child)
        os.close(slave)
        test.addCleanup(self.close)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.hang_up()

    def hang_up(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def wait_text(self, text: bytes):
        deadline = time.monotonic() + DEADLINE
        while text not in self.output:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError(f"no {text!r} on the terminal: {self.output!r}")
            if select.select([self.master], [], [], 0.05)[0]:
                self.output += os.read(self.master, 4096)

    def answer(self, load: bytes, save: bytes):
        self.wait_text(LOAD.encode())
        os.write(self.master, load + b"\r")
        self.wait_text(SAVE.encode())
        os.write(self.master, save + b"\r")


class TerminalGoesAway(Waits, ScratchTest):
    def cases(self):
        """(what, setup giving the environment, load answer, save answer, whether
        the program is in the wait, given its process and descriptors)."""
        fifo_fd = lambda fds, name: [fd for fd, on in fds.items() if on == str(self.dir / name)]  # noqa: E731
        return [
            ("at the prompt", lambda: {}, None, None, None),
            ("the open of a FIFO to load", lambda: self.fifo("in.fifo") or {}, b"in.fifo", b"out.txt",
             lambda pid, fds: waiting_to_open(pid)),
            ("the read of a FIFO", lambda: self.fifo("in.fifo") or {}, b"in.fifo", b"out.txt",
             lambda pid, fds: self.writer_on("in.fifo") and waiting_in_poll(pid, fifo_fd(fds, "in.fifo"))),
            ("the open of a FIFO to save to", lambda: (self.one_line(), self.fifo("out.fifo")) and {}, b"in.txt",
             b"out.fifo", lambda pid, fds: waiting_to_open(pid)),
            ("the printer command's end", lambda: (self.one_line(), {"ZOLF_LPT1": self.printer_script()})[1],
             b"in.txt", b"lpt1:",
             lambda pid, fds: waiting_without_bound(pid, [fd for fd, on in fds.items() if not on.startswith("/dev/")])),
        ]

    def writer_on(self, name):
        """Opens the FIFO for writing once the program reads it, and sends a
        line that is no line end yet; true once it is open."""
        if getattr(self, "_writer", None) is None:
            try:
                self._writer = os.open(self.dir / name, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return False
            self.addCleanup(os.close, self._writer)
            os.write(self._writer, b"half a line")
        return True

    def test_every_wait_ends_when_the_terminal_hangs_up(self):
        if waiting_to_open(os.getpid()) is None:
            self.skipTest("the system calls of this machine are not known here")
        for what, setup, load, save, waits in self.cases():
            for ignored in (True, False):
                with self.fresh_case(what, hang_up_ignored=ignored):
                    self._writer = None
                    env = self.environment({"TERM": "xterm", **setup()})
                    term = HungUpTerminal(self, env, ignored)
                    pid = term.process.pid
                    if load is None:
                        term.wait_text(LOAD.encode())
                        wait = lambda: waiting_without_bound(pid)  # noqa: E731
                    else:
                        term.answer(load, save)
                        wait = lambda: waits(pid, descriptors(pid))  # noqa: E731
                    deadline = time.monotonic() + DEADLINE
                    while not wait():
                        self.assertIsNone(term.process.poll(), "the program ended before it waited")
                        self.assertLess(time.monotonic(), deadline, "the program never waited")
                        time.sleep(0.01)
                    term.hang_up()
                    try:
                        code = term.process.wait(timeout=DEADLINE)
                    except subprocess.TimeoutExpired:
                        self.fail(f"the run went on after its terminal hung up, waiting in "
                                  f"{open(f'/proc/{pid}/syscall').read().split()[:1]}")
                    self.assertEqual(code, -signal.SIGHUP)
                    self.assertFalse(self.exists("out.txt"))


if __name__ == "__main__":
    unittest.main()
