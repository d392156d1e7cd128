"""Runs the real zolf binary in a scratch directory and gives what it did.

Used by the end-to-end tests: answers go in on standard input (ended with CR,
as the program reads them), and the result holds the return code, the bytes
of standard output and standard error, and the scratch directory to look at.
"""

import contextlib
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

BINARY = os.environ.get("ZOLF_BIN") or str(Path(__file__).resolve().parents[2] / "build" / "zolf")


def report(message: str, offset: str) -> bytes:
    """The report line of a numbered error, with its leading and trailing CR LF."""
    return (b"\r\n" + message.encode() + b" in line No line number in module ZOLF     at address 1000:"
            + offset.encode() + b"\r\n")


def dialogue(load: bytes, save: bytes) -> bytes:
    """What standard output holds for a run whose two answers were accepted."""
    return (b"\r\nZOLF.EXE by Quorvindal\r\n\r\n"
            b"Please enter the name of the file to load? " + load + b"\r\n"
            b"Please enter the name of the file to save to? " + save + b"\r\n")


def framed(*lines: bytes) -> bytes:
    """The output file for these loaded lines."""
    return b"\x02\r\n" + b"".join(line + b"\r\n" for line in lines) + b"\x05\r\n"


def reachable_by_others(path: Path) -> bool:
    """Whether a user who owns nothing here can reach path: every directory
    on the way lets others search it."""
    path = Path(path).resolve()
    return all(p.stat().st_mode & stat.S_IXOTH for p in [path, *path.parents] if p.is_dir())


# The numbers of the read and write system calls, and of the poll in which
# the program waits for a descriptor to be ready, as /proc/PID/syscall names
# them.
READ_WRITE = {"x86_64": ("0", "1"), "aarch64": ("63", "64")}
POLL = {"x86_64": "7", "aarch64": "73"}
OPEN = {"x86_64": "257", "aarch64": "56"}  # openat


