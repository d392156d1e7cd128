"""A break heard on every kind of redirected standard output, through the
real binary: a copy to SCRN: or CONS: that waits for a slow pipe takes the
break at the next statement and "*Break*" still reaches the reader; a reader
that takes nothing more makes the run end by the interrupt signal (130 in a
shell), never like a delivered copy; and on every kind of standard output
"*Break*" lands after what was written before it.
"""

import fcntl
import os
import signal
import socket
import subprocess
import termios
import threading
import time
import unittest

from scratch_mounts import attach_loop_device
from tmux_pane import REQUIRE_TERMINAL
from zolf_run import BINARY, ScratchTest, waiting_on

DEADLINE = 20
PAGE = 4096  # the size of a pipe of one page
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
PIECE = 1024  # what the slow reader takes at a time
PAUSE = 0.005  # and how long it waits between
SEEN_BEFORE_BREAK = 8 * PIECE  # what it has read of the copy when the break is sent
FIRST_QUESTION = b"\r\nZOLF.EXE by Quorvindal\r\n\r\nPlease enter the name of the file to load? "
BREAK = b"*Break*"

# 700 lines of 67 bytes, each ended by CR LF.
LINES = b"".join(b"line %03d %s\r\n" % (i, b"x" * 56) for i in range(700))


class SlowReader:
    """Reads the pipe of fd in a thread, a piece at a time with a pause
    between, until stop() or the end of the pipe; notes when it has read
    SEEN_BEFORE_BREAK bytes."""

    def __init__(self, fd):
        self.fd = fd
        self.got = bytearray()
        self.seen = threading.Event()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while not self._stop.is_set():
            chunk = os.read(self.fd, PIECE)
            if not chunk:
                return
            self.got += chunk
            if len(self.got) >= SEEN_BEFORE_BREAK:
                self.seen.set()
            time.sleep(PAUSE)

    def stop(self):
        """Stops reading (after the read under way) and waits for it."""
        self._stop.set()
        self._thread.join(DEADLINE)

    def rest(self):
        """What is left in the pipe once the reader has stopped."""
        os.set_blocking(self.fd, False)
        try:
            while chunk := os.read(self.fd, 65536):
                self.got += chunk
        except BlockingIOError:
            pass
        return bytes(self.got)


def fill(fd):
    """Fills the pipe written through fd to its last byte."""
    os.set_blocking(fd, False)
    try:
        while True:
            os.write(fd, b"F")
    except BlockingIOError:
        pass


