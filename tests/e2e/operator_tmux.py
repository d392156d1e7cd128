"""The real zolf binary at a terminal: a tmux server of its own per test.

The program runs in the pane under a small shell script that saves the
terminal settings before and after it and its return code, then sleeps, so
the pane stays for capture-pane. The test types keys with send-keys, finds
the program's process as the script's child, and looks at the pane's text.
Every wait polls with a deadline.
"""

import os
import shlex
import subprocess
import time
import uuid
from pathlib import Path

from tmux_pane import end_server
from zolf_run import BINARY, ScratchTest

TIMEOUT = 20.0
TIOCINQ = 0x541B  # bytes waiting in a terminal's input queue


def wait_for(predicate, what, timeout=TIMEOUT, step=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


class TmuxTest(ScratchTest):
    """A scratch directory and a terminal in which zolf runs."""

    def start(self, env=None, columns=80, rows=25, stdin=None, prelude="", gate=None):
        """Starts the program in a fresh pane. prelude runs first (before the
        settings are saved); with gate (a FIFO path) the program starts only
        once open_gate() is called, and start() does not wait for it."""
        # Each terminal has a server of its own, ended at cleanup by its own
        # socket: a test that starts several ends every one of them.
        self.socket = socket = "zolf-keys-" + uuid.uuid4().hex[:12]
        self._pane = pane = []
        self.addCleanup(lambda: end_server(socket, pane))
        assignments = " ".join(f"{k}={shlex.quote(v)}" for k, v in (env or {}).items())
        redirect = f" < {shlex.quote(str(stdin))}" if stdin else ""
        wait_gate = f"cat {shlex.quote(str(gate))} > /dev/null; " if gate else ""
        script = (f"cd {shlex.quote(str(self.dir))}; ulimit -c 0; {prelude}stty -g > .tty-before; {wait_gate}"
                  f"env {assignments} {shlex.quote(BINARY)}{redirect}; echo $? > .rc.tmp; "
                  f"stty -g > .tty-after; mv .rc.tmp .rc; exec sleep 3600")
        self.tmux("new-session", "-d", "-s", "t", "-x", str(columns), "-y", str(rows), "sh", "-c", script)
        self.shell = int(self.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").strip())
        pane.append(self.shell)
        self.tty = self.tmux("display-message", "-p", "-t", "t", "#{pane_tty}").strip()
        if gate:
            return None
        self.pid = wait_for(self._child, "the program to start")
        pane.append(self.pid)
        return self.pid

    def open_gate(self, gate):
        """Lets a program started with gate run, and waits for it to start."""
        def opened():
            try:
                return os.open(gate, os.O_WRONLY | os.O_NONBLOCK) + 1  # the pane's cat reads it
            except OSError:
                return None
        os.close(wait_for(opened, "the pane to wait at the gate") - 1)
        self.pid = wait_for(self._child, "the program to start")
        self._pane.append(self.pid)
        return self.pid

    def tmux(self, *args):
        # The server takes this environment over to the pane.
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZOLF_") and not k.startswith("TMUX")}
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT, check=True, env=env)
        return done.stdout.decode()

    def _child(self):
        try:
            children = Path(f"/proc/{self.shell}/task/{self.shell}/children").read_text().split()
        except OSError:
            return None
        for child in children:
            try:
                if os.readlink(f"/proc/{child}/exe") == os.path.realpath(BINARY):
                    return int(child)
            except OSError:
                pass
        return None

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def wait_screen(self, text, timeout=TIMEOUT):
        text = text.rstrip(" ")  # the pane's rows come without trailing blanks
        return wait_for(lambda: text in self.screen() and self.screen(), repr(text) + " on the screen", timeout)

    def keys(self, *keys, literal=False):
        self.tmux("send-keys", "-t", "t", *(("-l",) if literal else ()), *keys)

    def type(self, text):
        self.keys(text, literal=True)

    def wait_keys_taken(self):
        """Waits until the program has read every key typed so far, and a
        little longer, so that the poll that reads them has acted on them."""
        import fcntl
        import struct
        fd = os.open(self.tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            def empty():
                return struct.unpack("i", fcntl.ioctl(fd, TIOCINQ, b"\0" * 4))[0] == 0
            wait_for(empty, "the typed keys to be read")
        finally:
            os.close(fd)
        time.sleep(0.2)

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
