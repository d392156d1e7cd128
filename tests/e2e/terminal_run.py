"""The program run at a terminal, in a tmux pane of its own (tmux_pane.Pane)
that runs a small script: the terminal's settings saved before, zolf run,
its return code and the settings after written to files. TerminalTest places
the cursor first and looks at the screen and the bytes sent to it; TmuxTest
knows the program's process and the pane's terminal, for the operator keys,
signals and waits. PtyTerminal is a pseudo-terminal that the test itself
plays the terminal of: it answers the program's queries as it chooses, and
after the run it reads what was left in the input queue for the shell. Every
wait polls with a deadline."""

import fcntl
import os
import select
import shlex
import struct
import subprocess
import termios
import time
import unittest
from pathlib import Path

from tmux_pane import TIMEOUT, Pane, descendants, needs_tmux, require_screen, wait_for
from zolf_run import BINARY as _BINARY, ScratchTest, descriptors, waiting_without_bound

BINARY = str(Path(_BINARY).resolve())

LOAD = "Please enter the name of the file to load? "
SAVE = "Please enter the name of the file to save to? "
HIT_ANY_KEY = "Hit any key to return to system"
BANNER = "ZOLF.EXE by Quorvindal"
TIOCINQ = 0x541B  # bytes waiting in a terminal's input queue
MEASURED = 3.0    # seconds of a wait over which the CPU time is taken
MOST_CPU = 0.3    # a wait that blocks uses next to nothing of them
QUERY = b"\033[6n"  # where is the cursor?
SLICE = 0.05  # how often a wait on a pseudo-terminal looks again


def tiocsti_allowed() -> bool:
    """Whether this kernel lets a process push bytes into the input queue of
    its controlling terminal (TIOCSTI): not on a kernel built without the
    legacy call, unless the process holds CAP_SYS_ADMIN."""
    master, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            fcntl.ioctl(slave, termios.TIOCSTI, b"x")
            os._exit(0)
        except OSError:
            os._exit(1)
    _, status = os.waitpid(pid, 0)
    os.close(master)
    os.close(slave)
    return os.waitstatus_to_exitcode(status) == 0


def queued(fd) -> int:
    """The bytes waiting in the input queue of the terminal fd is open on."""
    return struct.unpack("i", fcntl.ioctl(fd, TIOCINQ, b"\0" * 4))[0]


