"""No way to get stuck: every wait and every endless input ends on the break
or on the first termination signal, through the real binary.

Without a terminal the interrupt signal is the break; at a terminal (tmux)
Ctrl+C is. The inputs that never end (a load file that is /dev/zero or a
sparse file of 100 GB, standard input that never holds a CR) and the waits
(a FIFO with no other side, a serial port with no data, a printer command
that does not read and does not end) each end within the generous deadline
of the fixture, by the exit path of the break (return code 0, "*Break*") or of
the signal (ended by it), with the terminal settings and a pseudo-terminal
port's settings as they were.
"""

import fcntl
import os
import select
import signal
import subprocess
import termios
import time
import unittest
from pathlib import Path

from strace_run import STRACE, StraceTest
from terminal_run import LOAD, SAVE, PtyTerminal, TmuxTest, descendants, wait_for
from test_devices import PseudoTerminalPort
from test_terminal_output import blocked_drawing
from zolf_run import (BINARY, ScratchTest, descriptors, dialogue, framed, waiting_in_poll, waiting_on,
                      waiting_to_open, waiting_without_bound)

DEADLINE = 20
PAGE = 4096  # the size of a pipe of one page
FILLER = b"f"
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
HIT = "Hit any key to return to system"
SPARSE_SIZE = 100 << 30

# A printer command that never reads its input and does not end by itself;
# it notes its process id so that the test can end it.
NEVER_ENDING_PRINTER = "#!/bin/sh\necho $$ > printer.pid\nexec sleep 1000\n"

# Signals whose default would end the process without a word: each is taken
# as a termination request.
ENDING_SIGNALS = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
                  signal.SIGXCPU, signal.SIGPWR]


