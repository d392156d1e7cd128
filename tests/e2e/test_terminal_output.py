"""A copy drawn on the terminal, through the real binary on a pseudo-terminal
that this test plays the terminal of (its standard streams and its
controlling terminal): one that is slow, taking 1 KB every 5 ms, and one that
takes nothing at all (its reader stopped).

One interrupt signal, or Ctrl+C typed, while the copy to SCRN: or CONS: is
drawn on the slow terminal is a break: "*Break*" and the closing prompt
follow what was drawn, the rest of the copy is not drawn, return code 0. On
the terminal that takes nothing, one of them ends the run (CON, SCRN: and
CONS: alike) with its modes put back, and the closing prompt that nobody
could see waits for no key."""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time
import unittest

from zolf_run import BINARY, ScratchTest, descriptors, waiting_on, waiting_without_bound

TIMEOUT = float(os.environ.get("ZOLF_TMUX_TIMEOUT", "30"))
QUERY = b"\033[6n"
LOAD = b"to load? "
SAVE = b"to save to? "
HIT_ANY_KEY = b"Hit any key to return to system"
BREAK_KEY = b"\x03"
# 700 lines of 67 bytes: about 48 KB, more than a pseudo-terminal holds.
LINES = [(b"line %04d " % n).ljust(67, b"x") for n in range(700)]
NOBODY = 65534  # uid and gid of the user nobody
SLOW_PIECE = 1024
SLOW_PAUSE = 0.005


def blocked_drawing(test, pid, terminal, master=None, names=None):
    """Waits until the program waits to draw: in a write, or in a poll for
    room, on a descriptor of its terminal (one whose name is the terminal's,
    or one of names), at ten looks in a row (a write that goes through is
    gone at once). With master, the terminal's side that is not read, also
    until what it holds for its reader stays the same at those looks, and
    then takes whatever room the kernel still makes on the terminal (it moves
    what it holds along for a while, later on a loaded machine) until none
    has come at ten looks in a row: the program's next bytes find none."""
    if waiting_on(pid, (1,)) is None:
        test.skipTest("the write and poll system call numbers of this machine are not known here")
    names = names or (terminal,)
    deadline, seen, held = time.monotonic() + TIMEOUT, 0, None
    while seen < 10:
        fds = [fd for fd, target in descriptors(pid).items() if target in names and fd != 0]
        now_held = struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0" * 4))[0] if master else None
        seen = seen + 1 if waiting_on(pid, fds) and now_held == held else 0
        held = now_held
        test.assertLess(time.monotonic(), deadline, "the program never waited to draw")
        time.sleep(0.02)
    if master is None:
        return
    filler = os.open(terminal, os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        refused = 0
        while refused < 10:
            try:
                os.write(filler, b"f" * 256)
                refused = 0
            except BlockingIOError:
                refused += 1
            test.assertLess(time.monotonic(), deadline, "the terminal kept making room")
            time.sleep(0.02)
    finally:
        os.close(filler)


class PtyScreen:
    """The master side of a pseudo-terminal of 80 by 25 whose slave is the
    program's three standard streams and its controlling terminal."""

    def __init__(self, test, env, binary=BINARY, closed_to_others=False, streams=None, **kwargs):
        try:
            self.master, slave = os.openpty()
        except OSError as e:
            if os.environ.get("ZOLF_REQUIRE_TERMINAL_TESTS") == "1":
                test.fail(f"no pseudo-terminal: {e}")
            test.skipTest(f"no pseudo-terminal: {e}")
        self.terminal = os.ttyname(slave)
        if closed_to_others:
            os.fchmod(slave, 0o600)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.modes_before = termios.tcgetattr(self.master)
        self.output = b""
        self.process = subprocess.Popen(
            [binary], cwd=test.dir, env=env, stdin=streams[0] if streams else slave,
            stdout=streams[1] if streams else slave, stderr=streams[1] if streams else slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(slave, termios.TIOCSCTTY, 0), **kwargs)
        os.close(slave)
        test.addCleanup(self.close)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)

    def modes(self):
        """The terminal's settings now (the slave's, as the master shows them)."""
        return termios.tcgetattr(self.master)

    def read(self, most=1 << 16, wait=0.0):
        """Reads what the terminal has, at most `most` bytes, waiting up to
        `wait` seconds for it; False once the program's side is closed."""
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return True
        try:
            chunk = os.read(self.master, most)
        except OSError:  # every descriptor of the program's side is closed
            return False
        self.output += chunk
        return bool(chunk)

    def read_until(self, predicate, what, most=1 << 16, pause=0.0):
        """Reads, `most` bytes at a time with `pause` between reads, until
        predicate(output) holds."""
        deadline = time.monotonic() + TIMEOUT
        while not predicate(self.output):
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; the terminal got ...{self.output[-300:]!r}")
            if not self.read(most, wait=0.1 if not pause else 0.0):
                raise AssertionError(f"the program ended before {what}; the terminal got ...{self.output[-300:]!r}")
            if pause:
                time.sleep(pause)

    def answer(self, save: bytes):
        """Answers the cursor query and both prompts, reading at full speed."""
        for asked, reply in ((QUERY, b"\033[1;1R"), (LOAD, b"in.txt\r"), (SAVE, save + b"\r")):
            self.read_until(lambda out, asked=asked: asked in out, repr(asked))
            os.write(self.master, reply)

    def read_to_the_end(self):
        """Reads everything until the program's side is closed."""
        deadline = time.monotonic() + TIMEOUT
        while self.read(wait=0.1):
            if time.monotonic() > deadline:
                raise AssertionError("the program's side of the terminal stayed open")

    def wait(self):
        return self.process.wait(timeout=TIMEOUT)


