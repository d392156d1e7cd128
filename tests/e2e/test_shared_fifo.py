"""Saving to a FIFO that another writer holds open too, as a shared log FIFO
is: the close waits only until the reader has taken the program's own bytes,
and what the other writer adds behind them neither holds the close nor
changes its verdict. Through the real binary.
"""

import fcntl
import os
import signal
import subprocess
import termios
import time
import unittest
from pathlib import Path

from zolf_run import ScratchTest, descriptors, dialogue, framed, report, waiting_in_poll

DEADLINE = 20
COPY = framed(b"one line of the copy", b"and a second")
OTHERS = b"a line of another writer\n"


def bytes_in(fd):
    """How many bytes wait in the pipe of fd."""
    return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), "little")


def sleeps(pid):
    """How many times the process has gone to sleep so far."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            return int(line.split()[1])
    raise AssertionError("no count of sleeps for the process")


def wait_for(predicate, what):
    deadline = time.monotonic() + DEADLINE
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.01)


class SharedOutputFifo(ScratchTest):
    def start_close(self):
        """Starts a save to out.fifo, whose reader and second writer are this
        test, and waits until the close waits for the copy to be taken; gives
        the process, the reading end and the other writer's end."""
        self.write("in.txt", b"one line of the copy\r\nand a second\r\n")
        os.mkfifo(self.dir / "out.fifo")
        reader = os.open(self.dir / "out.fifo", os.O_RDONLY | os.O_NONBLOCK)
        other = os.open(self.dir / "out.fifo", os.O_WRONLY)
        self.addCleanup(os.close, other)
        proc = self.start(b"in.txt\rout.fifo\r")
        wait_for(lambda: bytes_in(reader) == len(COPY) and waiting_in_poll(proc.pid, list(descriptors(proc.pid))),
                 "the close to wait with the copy in the FIFO")
        return proc, reader, other

    @staticmethod
    def add_others(proc, other):
        """The other writer writes behind the copy; gives back once the
        program has looked at the FIFO since (it has gone to sleep again)."""
        os.write(other, OTHERS)
        before = sleeps(proc.pid)
        wait_for(lambda: sleeps(proc.pid) > before, "the program to look at the FIFO again")

    def finish(self, proc):
        """Waits for the program to end by itself; a close still held after
        the deadline is broken, so that the test tells what it saw."""
        try:
            proc.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=DEADLINE)
        return proc.returncode, out, err

    def test_the_other_writer_neither_holds_the_close_nor_changes_its_verdict(self):
        # (what, what the reader does after the other writer has written,
        # return code, what standard output holds after the dialogue)
        def take_copy(reader):
            self.assertEqual(os.read(reader, len(COPY)), COPY)

        def take_copy_and_go(reader):
            take_copy(reader)
            os.close(reader)

        cases = [
            ("the reader takes the copy and stays", take_copy, 0, b""),
            ("the reader takes the copy and goes", take_copy_and_go, 0, b""),
            ("the reader goes without taking the copy", os.close, 255,
             report("Device I/O error", "0248")),
        ]
        for what, then, code, after in cases:
            with self.fresh_case(what):
                proc, reader, other = self.start_close()
                if then is take_copy:
                    self.addCleanup(os.close, reader)
                self.add_others(proc, other)
                then(reader)
                got_code, out, err = self.finish(proc)
                self.assertEqual(out, dialogue(b"in.txt", b"out.fifo") + after)
                self.assertEqual(got_code, code)
                self.assertEqual(err, b"")


if __name__ == "__main__":
    unittest.main()