class Waits:
    """Fixtures of the waits and endless inputs, in the scratch directory."""

    def exists(self, name):
        return (self.dir / name).exists()

    def file(self, name):
        return (self.dir / name).read_bytes()

    def zero_link(self):
        os.symlink("/dev/zero", self.dir / "zero")

    def sparse_file(self):
        with open(self.dir / "big", "wb") as f:
            f.truncate(SPARSE_SIZE)

    def fifo(self, name):
        os.mkfifo(self.dir / name)

    def one_line(self):
        self.write("in.txt", b"one\r\n")

    def idle_reader(self, name, size=None):
        """A FIFO to save to whose reader (this test) holds it open and never
        reads; of one page when size is given."""
        self.fifo(name)
        reader = os.open(self.dir / name, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        if size:
            fcntl.fcntl(reader, F_SETPIPE_SZ, size)
        return reader

    def printer_script(self):
        script = self.write("printer.sh", NEVER_ENDING_PRINTER.encode())
        script.chmod(0o755)
        # Registered before the scratch directory of this run can go, and
        # bound to it: a later subtest has a directory of its own.
        pid_file = self.dir / "printer.pid"
        self.addCleanup(self.end_printer, pid_file)
        return "|" + str(script)

    @staticmethod
    def end_printer(pid_file):
        try:
            os.kill(int(pid_file.read_text()), signal.SIGKILL)
        except (OSError, ValueError):
            pass

    def printer_alive(self):
        pid_file = self.dir / "printer.pid"
        wait_for(lambda: pid_file.exists() and pid_file.read_text().strip(), "the printer command to start")
        try:
            os.kill(int(pid_file.read_text()), 0)
        except ProcessLookupError:
            return False
        state = Path(f"/proc/{int(pid_file.read_text())}/stat").read_text().rsplit(")", 1)[1].split()[0]
        return state != "Z"


class WithoutATerminal(Waits, ScratchTest):
    def spawn(self, stdin, answers=None, env=None):
        proc = subprocess.Popen([BINARY], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.dir, env=self.environment(env))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        if answers is not None:
            proc.stdin.write(answers)
            proc.stdin.flush()
        return proc

    def endless_x(self):
        """A pipe that delivers x and LF for ever, never a CR."""
        writer = subprocess.Popen(["yes", "x"], stdout=subprocess.PIPE)
        self.addCleanup(lambda: writer.poll() is None and (writer.kill(), writer.wait()))
        return writer.stdout

    def cases(self):
        """(what, setup, stdin, answers, what the output holds before the run's end)."""
        return [
            ("a load file that is /dev/zero", self.zero_link, subprocess.PIPE, b"zero\rout.txt\r",
             dialogue(b"zero", b"out.txt")),
            ("a sparse load file of 100 GB", self.sparse_file, subprocess.PIPE, b"big\rout.txt\r",
             dialogue(b"big", b"out.txt")),
            ("a FIFO with no writer to load", lambda: self.fifo("in.fifo"), subprocess.PIPE,
             b"in.fifo\rout.txt\r", dialogue(b"in.fifo", b"out.txt")),
            ("a FIFO with no reader to save to", lambda: (self.one_line(), self.fifo("out.fifo")),
             subprocess.PIPE, b"in.txt\rout.fifo\r", dialogue(b"in.txt", b"out.fifo")),
            ("a FIFO whose reader never reads, at its close", lambda: (self.one_line(), self.idle_reader("out.fifo")),
             subprocess.PIPE, b"in.txt\rout.fifo\r", dialogue(b"in.txt", b"out.fifo")),
            ("standard input from /dev/zero", lambda: None, "zero", None, b"\x07" * 16),
            ("standard input of endless x and LF", lambda: None, "x", None, b"\x07" * 16),
        ]

    def run_case(self, setup, stdin, answers, seen, sig):
        setup()
        source = {"zero": lambda: open("/dev/zero", "rb"), "x": self.endless_x}.get(stdin)
        if source:
            stdin = source()
            self.addCleanup(stdin.close)
        proc = self.spawn(stdin, answers)
        got = self.wait_for(proc, seen)
        proc.send_signal(sig)
        out, _ = proc.communicate(timeout=DEADLINE)
        return proc.returncode, got + out

    def test_the_interrupt_signal_breaks(self):
        for what, setup, stdin, answers, seen in self.cases():
            with self.fresh_case(what):
                code, out = self.run_case(setup, stdin, answers, seen, signal.SIGINT)
                self.assertEqual(code, 0)
                self.assertTrue(out.endswith(b"\r\n*Break*" if answers else b"*Break*"), out[-80:])
                self.assertFalse(self.exists("out.txt"))

    def test_the_first_termination_signal_ends_the_run(self):
        for what, setup, stdin, answers, seen in self.cases():
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
                with self.fresh_case(what, signal=sig):
                    code, out = self.run_case(setup, stdin, answers, seen, sig)
                    self.assertEqual(code, -sig)
                    self.assertNotIn(b"*Break*", out)
                    if answers:
                        self.assertEqual(out, seen)
                    self.assertFalse(self.exists("out.txt"))

    def test_a_serial_port_waiting_for_data(self):
        # The port is put back as it was found on both exit paths.
        for sig, code, tail in ((signal.SIGINT, 0, b"*Break*"), (signal.SIGTERM, -signal.SIGTERM, b"")):
            with self.fresh_case(signal=sig):
                port = PseudoTerminalPort(self)
                proc = self.spawn(subprocess.PIPE, b"com1:\rout.txt\r", env={"ZOLF_COM1": port.path})
                port.wait_until_raw(proc)
                port.send(proc, b"one\r")
                proc.send_signal(sig)
                out, _ = proc.communicate(timeout=DEADLINE)
                self.assertEqual(proc.returncode, code)
                self.assertEqual(out, dialogue(b"com1:", b"out.txt") + tail)
                self.assertEqual(port.settings(), port.before)
                self.assertFalse(self.exists("out.txt"))

    def test_a_printer_command_that_does_not_end(self):
        # The wait at the close ends on the signal; the command is left to
        # end by itself.
        for sig, code, tail in ((signal.SIGINT, 0, b"*Break*"), (signal.SIGTERM, -signal.SIGTERM, b"")):
            with self.fresh_case(signal=sig):
                self.one_line()
                printer = self.printer_script()
                proc = self.spawn(subprocess.PIPE, b"in.txt\rlpt1:\r", env={"ZOLF_LPT1": printer})
                got = self.wait_for(proc, dialogue(b"in.txt", b"lpt1:"))
                self.assertTrue(self.printer_alive())
                proc.send_signal(sig)
                out, _ = proc.communicate(timeout=DEADLINE)
                self.assertEqual(proc.returncode, code)
                self.assertEqual(got + out, dialogue(b"in.txt", b"lpt1:") + tail)
                self.assertTrue(self.printer_alive())


class NothingTaken(Waits, ScratchTest):
    """One interrupt signal ends the run wherever the output takes nothing:
    once the break is taken, "*Break*", the report and the closes write only
    what is taken within a short bound; a break whose "*Break*" standard
    output did not take ends by the interrupt signal. A termination signal ends the
    run by that signal on every exit path, saving to CONS: and SCRN: with standard
    output full included."""

    LINES = b"".join(b"line %04d of a copy longer than a pipe of one page\r\n" % i for i in range(400))

    def full_stdout(self, room=None):
        """Standard output: a pipe of one page that nobody reads, filled but
        for room bytes (None: left empty). Gives its two ends."""
        out, into = os.pipe()
        self.addCleanup(os.close, out)
        fcntl.fcntl(into, F_SETPIPE_SZ, PAGE)
        if room is not None:
            os.write(into, FILLER * (PAGE - room))
        return out, into

    def spawn(self, answers, stdout, env=None):
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE,
                                cwd=self.dir, env=self.environment(env))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        os.close(stdout)
        proc.stdin.write(answers)
        proc.stdin.close()
        proc.stdin = None
        return proc

    @staticmethod
    def drained(fd):
        """Everything that waits in the pipe or FIFO of fd."""
        os.set_blocking(fd, False)
        got = b""
        try:
            while chunk := os.read(fd, 65536):
                got += chunk
        except BlockingIOError:
            pass
        return got

    def wait_blocked_on(self, proc, fd_of_program):
        """Waits until the program waits to write one of its descriptors, at
        ten looks in a row (a write that goes through is gone at once)."""
        if waiting_on(proc.pid, (1,)) is None:
            self.skipTest("the read and write system call numbers of this machine are not known here")
        deadline, seen = time.monotonic() + 60, 0
        while seen < 10:
            seen = seen + 1 if waiting_on(proc.pid, (fd_of_program(),)) else 0
            self.assertIsNone(proc.poll(), "the program ended before it waited")
            self.assertLess(time.monotonic(), deadline, "the program never waited to write")
            time.sleep(0.02)

    def test_one_interrupt_signal_ends_the_run(self):
        # (what, answers, room left in standard output, return code, what
        # standard output holds after the filler).
        cases = [
            ("standard output full before the banner", b"in.txt\rout.txt\r", 0, -signal.SIGINT, b""),
            ("standard output full before the report", b"none.txt\rout.txt\r",
             len(dialogue(b"none.txt", b"out.txt")), 255, dialogue(b"none.txt", b"out.txt")),
        ]
        for what, answers, room, code, after in cases:
            with self.fresh_case(what):
                self.one_line()
                out, into = self.full_stdout(room)
                proc = self.spawn(answers, into)
                self.wait_blocked_on(proc, lambda: 1)
                proc.send_signal(signal.SIGINT)
                _, err = proc.communicate(timeout=DEADLINE)
                self.assertEqual(proc.returncode, code)
                self.assertEqual(err, b"")
                self.assertEqual(self.drained(out), FILLER * (PAGE - room) + after)
                self.assertFalse(self.exists("out.txt"))

    def test_one_interrupt_signal_ends_a_save_to_a_full_fifo(self):
        # The FIFO's reader never reads: the write waits, the break ends it,
        # and the close drops what the full FIFO does not take at once.
        self.write("in.txt", self.LINES)
        reader = self.idle_reader("out.fifo", PAGE)
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.dir, env=self.environment())
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        proc.stdin.write(b"in.txt\rout.fifo\r")
        proc.stdin.close()
        proc.stdin = None
        self.wait_blocked_on(proc, lambda: program_fd(proc.pid, self.dir / "out.fifo"))
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=DEADLINE)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(out, dialogue(b"in.txt", b"out.fifo") + b"*Break*")
        got = self.drained(reader)
        self.assertTrue(framed(*self.LINES.split(b"\r\n")[:-1]).startswith(got), got[-60:])
        self.assertGreater(len(got), PAGE // 2)

    def test_termination_saving_to_the_console_ends_by_the_signal(self):
        # Standard output takes nothing while the copy goes to it: the signal
        # ends the wait and the run, by that signal; what standard output got
        # is the start of what a run that it takes whole gives.
        self.write("in.txt", self.LINES)
        for save in (b"cons:", b"scrn:"):
            whole = self.zolf(b"in.txt\r" + save + b"\r")
            self.assertEqual(whole.code, 0)
            for sig in [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT] + ENDING_SIGNALS:
                with self.subTest(save=save, signal=sig):
                    out, into = self.full_stdout()
                    proc = self.spawn(b"in.txt\r" + save + b"\r", into)
                    self.wait_blocked_on(proc, lambda: 1)
                    proc.send_signal(sig)
                    _, err = proc.communicate(timeout=DEADLINE)
                    self.assertEqual(proc.returncode, -sig)
                    self.assertEqual(err, b"")
                    got = self.drained(out)
                    self.assertTrue(whole.stdout.startswith(got), got[-60:])
                    self.assertGreaterEqual(len(got), len(dialogue(b"in.txt", save)))


def program_fd(pid, path):
    """The program's descriptor of path, or None."""
    target = str(Path(path).resolve())
    for entry in Path(f"/proc/{pid}/fd").iterdir():
        try:
            if os.readlink(entry) == target:
                return int(entry.name)
        except OSError:
            pass
    return None


def controlled_by_stdout():
    """In the child: a session of its own whose controlling terminal is the
    pseudo-terminal of its standard output, so that CON is that terminal."""
    os.setsid()
    fcntl.ioctl(1, termios.TIOCSCTTY, 0)


class ATerminalThatTakesNothing(Waits, ScratchTest):
    """The screen is a pseudo-terminal that nobody reads: saving a long file
    to CON fills it, and the program waits to draw. The first termination
    signal ends that wait and the run; a second one while it ends does not
    hang in the restore of the terminal."""

    def blocked_writing_the_screen(self, proc, terminal):
        self.assertIsNone(proc.poll(), "the program ended before its screen was full")
        blocked_drawing(self, proc.pid, terminal)

    def test_termination_while_the_screen_takes_nothing(self):
        lines = b"".join(b"line %04d of a file to draw\r\n" % i for i in range(1500))
        for signals in ((signal.SIGTERM,), (signal.SIGTERM, signal.SIGTERM)):
            with self.fresh_case(signals=len(signals)):
                self.write("big.txt", lines)
                master, slave = os.openpty()
                self.addCleanup(os.close, master)
                terminal = os.ttyname(slave)
                before = termios.tcgetattr(master)
                proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=slave, stderr=subprocess.DEVNULL,
                                        cwd=self.dir, env=self.environment(), preexec_fn=controlled_by_stdout)
                self.addCleanup(lambda: proc.poll() is None and proc.kill())
                os.close(slave)
                proc.stdin.write(b"big.txt\rCON\r")
                proc.stdin.close()
                self.blocked_writing_the_screen(proc, terminal)
                for sig in signals:
                    proc.send_signal(sig)
                proc.wait(timeout=DEADLINE)
                self.assertEqual(proc.returncode, -signal.SIGTERM)
                self.assertEqual(termios.tcgetattr(master), before)