class DrawnOnTheTerminal(ScratchTest):
    def setUp(self):
        super().setUp()
        self.write("in.txt", b"".join(line + b"\r\n" for line in LINES))

    def screen(self, **kwargs):
        return PtyScreen(self, {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm",
                                "LC_ALL": "C.UTF-8", "HOME": str(self.dir)}, **kwargs)

    @staticmethod
    def interrupt(term, by):
        if by == "signal":
            term.process.send_signal(signal.SIGINT)
        else:
            os.write(term.master, BREAK_KEY)

    def test_a_break_while_the_copy_is_drawn_on_a_slow_terminal(self):
        # The break is sent once the terminal has read the first lines of
        # the copy, while the rest is still to be drawn.
        for save in (b"scrn:", b"cons:"):
            for by in ("signal", "key"):
                with self.fresh_case(save=save, by=by):
                    term = self.screen()
                    term.answer(save)
                    term.read_until(lambda out: LINES[1] in out, "the first lines of the copy", SLOW_PIECE,
                                    SLOW_PAUSE)
                    self.interrupt(term, by)
                    term.read_until(lambda out: HIT_ANY_KEY in out, "the closing prompt", SLOW_PIECE, SLOW_PAUSE)
                    os.write(term.master, b"q")
                    term.read_to_the_end()
                    self.assertEqual(term.wait(), 0)
                    drawn = term.output[term.output.index(SAVE):]
                    self.assertIn(b"*Break*", drawn)
                    self.assertLess(drawn.index(b"*Break*"), drawn.index(HIT_ANY_KEY))
                    self.assertNotIn(LINES[-1], drawn)
                    self.assertEqual(term.modes(), term.modes_before)

    def test_a_pause_during_the_copy_shows_every_line_drawn_before_it(self):
        # Printer echo on, the copy to SCRN: read slowly, then Ctrl+S: once
        # the run holds in its pause, the terminal has been sent every line
        # the printer got, not a batch behind it.
        printer = self.dir / "printer.out"
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LC_ALL": "C.UTF-8",
               "HOME": str(self.dir), "ZOLF_LPT1": str(printer)}
        term = PtyScreen(self, env)
        for asked, reply in ((QUERY, b"\033[1;1R"), (LOAD, b"\x10in.txt\r"), (SAVE, b"scrn:\r")):
            term.read_until(lambda out, asked=asked: asked in out, repr(asked))
            os.write(term.master, reply)
        term.read_until(lambda out: LINES[1] in out, "the first lines of the copy", SLOW_PIECE, SLOW_PAUSE)
        os.write(term.master, b"\x13")  # Ctrl+S

        def paused_with_everything_read():
            term.read(most=SLOW_PIECE)
            held = struct.unpack("i", fcntl.ioctl(term.master, termios.FIONREAD, b"\0" * 4))[0]
            # Waiting for a key (on standard input), not for room to write.
            return held == 0 and waiting_without_bound(term.process.pid, (0,)) and term.process.poll() is None

        if waiting_without_bound(term.process.pid) is None:
            self.skipTest("the read and poll system call numbers of this machine are not known here")
        deadline = time.monotonic() + TIMEOUT
        while not paused_with_everything_read():
            self.assertLess(time.monotonic(), deadline, "the run never held in its pause")
            time.sleep(SLOW_PAUSE)
        echoed = [line for line in printer.read_bytes().split(b"\r\n") if line.startswith(b"line ")]
        self.assertLess(len(echoed), len(LINES), "paused during the copy")
        # What the program wrote before it began to wait may still be on its
        # way to this side of the pseudo-terminal (the kernel hands it over a
        # moment later, so it can be missing from FIONREAD): read until the
        # last line echoed has come, which times out if it was never sent.
        term.read_until(lambda out: echoed[-1] in out[out.index(SAVE):],
                        f"{echoed[-1][:9]!r}, echoed, on the terminal")
        shown = term.output[term.output.index(SAVE):]
        self.assertFalse(LINES[len(echoed)] in shown, "and the line after it is not")
        os.write(term.master, b"q")  # ends the pause
        term.read_to_the_end()
        self.assertEqual(term.wait(), 0)
        self.assertIn(LINES[-1], term.output)
        self.assertEqual(term.modes(), term.modes_before)

    def test_one_break_ends_the_run_on_a_terminal_that_takes_nothing(self):
        # The terminal stops reading once the answers are given: the copy
        # fills it and the program waits to draw. One break ends the run;
        # the closing prompt, which the terminal never showed, waits for no
        # key, and the terminal's modes are put back.
        for save in (b"CON", b"scrn:", b"cons:"):
            for by in ("signal", "key"):
                with self.fresh_case(save=save, by=by):
                    term = self.screen()
                    term.answer(save)
                    blocked_drawing(self, term.process.pid, term.terminal, term.master)
                    self.interrupt(term, by)
                    self.assertEqual(term.wait(), 0)
                    self.assertEqual(term.modes(), term.modes_before)

    def test_one_break_ends_a_copy_to_con_with_both_streams_redirected(self):
        # The answers come from a file and standard output is a log: CON is
        # the controlling terminal, opened by the program, and it takes
        # nothing. One break ends the run: "*Break*" in the log, return
        # code 0, the modes as they were.
        for by in ("signal", "key"):
            with self.fresh_case(by=by):
                self.write("answers", b"in.txt\rCON\r")
                with open(self.dir / "answers", "rb") as answers, open(self.dir / "out.log", "wb") as log:
                    term = self.screen(streams=(answers, log))
                # CON is opened by the name of the controlling terminal.
                blocked_drawing(self, term.process.pid, term.terminal, term.master, names=("/dev/tty",))
                self.interrupt(term, by)
                self.assertEqual(term.wait(), 0)
                log = (self.dir / "out.log").read_bytes()
                self.assertTrue(log.endswith(SAVE + b"CON\r\n*Break*"), log[-200:])
                self.assertEqual(term.modes(), term.modes_before)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the program as a user its terminal is closed to")
    def test_on_a_terminal_the_program_cannot_open_again(self):
        # The terminal belongs to another user and is closed to the one who
        # runs the program (as after su): it draws through the descriptor it
        # was given, and one break still ends the run where the terminal
        # takes nothing.
        for by in ("signal", "key"):
            with self.fresh_case(by=by):
                self.dir.chmod(0o755)
                (self.dir / "in.txt").chmod(0o644)
                term = self.screen(binary=self.binary_for_others(), closed_to_others=True, user=NOBODY,
                                   group=NOBODY, extra_groups=[])
                term.answer(b"scrn:")
                blocked_drawing(self, term.process.pid, term.terminal, term.master)
                self.interrupt(term, by)
                self.assertEqual(term.wait(), 0)
                self.assertEqual(term.modes(), term.modes_before)


if __name__ == "__main__":
    unittest.main()