def _call(pid) -> list:
    """The system call the process waits in and its arguments, as
    /proc/PID/syscall gives them; empty when it runs or is gone."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()
    except OSError:
        return []
    return [] if len(call) < 4 or call[0] == "running" else call


def _waits_on(pid, call, machine, fds) -> bool:
    """Whether call, a read, write or poll, is on one of fds (for a poll, its
    first descriptor)."""
    if call[0] in READ_WRITE[machine]:
        return int(call[1], 16) in fds
    try:
        with open(f"/proc/{pid}/mem", "rb") as mem:
            mem.seek(int(call[1], 16))
            return int.from_bytes(mem.read(4), "little", signed=True) in fds
    except (OSError, ValueError):
        # Its memory is not ours to read (no right to trace it): a poll is
        # a wait for one of the descriptors it was given.
        return True


def waiting_on(pid, fds):
    """Whether the process waits in a read or write on one of fds, or in a
    poll whose first descriptor is one of them. None when this machine's
    calls are not known here."""
    machine = os.uname().machine
    if machine not in READ_WRITE:
        return None
    call = _call(pid)
    return bool(call) and call[0] in (*READ_WRITE[machine], POLL[machine]) and _waits_on(pid, call, machine, fds)


def waiting_without_bound(pid, fds=None):
    """Whether the process waits for something to come with no time limit:
    in a read, or in a poll that has no timeout (a poll with one, such as the
    wait for the rest of a key sequence, ends by itself); with fds, only a
    wait on one of them counts. None when this machine's calls are not known
    here."""
    machine = os.uname().machine
    if machine not in READ_WRITE:
        return None
    call = _call(pid)
    if not call:
        return False
    if call[0] == POLL[machine]:
        timeout = int(call[3], 16)
        if machine == "x86_64" and not timeout & 0x80000000:  # poll's timeout in milliseconds, negative for none
            return False
        if machine == "aarch64" and timeout != 0:  # ppoll's, a pointer: none without one
            return False
    elif call[0] != READ_WRITE[machine][0]:
        return False
    return fds is None or _waits_on(pid, call, machine, fds)


# The event of an inotify watch that an open of the watched file raises.
IN_OPEN = 0x20


def _watches_opens(pid, fd) -> bool:
    """Whether fd of the process is an inotify watch of opens."""
    try:
        with open(f"/proc/{pid}/fdinfo/{fd}") as f:
            info = f.read()
    except OSError:
        return False
    return any(int(word[len("mask:"):], 16) & IN_OPEN
               for line in info.splitlines() if line.startswith("inotify")
               for word in line.split() if word.startswith("mask:"))


def waiting_to_open(pid):
    """Whether the process waits to open a FIFO until its other side comes:
    in the open itself, or in a poll whose first descriptor watches the
    FIFO's opens. None when this machine's calls are not known here."""
    machine = os.uname().machine
    if machine not in OPEN:
        return None
    call = _call(pid)
    if not call:
        return False
    if call[0] == OPEN[machine]:
        return True
    if call[0] != POLL[machine]:
        return False
    try:
        with open(f"/proc/{pid}/mem", "rb") as mem:
            mem.seek(int(call[1], 16))
            first = int.from_bytes(mem.read(4), "little", signed=True)
    except (OSError, ValueError):
        return False
    return _watches_opens(pid, first)


def waiting_in_poll(pid, fds):
    """Whether the process waits in a poll whose first descriptor is one of
    fds, with a timeout or without."""
    machine = os.uname().machine
    call = _call(pid)
    return machine in POLL and bool(call) and call[0] == POLL[machine] and _waits_on(pid, call, machine, fds)


def descriptors(pid) -> dict:
    """The open descriptors of the process, each with what it is open on."""
    found = {}
    try:
        entries = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    for fd in entries:
        try:
            found[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    return found


def wait_in_read_or_write(test: unittest.TestCase, process: subprocess.Popen, timeout=60, fds=(0, 1)):
    """Waits until the program waits to read or write handle 0 or 1 (its
    start-up is over then, and it stays there until the test acts), or only
    those of fds."""
    if waiting_on(process.pid, fds) is None:
        test.skipTest("the read and write system call numbers of this machine are not known here")
    deadline = time.monotonic() + timeout
    while True:
        if waiting_on(process.pid, fds):
            return
        if process.poll() is not None or time.monotonic() > deadline:
            try:
                call = Path(f"/proc/{process.pid}/syscall").read_text().split()
            except OSError:
                call = []
            raise AssertionError(f"the program never waited for its standard input or output: {call}")
        time.sleep(0.01)


@dataclass
class Run:
    code: int
    stdout: bytes
    stderr: bytes
    cwd: Path

    def file(self, name: str) -> bytes:
        return (self.cwd / name).read_bytes()

    def exists(self, name: str) -> bool:
        return (self.cwd / name).exists()


class ScratchTest(unittest.TestCase):
    """A test with a scratch directory that the program runs in as drive C:."""

    _case_cleanups = None  # the cleanups of the case under way, if any

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="zolf-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def addCleanup(self, function, /, *args, **kwargs):
        # Within a case, what it starts or makes ends with the case.
        if self._case_cleanups is not None:
            self._case_cleanups.callback(function, *args, **kwargs)
        else:
            super().addCleanup(function, *args, **kwargs)

    @contextlib.contextmanager
    def fresh_case(self, msg=None, **params):
        """One case of a table, as a subTest with a fixture of its own: the
        test's setUp made again (a new scratch directory), and everything the
        case starts or makes (processes, panes, descriptors, folders) ended
        and removed when the case ends, before the next one begins."""
        with self.subTest(msg, **params), contextlib.ExitStack() as cleanups:
            self._case_cleanups = cleanups
            try:
                self.setUp()
                yield
            finally:
                self._case_cleanups = None

    def write(self, name: str, data: bytes) -> Path:
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    @staticmethod
    def environment(env=None) -> dict:
        """The test's environment without the program's own variables, plus env."""
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("ZOLF_") or k == "ZOLF_BIN"}
        full_env.update(env or {})
        return full_env

    def binary_for_others(self) -> str:
        """A copy of the binary that another user can run, whatever folder
        the build lies in (a root user's home, a private temporary folder).
        Skips the test when the scratch directory itself is out of reach."""
        if not reachable_by_others(self.dir.parent):
            raise unittest.SkipTest(f"{self.dir.parent} is closed to other users: the run as another user "
                                    "could not enter its scratch directory")
        if getattr(self, "_shared_binary", None) is None:
            folder = Path(tempfile.mkdtemp(prefix="zolf-bin-"))
            # One copy for the whole test, every case of it included.
            unittest.TestCase.addCleanup(self, shutil.rmtree, folder, ignore_errors=True)
            folder.chmod(0o755)
            copy = folder / "zolf"
            shutil.copyfile(BINARY, copy)
            copy.chmod(0o755)
            self._shared_binary = str(copy)
        return self._shared_binary

    def zolf(self, answers: bytes, env=None, timeout=60, cwd=None, **kwargs) -> Run:
        """Runs the program to its end. With user= it runs as that user, from
        a copy of the binary that the user can reach."""
        cwd = Path(cwd or self.dir)
        binary = self.binary_for_others() if "user" in kwargs else BINARY
        done = subprocess.run([binary], input=answers, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=cwd, env=self.environment(env), timeout=timeout, **kwargs)
        return Run(done.returncode, done.stdout, done.stderr, cwd)

    def start(self, answers, env=None, cwd=None, **kwargs) -> subprocess.Popen:
        """Starts the program with its answers written and standard input closed
        (left open when answers is None); finish() waits for it. For tests that
        act on the program or its files while it runs."""
        process = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=Path(cwd or self.dir),
                                   env=self.environment(env), **kwargs)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        if answers is not None:
            self.answer(process, answers)
        return process

    @staticmethod
    def answer(process: subprocess.Popen, answers: bytes):
        """Writes the answers and closes the program's standard input."""
        process.stdin.write(answers)
        process.stdin.close()
        process.stdin = None

    @staticmethod
    def wait_for(process: subprocess.Popen, text: bytes) -> bytes:
        """Reads standard output until text has come; gives what was read."""
        got = b""
        while text not in got:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                raise AssertionError("output ended before %r: %r" % (text, got))
            got += chunk
        return got

    def finish(self, process: subprocess.Popen, timeout=60, already=b"") -> Run:
        """Waits for the end; already is output that wait_for read before."""
        stdout, stderr = process.communicate(timeout=timeout)
        return Run(process.returncode, already + stdout, stderr, self.dir)

    def convert(self, data: bytes, load=b"in.txt", save=b"out.txt", **kwargs) -> Run:
        """Loads data from the load file and saves to the save file."""
        self.write(load.decode("latin-1"), data)
        return self.zolf(load + b"\r" + save + b"\r", **kwargs)