class NoWaitOfTheKernel(Waits, StraceTest):
    """The run waits in its run loop alone, where the signals end every
    wait: the closing prompt's pause is no sleep of the kernel's, and a
    terminal named by its path (which could wait at its open for a carrier)
    is opened without blocking."""

    SLEEPS = ("nanosleep", "clock_nanosleep")

    def log(self, name):
        log = Path(self.dir.parent) / f"{self.dir.name}.{name}"
        self.addCleanup(lambda: log.unlink(missing_ok=True))
        return log

    def test_the_closing_prompt_pauses_in_the_run_loop(self):
        log = self.log("sleeps")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "HOME": str(self.dir)}
        wrapper = [STRACE, "-f", "-qq", "-o", str(log), "-e", "trace=" + ",".join(self.SLEEPS)]
        term = PtyTerminal(self, self.dir, self.traced_environment(env), wrapper=wrapper)
        term.wait_text(LOAD.encode())
        term.write(b"none.txt\r")
        term.wait_text(SAVE.encode())
        term.write(b"out.txt\r")
        term.wait_text(HIT.encode())
        # A key typed in the pause is not the answer: typed once the prompt
        # waits for keys alone.
        program = wait_for(lambda: descendants(term.process.pid), "the program to start under strace")[-1]
        wait_for(lambda: waiting_without_bound(program) is not False, "the prompt to wait for a key")
        term.write(b"q")
        self.assertEqual(term.end(), 255)
        self.assertIn(b"File not found", term.output)
        sleeps = [line for line in log.read_text().splitlines() if line.split(None, 1)[-1].startswith(self.SLEEPS)]
        self.assertEqual(sleeps, [])

    def test_a_terminal_named_by_its_path_is_opened_without_blocking(self):
        self.one_line()
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        modes = termios.tcgetattr(slave)
        modes[1] &= ~termios.OPOST  # the bytes as the program writes them
        termios.tcsetattr(slave, termios.TCSANOW, modes)
        os.symlink(os.ttyname(slave), self.dir / "line")
        log = self.log("opens")
        command = [STRACE, "-f", "-qq", "-o", str(log), "-e", "trace=open,openat", BINARY]
        done = subprocess.run(command, input=b"in.txt\rline\r", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=self.dir, env=self.traced_environment(), timeout=DEADLINE)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, dialogue(b"in.txt", b"line"))
        os.set_blocking(master, False)
        self.assertEqual(os.read(master, 4096), framed(b"one"))
        opens = [line for line in log.read_text().splitlines() if '/line"' in line or '"line"' in line]
        self.assertTrue(opens, "the terminal was not opened by its path")
        self.assertTrue(all("O_NONBLOCK" in line for line in opens), opens)

    def test_the_controlling_terminal_is_opened_without_blocking(self):
        # Standard output is a pipe: the screen is the controlling terminal,
        # which the program opens by its name; the keys come on standard
        # input, the same terminal.
        self.one_line()
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        log = self.log("opens")
        command = [STRACE, "-f", "-qq", "-o", str(log), "-e", "trace=open,openat", BINARY]
        run = subprocess.Popen(command, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               cwd=self.dir, env=self.traced_environment(), start_new_session=True,
                               preexec_fn=lambda: fcntl.ioctl(slave, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.addCleanup(lambda: run.poll() is None and run.kill())
        out = b""
        for asked, typed in ((LOAD.encode(), b"in.txt\r"), (SAVE.encode(), b"out.txt\r")):
            while asked not in out:
                chunk = wait_for(lambda: select.select([run.stdout], [], [], 0.1)[0] and os.read(run.stdout.fileno(), 4096),
                                 repr(asked))
                out += chunk
            os.write(master, typed)
        out += run.stdout.read()
        self.assertEqual(run.wait(timeout=DEADLINE), 0)
        self.assertEqual(out, dialogue(b"in.txt", b"out.txt"))
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"one"))
        opens = [line for line in log.read_text().splitlines() if '"/dev/tty"' in line]
        self.assertTrue(opens, "the controlling terminal was not opened by its name")
        self.assertTrue(all("O_NONBLOCK" in line for line in opens), opens)