class PtyTerminal:
    """A pseudo-terminal whose slave is the program's controlling terminal
    and its three standard streams, in the modes a shell leaves for the
    commands it runs (canonical input, echo, the signal keys). The test
    writes what the terminal's user types and the terminal answers on the
    master side and reads there what the program sends; the slave stays open
    on the test's side too, as the shell's, so that what the run leaves in
    the input queue can be read once it has ended."""

    def __init__(self, test, directory, env, columns=80, rows=25, wrapper=()):
        """wrapper: a command that runs the program (its arguments before
        the program's path), as strace does."""
        self.test = test
        self.master, self.shell_side = os.openpty()
        self.set_size(columns, rows)
        self.output = b""
        self.process = subprocess.Popen(
            [*wrapper, BINARY], cwd=directory, env=env, stdin=self.shell_side, stdout=self.shell_side,
            stderr=self.shell_side, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        test.addCleanup(self.close)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)
        os.close(self.shell_side)

    def set_size(self, columns, rows):
        """The kernel sends the window-size signal to the foreground group."""
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def read_until(self, predicate, what):
        """Reads what the program sends until predicate holds of all of it;
        fails once the program has ended without it, or at the deadline."""
        deadline = time.monotonic() + TIMEOUT
        while not predicate(self.output):
            ended = self.process.poll() is not None
            # A predicate that looks at the process may hold now that it ended.
            if not self._read(SLICE) and ended and not predicate(self.output):
                raise AssertionError(f"the program ended before {what}; the terminal got {self.output!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; the terminal got {self.output!r}")

    def _read(self, timeout) -> bool:
        """Reads what has come within timeout; whether anything had."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 4096)
        except OSError:
            return False
        self.output += chunk
        return bool(chunk)

    def wait_text(self, text: bytes):
        self.read_until(lambda out: text in out, repr(text))

    def wait_queries(self, count: int):
        """Waits until the program has asked count times where the cursor is."""
        self.read_until(lambda out: out.count(QUERY) >= count, f"query {count}")

    def write(self, data: bytes):
        os.write(self.master, data)

    def wait_read(self):
        """Waits until the program has read everything typed so far."""
        wait_for(lambda: queued(self.shell_side) == 0 or self.process.poll() is not None,
                 "the program to read what was typed")

    def end(self) -> int:
        """Waits for the program to end, reading what it sends meanwhile;
        gives its return code."""
        deadline = time.monotonic() + TIMEOUT
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError(f"the program did not end; the terminal got {self.output!r}")
            self._read(SLICE)
        while self._read(0):
            pass
        return self.process.returncode

    def left_for_shell(self) -> bytes:
        """Once the program has ended: what its run left in the terminal's
        input queue for the shell to read next (as its line discipline made
        of it), read without waiting."""
        modes = termios.tcgetattr(self.shell_side)
        modes[3] &= ~termios.ICANON
        modes[6][termios.VMIN] = 0
        modes[6][termios.VTIME] = 0
        termios.tcsetattr(self.shell_side, termios.TCSANOW, modes)
        left = b""
        while True:
            chunk = os.read(self.shell_side, 4096)
            if not chunk:
                return left
            left += chunk


class SlowLoad:
    """An input file that is a FIFO: the load goes on for as long as the test
    keeps its writing end open."""

    def __init__(self, test, directory, name="slow.fifo"):
        self.path = Path(directory) / name
        os.mkfifo(self.path)
        self.writer = None
        test.addCleanup(self.close)

    def open(self, *lines: bytes):
        """Waits until the program opens the FIFO, and feeds it lines."""
        def opened():
            try:
                return os.open(self.path, os.O_WRONLY | os.O_NONBLOCK) + 1
            except OSError:
                return None
        self.writer = wait_for(opened, "the program to open the FIFO") - 1
        os.write(self.writer, b"".join(line + b"\r\n" for line in lines))

    @classmethod
    def answered(cls, test, term):
        """Answers both questions on the pseudo-terminal term with a FIFO to
        load from and out.txt, and waits until the load has begun."""
        load = cls(test, test.dir)
        term.wait_text(b"to load? ")
        term.write(b"slow.fifo\r")
        term.wait_text(b"to save to? ")
        term.write(b"out.txt\r")
        load.open(b"abc")
        return load

    def close(self):
        """Ends the load."""
        if self.writer is not None:
            os.close(self.writer)
            self.writer = None


def program_in(pane):
    """The process of the program in the pane, if it runs."""
    for pid in descendants(pane.pane_pid):
        try:
            if os.readlink(f"/proc/{pid}/exe") == BINARY:
                return pid
        except OSError:
            pass
    return None


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def terminal_fds(pid, tty):
    """The descriptors the process has open on the terminal tty."""
    return [fd for fd, target in descriptors(pid).items() if target == tty]


def wait_keys_taken(test, pane, pid, at_terminal=True, timeout=TIMEOUT):
    """Waits until the program pid has read every key sent to the pane so far
    and has acted on them: tmux has handed them to the terminal (it writes
    them before it takes a later command), none is left in the terminal's
    input queue, and the program waits again with no time limit (so a lone
    Esc's wait for the rest of a sequence is over too), for a key at the
    terminal, or with at_terminal False for anything (a file being loaded).
    Fails at once if the program ends meanwhile."""
    if waiting_without_bound(pid) is None:
        test.skipTest("the read and poll system call numbers of this machine are not known here")
    pane.tmux("display-message", "-p", "")
    tty = os.path.realpath(pane.tty())
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        def taken():
            left = struct.unpack("i", fcntl.ioctl(fd, TIOCINQ, b"\0" * 4))[0]
            waits = left == 0 and waiting_without_bound(pid, terminal_fds(pid, tty) if at_terminal else None)
            if not running(pid):
                test.fail("the program ended where it was to wait for more keys")
            return waits
        wait_for(taken, "the program to take the keys and wait for more", timeout)
    finally:
        os.close(fd)


def running(pid):
    """Whether pid still runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


class Key(str):
    """A tmux key name (Enter, C-Left, F1), as against literal text."""


def keys(*names):
    return [Key(n) for n in names]


@needs_tmux
class TerminalTest(ScratchTest):
    columns = 80
    rows = 25

    def launch(self, prelude="", redirect="", columns=None, rows=None, utf8=True, before_zolf="", setup="",
               in_screen=False):
        """Starts zolf in a fresh pane. setup is shell run before the
        terminal's settings are saved; prelude is shell run then (it may
        write to the terminal to place the cursor); redirect is appended to
        the command line. in_screen runs it all in GNU screen (skipped, or
        failed where every terminal test is asked for, without it)."""
        if in_screen:
            require_screen(self)
        self.pane = Pane(self, self.dir, columns or self.columns, rows or self.rows, utf8, in_screen=in_screen)
        self.pane.start(f"""{setup}
stty -g > stty.before
{prelude}
{before_zolf}{shlex.quote(BINARY)} {redirect}
echo $? > rc.new; mv rc.new rc
stty -g > stty.after.new; mv stty.after.new stty.after
exec sleep 100000
""")
        return self.pane

    def at_row(self, row: int) -> str:
        """A prelude that leaves the cursor in column 1 of row (from 1)."""
        return f"printf '\\033[{row};1H'"

    def send(self, steps):
        """Sends a list of steps: Key names, or literal text."""
        for step in steps:
            if isinstance(step, Key):
                self.pane.keys(step)
            else:
                self.pane.type(step)

    def finish(self) -> int:
        """Waits for the program to end; gives its return code."""
        self.pane.wait_file("stty.after")
        return int((self.dir / "rc").read_text())

    def modes_unchanged(self):
        self.assertEqual((self.dir / "stty.before").read_text(), (self.dir / "stty.after").read_text())

    def created(self):
        """The names of the files in the scratch directory that the program made."""
        ours = {"in.txt", "rc", "stty.before", "stty.after", "pane.sh", "pane.go", "pane.raw", "answers",
                "out.log", "pane.inner.sh", "pane.screenrc"}
        return sorted(p.name for p in Path(self.dir).iterdir() if p.name not in ours)

    def file(self, name: str) -> bytes:
        return (Path(self.dir) / name).read_bytes()

    def wait_editor(self):
        """Waits until the line editor first shows its cursor (the normal
        cursor style is set then), for runs whose prompt is not on the screen."""
        self.pane.wait_raw(b"\033[3 q")

    def bells(self) -> int:
        return self.pane.raw().count(b"\x07")

    def wait_keys_taken(self):
        """Waits until the program has taken every key typed so far and waits
        for more (see wait_keys_taken above)."""
        def program():
            if (self.dir / "rc").exists():
                self.fail("the program ended where it was to wait for more keys")
            return program_in(self.pane)
        wait_keys_taken(self, self.pane, self.pane.wait_for(program, "the program to start"))


class TmuxTest(ScratchTest):
    """A scratch directory and a terminal in which zolf runs, its process
    known: each start() makes a pane (and a tmux server) of its own, all of
    them ended at cleanup."""

    def start(self, env=None, columns=80, rows=25, stdin=None, prelude="", gate=None):
        """Starts the program in a fresh pane. prelude runs first (before the
        settings are saved); with gate (a FIFO path) the program starts only
        once open_gate() is called, and start() returns once the pane waits
        there."""
        self.pane = Pane(self, self.dir, columns, rows, utf8="UTF-8" in os.environ.get("LANG", "").upper(),
                         name=f".pane-{len(getattr(self, '_panes', []))}")
        self._panes = getattr(self, "_panes", []) + [self.pane]
        assignments = " ".join(f"{k}={shlex.quote(v)}" for k, v in (env or {}).items())
        redirect = f" < {shlex.quote(str(stdin))}" if stdin else ""
        wait_gate = f"cat {shlex.quote(str(gate))} > /dev/null; " if gate else ""
        self.pane.start(f"cd {shlex.quote(str(self.dir))}; ulimit -c 0; {prelude}stty -g > .tty-before; {wait_gate}"
                        f"env {assignments} {shlex.quote(BINARY)}{redirect}; echo $? > .rc.tmp; "
                        f"stty -g > .tty-after; mv .rc.tmp .rc; exec sleep 3600\n")
        self.socket = self.pane.socket
        self.shell = self.pane.pane_pid
        self.tty = self.pane.tty()
        if gate:
            # At the gate: the prelude has run, the terminal's settings are
            # saved, and keys typed now wait for the program.
            wait_for((self.dir / ".tty-before").exists, "the pane to reach the gate")
            return None
        return self._started()

    def open_gate(self, gate):
        """Lets a program started with gate run, and waits for it to start."""
        def opened():
            try:
                return os.open(gate, os.O_WRONLY | os.O_NONBLOCK) + 1  # the pane's cat reads it
            except OSError:
                return None
        os.close(wait_for(opened, "the pane to wait at the gate") - 1)
        return self._started()

    def _started(self):
        self.pid = wait_for(self._child, "the program to start")
        self.pane.pids.append(self.pid)
        return self.pid

    def tmux(self, *args):
        return self.pane.tmux(*args)

    def _child(self):
        return program_in(self.pane)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "z")

    def wait_screen(self, text, timeout=TIMEOUT):
        text = text.rstrip(" ")  # the pane's rows come without trailing blanks
        return wait_for(lambda: text in self.screen() and self.screen(), repr(text) + " on the screen", timeout)

    def keys(self, *keys, literal=False):
        """Sends the keys in one go (tmux key names, or text with literal)."""
        self.tmux("send-keys", "-t", "z", *(("-l",) if literal else ()), *keys)

    def type(self, text):
        self.keys(text, literal=True)

    def answer(self, load, save):
        """Types both answers, each once its question shows, and waits until
        the second stands on the screen."""
        self.wait_screen(LOAD)
        self.type(load)
        self.keys("Enter")
        self.wait_screen(SAVE)
        self.type(save)
        self.keys("Enter")
        self.wait_screen(SAVE + save)

    def wait_keys_taken(self, at_terminal=True):
        """Waits until the program has taken every key typed so far and waits
        for more (see wait_keys_taken above)."""
        wait_keys_taken(self, self.pane, self.pid, at_terminal)

    def assert_waits_without_cpu(self, what):
        """Over a stretch of a wait the program uses (almost) no CPU."""
        before, started = cpu_seconds(self.pid), time.monotonic()
        time.sleep(MEASURED)
        used, wall = cpu_seconds(self.pid) - before, time.monotonic() - started
        self.assertLess(used, MOST_CPU, f"{used:.2f} s of CPU in {wall:.2f} s of {what}")

    def return_code(self, timeout=TIMEOUT):
        rc = self.dir / ".rc"
        wait_for(rc.exists, "the program to end", timeout)
        return int(rc.read_text())

    def ended(self):
        return (self.dir / ".rc").exists()

    def tty_settings_kept(self):
        return (self.dir / ".tty-before").read_text() == (self.dir / ".tty-after").read_text()

    def open_fds(self):
        out = []
        for fd in os.listdir(f"/proc/{self.pid}/fd"):
            try:
                out.append(os.readlink(f"/proc/{self.pid}/fd/{fd}"))
            except OSError:
                pass
        return out