def controlled_by_stdin():
    """In the child: a session of its own whose controlling terminal is the
    pseudo-terminal of its standard input."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class SlowStandardOutput(ScratchTest):
    """Standard output a pipe of one page that the test reads at 1 KB every
    5 ms, while the copy goes to SCRN: or CONS:."""

    SAVES = (b"SCRN:", b"CONS:")

    def setUp(self):
        super().setUp()
        self.write("in.txt", LINES)

    def whole(self, save):
        """Standard output of the run that nothing interrupts."""
        run = self.zolf(b"in.txt\r" + save + b"\r")
        self.assertEqual(run.code, 0)
        return run.stdout

    def spawn(self, save, stdin_terminal=False):
        """Starts the copy to save with standard output a pipe of one page;
        gives the process, the reading end and a second writing end."""
        out, into = os.pipe()
        fcntl.fcntl(into, F_SETPIPE_SZ, PAGE)
        spare = os.dup(into)
        self.addCleanup(os.close, out)
        self.addCleanup(os.close, spare)
        if stdin_terminal:
            master, slave = os.openpty()
            self.addCleanup(os.close, master)
            before = termios.tcgetattr(master)
            proc = subprocess.Popen([BINARY], stdin=slave, stdout=into, stderr=subprocess.PIPE, cwd=self.dir,
                                    env=self.environment({"TERM": "dumb"}), preexec_fn=controlled_by_stdin)
            os.close(slave)
        else:
            proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=into, stderr=subprocess.PIPE,
                                    cwd=self.dir, env=self.environment())
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        os.close(into)
        answers = b"in.txt\r" + save + b"\r"
        if stdin_terminal:
            self.wait_raw(master, proc)
            os.write(master, answers)
            self.terminal = (master, before)
        else:
            proc.stdin.write(answers)
            proc.stdin.close()
            proc.stdin = None
        return proc, out, spare

    @staticmethod
    def wait_raw(master, proc):
        """Waits until the program reads its terminal in raw mode."""
        deadline = time.monotonic() + DEADLINE
        while termios.tcgetattr(master)[3] & termios.ICANON:
            if proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the terminal was never made raw")
            time.sleep(0.01)

    def wait_blocked_writing(self, proc):
        """Waits until the program waits to write standard output, at ten
        looks in a row (a write that goes through is gone at once)."""
        if waiting_on(proc.pid, (1,)) is None:
            self.skipTest("the read and write system call numbers of this machine are not known here")
        deadline, seen = time.monotonic() + DEADLINE, 0
        while seen < 10:
            seen = seen + 1 if waiting_on(proc.pid, (1,)) else 0
            self.assertIsNone(proc.poll(), "the program ended before it waited")
            self.assertLess(time.monotonic(), deadline, "the program never waited to write")
            time.sleep(0.02)

    def test_the_break_reaches_a_reader_that_is_slow(self):
        for save in self.SAVES:
            with self.fresh_case(save=save):
                whole = self.whole(save)
                proc, out, _ = self.spawn(save)
                reader = SlowReader(out)
                self.assertTrue(reader.seen.wait(DEADLINE), "the copy never came")
                proc.send_signal(signal.SIGINT)
                _, err = proc.communicate(timeout=DEADLINE)
                reader.stop()
                got = reader.rest()
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(err, b"")
                self.assertTrue(got.endswith(BREAK), got[-80:])
                copied = got[:-len(BREAK)]
                self.assertTrue(whole.startswith(copied), copied[-80:])
                # The rest of the copy is not written.
                self.assertGreater(len(whole), len(copied) + PAGE)

    def test_a_break_that_cannot_reach_the_reader_ends_by_the_signal(self):
        # The reader stops and the pipe is full to its last byte: "*Break*"
        # cannot go, and the run must not look like a delivered copy. A
        # terminal the keys came from is given back as it was.
        for save in self.SAVES:
            for stdin_terminal in (False, True):
                with self.fresh_case(save=save, stdin_terminal=stdin_terminal):
                    whole = self.whole(save)
                    proc, out, spare = self.spawn(save, stdin_terminal)
                    reader = SlowReader(out)
                    self.assertTrue(reader.seen.wait(DEADLINE), "the copy never came")
                    reader.stop()
                    self.wait_blocked_writing(proc)
                    fill(spare)
                    proc.send_signal(signal.SIGINT)
                    _, err = proc.communicate(timeout=DEADLINE)
                    self.assertEqual(proc.returncode, -signal.SIGINT)
                    self.assertEqual(err, b"")
                    got = reader.rest()
                    self.assertNotIn(BREAK, got)
                    copied = got.rstrip(b"F")
                    self.assertTrue(whole.startswith(copied), copied[-80:])
                    if stdin_terminal:
                        master, before = self.terminal
                        self.assertEqual(termios.tcgetattr(master), before)


class KindsOfStandardOutput(ScratchTest):
    """The break at the first question, with standard output each kind that
    a caller may give: "*Break*" follows what was written, in a file at the
    position reached, in a device as far as it keeps what it takes."""

    BEFORE = b"before\n"  # written to standard output ahead of the program

    def run_to_break(self, stdout, env=None):
        """Starts the program on stdout (a descriptor, closed here), waits
        until it asks the first question, breaks it, and gives its return
        code and standard error."""
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE,
                                cwd=self.dir, env=self.environment(env))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        os.close(stdout)
        if waiting_on(proc.pid, (0,)) is None:
            self.skipTest("the read and write system call numbers of this machine are not known here")
        deadline = time.monotonic() + DEADLINE
        while not waiting_on(proc.pid, (0,)):
            self.assertIsNone(proc.poll(), "the program ended before its first question")
            self.assertLess(time.monotonic(), deadline, "the program never asked")
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        # Standard input stays open until the end: its end of file would be
        # an answer of its own.
        proc.wait(DEADLINE)
        err = proc.stderr.read()
        proc.stdin.close()
        proc.stderr.close()
        return proc.returncode, err

    @staticmethod
    def drain(fd):
        got = b""
        while chunk := os.read(fd, 65536):
            got += chunk
        return got

    def regular_file(self):
        path = self.dir / "stdout.txt"
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, self.BEFORE)
        return fd, lambda: path.read_bytes(), self.BEFORE

    def appended_file(self):
        path = self.write("stdout.txt", self.BEFORE)
        fd = os.open(path, os.O_WRONLY | os.O_APPEND)
        return fd, lambda: path.read_bytes(), self.BEFORE

    def block_device(self):
        if os.geteuid() != 0:
            self.skipTest("a loop device needs root")
        image = self.dir / "disk.img"
        with open(image, "wb") as f:
            f.truncate(16 * PAGE)
        # Detached by the kernel once the last descriptor on it is closed,
        # also when the test is killed.
        try:
            device, holder = attach_loop_device(image)
        except OSError as e:
            self.skipTest(f"no loop device: {e}")
        self.addCleanup(os.close, holder)
        fd = os.open(device, os.O_WRONLY)
        os.write(fd, self.BEFORE)

        def content():
            with open(device, "rb") as f:
                return f.read(PAGE).rstrip(b"\0")
        return fd, content, self.BEFORE

    def character_device(self):
        # /dev/null keeps nothing: only the end of the run can be seen.
        return os.open("/dev/null", os.O_WRONLY), None, b""

    def pipe(self):
        out, into = os.pipe()
        self.addCleanup(os.close, out)
        os.write(into, self.BEFORE)
        return into, lambda: self.drain(out), self.BEFORE

    def fifo(self):
        path = self.dir / "stdout.fifo"
        os.mkfifo(path)
        out = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, out)
        into = os.open(path, os.O_WRONLY)
        os.write(into, self.BEFORE)

        def content():
            os.set_blocking(out, True)
            return self.drain(out)
        return into, content, self.BEFORE

    def socket(self):
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        theirs.sendall(self.BEFORE)
        fd = os.dup(theirs.fileno())
        theirs.close()
        return fd, lambda: self.drain(ours.fileno()), self.BEFORE

    def test_break_lands_after_what_was_written(self):
        cases = [
            ("a regular file", self.regular_file),
            ("a file open for appending", self.appended_file),
            ("a block device", self.block_device),
            ("a character device", self.character_device),
            ("a pipe", self.pipe),
            ("a FIFO", self.fifo),
            ("a socket", self.socket),
        ]
        for what, make in cases:
            with self.fresh_case(what):
                stdout, content, before = make()
                code, err = self.run_to_break(stdout)
                self.assertEqual(code, 0)
                self.assertEqual(err, b"")
                if content:
                    self.assertEqual(content(), before + FIRST_QUESTION + BREAK)

    def test_break_on_a_pseudo_terminal(self):
        # Standard output a terminal: the screen shows "*Break*" after the
        # first question.
        try:
            master, slave = os.openpty()
        except OSError as e:
            if REQUIRE_TERMINAL:
                self.fail(f"no pseudo-terminal ({e}), and ZOLF_REQUIRE_TERMINAL_TESTS=1 asks for every terminal test")
            raise unittest.SkipTest(f"no pseudo-terminal: {e}")
        self.addCleanup(os.close, master)
        got = bytearray()
        reading = threading.Thread(target=lambda: self.read_terminal(master, got), daemon=True)
        reading.start()
        code, err = self.run_to_break(slave, env={"TERM": "dumb"})
        reading.join(DEADLINE)
        self.assertEqual(code, 0)
        self.assertEqual(err, b"")
        shown = bytes(got)
        self.assertIn(b"to load? ", shown)
        self.assertIn(BREAK, shown[shown.index(b"to load? "):])

    @staticmethod
    def read_terminal(master, got):
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # every slave is closed: the program has ended
                return
            if not chunk:
                return
            got += chunk


if __name__ == "__main__":
    unittest.main()