class AtTheTerminal(Waits, TmuxTest):
    def finish_closing_prompt(self):
        self.wait_screen(HIT)
        self.wait_keys_taken()
        self.type("q")
        self.assertEqual(self.return_code(), 0)

    def cases(self):
        """(what, setup giving the environment, load answer, save answer,
        whether the program waits there, given its descriptors)."""
        pid = lambda: self.pid  # noqa: E731
        return [
            ("CON as the load file", lambda: {}, "con", "out.txt",
             lambda fds: waiting_without_bound(pid(), [fd for fd, on in fds.items() if on == "/dev/tty"])),
            ("a load file that is /dev/zero", lambda: self.zero_link() or {}, "zero", "out.txt",
             lambda fds: "/dev/zero" in fds.values()),
            ("a FIFO with no writer to load", lambda: self.fifo("in.fifo") or {}, "in.fifo", "out.txt",
             lambda fds: waiting_to_open(pid())),
            ("a FIFO with no reader to save to", lambda: (self.one_line(), self.fifo("out.fifo")) and {},
             "in.txt", "out.fifo", lambda fds: waiting_to_open(pid())),
            ("a FIFO whose reader never reads, at its close",
             lambda: (self.one_line(), self.idle_reader("out.fifo")) and {}, "in.txt", "out.fifo",
             lambda fds: str(self.dir / "out.fifo") in fds.values() and waiting_in_poll(pid(), list(fds))),
            ("a printer command that does not end", lambda: (self.one_line(), {"ZOLF_LPT1": self.printer_script()})[1],
             "in.txt", "lpt1:",
             lambda fds: waiting_without_bound(pid(), [fd for fd, on in fds.items() if not on.startswith("/dev/")])),
        ]

    def start_waiting(self, setup, load, save, waits):
        """Starts the program, answers, and waits until it is in the wait."""
        if waiting_to_open(os.getpid()) is None:
            self.skipTest("the system calls of this machine are not known here")
        self.start(env=setup())
        self.answer(load, save)
        wait_for(lambda: waits(descriptors(self.pid)), "the program to wait")

    def test_the_break_key_ends_every_wait(self):
        for what, setup, load, save, waits in self.cases():
            with self.fresh_case(what):
                self.start_waiting(setup, load, save, waits)
                self.keys("C-c")
                self.wait_screen(SAVE + save + "\n*Break*")
                self.finish_closing_prompt()
                self.assertTrue(self.tty_settings_kept())
                self.assertFalse(self.exists("out.txt"))

    def test_the_first_termination_signal_ends_every_wait(self):
        for what, setup, load, save, waits in self.cases():
            with self.fresh_case(what):
                self.start_waiting(setup, load, save, waits)
                os.kill(self.pid, signal.SIGTERM)
                self.assertEqual(self.return_code(), 128 + signal.SIGTERM)
                self.assertTrue(self.tty_settings_kept())
                self.assertNotIn("*Break*", self.screen())

    def test_ctrl_c_is_no_data_while_con_is_read(self):
        # The other keys are read raw into the lines; Ctrl+C breaks.
        self.start()
        self.answer("con", "out.txt")
        self.type("abc")
        self.keys("Enter")
        self.keys("C-c")
        self.wait_screen(SAVE + "out.txt\n*Break*")
        self.finish_closing_prompt()
        self.assertFalse(self.exists("out.txt"))

    def test_the_wait_for_a_printer_of_printer_echo(self):
        # Printer echo on: the printer command is waited for at the end, and
        # the break key or the signal ends that wait.
        for by in ("key", "signal"):
            with self.fresh_case(by=by):
                self.one_line()
                self.start(env={"ZOLF_LPT1": self.printer_script()})
                self.wait_screen(LOAD)
                self.keys("C-p")
                self.answer("in.txt", "out.txt")
                self.assertTrue(self.printer_alive())
                wait_for(lambda: self.exists("out.txt") and self.file("out.txt").endswith(b"\x05\r\n"),
                         "the copy to be written")
                if by == "key":
                    self.keys("C-c")
                    self.assertEqual(self.return_code(), 0)
                else:
                    os.kill(self.pid, signal.SIGTERM)
                    self.assertEqual(self.return_code(), 128 + signal.SIGTERM)
                self.assertTrue(self.tty_settings_kept())
                self.assertTrue(self.printer_alive())

    def test_signals_that_would_end_the_process_end_it_in_order(self):
        for sig in ENDING_SIGNALS:
            with self.fresh_case(signal=sig):
                self.start()
                self.wait_screen(LOAD)
                self.type("in")
                self.wait_keys_taken()
                os.kill(self.pid, sig)
                self.assertEqual(self.return_code(), 128 + sig)
                self.assertTrue(self.tty_settings_kept())

    def test_a_break_typed_before_the_program_runs_is_the_editor_s(self):
        # With the terminal's signal keys off, Ctrl+C typed before the start
        # waits as a byte: the first prompt reads it as its break key, after
        # the text typed with it.
        gate = self.dir / "gate"
        os.mkfifo(gate)
        self.start(prelude="stty -isig; ", gate=gate)
        self.type("in.txt")
        self.keys("C-c")
        self.wait_screen("in.txt^C")
        self.open_gate(gate)
        self.wait_screen("ZOLF.EXE by Quorvindal\n\n" + LOAD + "in.txt*Break*")
        self.finish_closing_prompt()
        self.assertTrue(self.tty_settings_kept())


if __name__ == "__main__":
    unittest.main()
