"""The one tmux harness of the end-to-end tests: one tmux server of its own
per pane (its own socket, ended at cleanup and waited for, with every process
of the pane), a pane of a chosen size that runs one shell script, keys sent to
it, and what it shows read back. The fixtures of terminal_run.py build on it.
A pane may run the script inside GNU screen (in_screen): the program's
terminal is then screen's, and the pane shows what screen shows.

Everything waits by polling for what it expects, with generous timeouts, so
that the tests hold when many run at once on a slow machine. The bytes the
pane receives are copied to a file (pipe-pane), so that tests can look at
what the program wrote to the terminal, bells and cursor styles included.
"""

import itertools
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

TIMEOUT = float(os.environ.get("ZOLF_TMUX_TIMEOUT", "30"))
_counter = itertools.count()


def have_tmux() -> bool:
    return shutil.which("tmux") is not None


# Set (to 1) where everything the terminal tests need is installed, as CI
# does: then a test that cannot get its terminal fails instead of skipping.
REQUIRE_TERMINAL = os.environ.get("ZOLF_REQUIRE_TERMINAL_TESTS") == "1"


def needs_tmux(cls):
    """Class decorator: the tests run in tmux panes. Without tmux they are
    skipped, or fail under ZOLF_REQUIRE_TERMINAL_TESTS=1."""
    if have_tmux():
        return cls
    if REQUIRE_TERMINAL:
        def set_up(self):
            self.fail("tmux is not installed, and ZOLF_REQUIRE_TERMINAL_TESTS=1 asks for every terminal test")
        cls.setUp = set_up
        return cls
    return unittest.skip("tmux is not installed")(cls)


def have_screen() -> bool:
    return shutil.which("screen") is not None


def require_screen(test: unittest.TestCase):
    """For a test or case that runs in GNU screen: skips it without screen,
    or fails under ZOLF_REQUIRE_TERMINAL_TESTS=1."""
    if have_screen():
        return
    if REQUIRE_TERMINAL:
        test.fail("GNU screen is not installed, and ZOLF_REQUIRE_TERMINAL_TESTS=1 asks for every terminal test")
    test.skipTest("GNU screen is not installed")


# GNU screen for the tests: no start-up message, no visual bell, and an end
# with its terminal (the pane) that takes its windows with it.
SCREENRC = "startup_message off\nvbell off\nautodetach off\nmsgwait 0\n"


def tmux_env() -> dict:
    """The environment of every tmux command: the program's own variables and
    those of an outer tmux (TMUX_TMPDIR included) stay out, so that each
    server's socket is in /tmp/tmux-UID and its pane gets no ZOLF_ setting."""
    return {k: v for k, v in os.environ.items() if not k.startswith("ZOLF_") and not k.startswith("TMUX")}


def socket_path(socket: str) -> Path:
    """Where tmux puts the socket named by -L (and leaves it when its server
    ends)."""
    return Path("/tmp") / f"tmux-{os.getuid()}" / socket


def _alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_for(predicate, what: str, timeout=TIMEOUT, step=0.02):
    """Polls predicate until it gives a true value, which it returns; fails
    after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def descendants(pid: int) -> list:
    """The processes below pid, nearest first."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop(0)
        try:
            children = [int(c) for c in Path(f"/proc/{parent}/task/{parent}/children").read_text().split()]
        except OSError:
            continue
        found += children
        todo += children
    return found


def end_server(socket: str, pids=(), timeout=TIMEOUT):
    """Ends the tmux server of socket and waits until it and the given
    processes (the pane's) are gone; fails if they outlive the deadline."""
    def ask(*args):
        return subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", *args], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout, env=tmux_env()).returncode
    ask("kill-server")
    deadline = time.monotonic() + timeout
    while ask("list-sessions") == 0 or any(_alive(pid) for pid in pids):
        if time.monotonic() > deadline:
            raise AssertionError(f"tmux server {socket} or its pane {list(pids)} still running")
        time.sleep(0.05)
    socket_path(socket).unlink(missing_ok=True)


class Pane:
    """One tmux pane running a shell script."""

    def __init__(self, test: unittest.TestCase, directory: Path, columns=80, rows=25, utf8=True, name="pane",
                 in_screen=False):
        """name is the stem of the pane's own files in directory (its script,
        its gate and the copy of its bytes). in_screen runs the script in a
        window of GNU screen that fills the pane."""
        self.test = test
        self.dir = Path(directory)
        self.columns = columns
        self.rows = rows
        self.utf8 = utf8
        self.socket = f"zolf-{os.getpid()}-{next(_counter)}-{int(time.time() * 1000) % 100000}"
        self.pane_pid = None
        self.pids = []  # further processes of the pane that its end waits for
        self.name = name
        self.raw_path = self.dir / f"{name}.raw"
        self.started = False
        self.in_screen = in_screen

    # tmux itself

    def tmux(self, *args: str, check=True) -> str:
        # The server hands this environment over to the pane.
        env = tmux_env()
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT, text=True,
                              errors="surrogateescape", env=env)
        if check and done.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def start(self, script: str):
        """Runs script (sh) in a new pane; the pane stays after the script."""
        path = self.dir / f"{self.name}.sh"
        go = self.dir / f"{self.name}.go"
        if self.in_screen:
            script = self._screen_script(script)
        # The script waits until the bytes of the pane are being copied.
        path.write_text(f"while [ ! -e {shlex.quote(str(go))} ]; do sleep 0.02; done\n" + script)
        locale = "C.UTF-8" if self.utf8 else "C"
        env = {"LC_ALL": locale, "LANG": locale, "TERM": "screen", "HOME": str(self.dir),
               "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        env_args = [a for k, v in env.items() for a in ("-e", f"{k}={v}")]
        self.started = True
        self.test.addCleanup(self.stop)
        self.tmux("new-session", "-d", "-s", "z", "-x", str(self.columns), "-y", str(self.rows), "-c",
                  str(self.dir), *env_args, f"sh {shlex.quote(str(path))}")
        self.pane_pid = int(self.tmux("display-message", "-p", "-t", "z", "#{pane_pid}").strip())
        self.tmux("set-option", "-g", "remain-on-exit", "on")
        self.tmux("pipe-pane", "-O", "-t", "z", f"cat >> {shlex.quote(str(self.raw_path))}")
        self.wait_for(self.raw_path.exists, "the copy of the pane's bytes")
        go.touch()

    def _screen_script(self, script: str) -> str:
        """The pane's script that runs script in GNU screen, with a socket
        folder of its own (a short path: the socket's name has a limit)."""
        inner = self.dir / f"{self.name}.inner.sh"
        inner.write_text(script)
        rc = self.dir / f"{self.name}.screenrc"
        rc.write_text(SCREENRC)
        sockets = tempfile.mkdtemp(prefix="zs")
        os.chmod(sockets, 0o700)
        self.test.addCleanup(shutil.rmtree, sockets, ignore_errors=True)
        return (f"exec env SCREENDIR={shlex.quote(sockets)} screen -c {shlex.quote(str(rc))} -S zolf "
                f"sh {shlex.quote(str(inner))}\n")

    def stop(self):
        """Ends the server and everything that runs in its pane."""
        if self.started:
            self.started = False
            end_server(self.socket, ([self.pane_pid] if self.pane_pid else []) + self.pids)

    # Looking at the pane

    def lines(self, attributes=False) -> list:
        """The rows of the pane, trailing blanks removed."""
        args = ["capture-pane", "-p", "-t", "z"]
        if attributes:
            args.append("-e")
        text = self.tmux(*args)
        rows = text.split("\n")[: self.rows]
        rows += [""] * (self.rows - len(rows))
        return [r.rstrip(" ") if not attributes else r for r in rows]

    def screen(self) -> str:
        return "\n".join(self.lines())

    def cursor(self):
        """(column, row, visible), column and row counted from 1."""
        x, y, flag = self.tmux("display", "-p", "-t", "z", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x) + 1, int(y) + 1, flag == "1"

    def raw(self) -> bytes:
        """The bytes written to the pane so far (as far as pipe-pane has them)."""
        try:
            return self.raw_path.read_bytes()
        except FileNotFoundError:
            return b""

    # Waiting

    def wait_for(self, predicate, what: str, timeout=TIMEOUT):
        """Polls predicate until it gives a true value; fails after timeout,
        with what the pane shows."""
        deadline = time.monotonic() + timeout
        delay = 0.02
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                self.test.fail(f"timed out waiting for {what}; the pane shows:\n{self.screen()}")
            time.sleep(delay)
            delay = min(delay * 1.5, 0.25)

    def tty(self) -> str:
        """The pane's terminal device."""
        return self.tmux("display-message", "-p", "-t", "z", "#{pane_tty}").strip()

    def wait_text(self, text: str, timeout=TIMEOUT):
        """Waits until text stands somewhere on the pane."""
        return self.wait_for(lambda: text in self.screen(), repr(text), timeout)

    def wait_row(self, row: int, text: str, timeout=TIMEOUT):
        """Waits until row (from 1) reads text exactly (trailing blanks aside)."""
        return self.wait_for(lambda: self.lines()[row - 1] == text, f"row {row} to read {text!r}", timeout)

    def wait_raw(self, data: bytes, count=1, timeout=TIMEOUT):
        """Waits until the bytes written to the pane hold data count times."""
        return self.wait_for(lambda: self.raw().count(data) >= count, f"{data!r} x{count} written", timeout)

    def wait_file(self, name: str, timeout=TIMEOUT) -> str:
        path = self.dir / name
        self.wait_for(lambda: path.exists() and path.read_text().endswith("\n"), f"file {name}", timeout)
        return path.read_text().strip()

    # Typing

    def keys(self, *keys: str):
        """Sends tmux key names (Enter, C-Left, F1, ...)."""
        for key in keys:
            self.tmux("send-keys", "-t", "z", key)

    def type(self, text: str):
        """Sends text literally."""
        if text:
            self.tmux("send-keys", "-t", "z", "-l", text)

    def send_bytes(self, data: bytes):
        """Sends bytes as they are, each as a hexadecimal key."""
        if data:
            self.tmux("send-keys", "-t", "z", "-H", *[f"{b:02x}" for b in data])
