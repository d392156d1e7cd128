"""Runs the real zolf binary under strace, with faults injected into the
system calls that touch one path (a file or directory of the scratch
directory, or a file the run makes there).

strace's -P keeps both the tracing and the injection to the calls on that
path, so that "when=N" counts the calls on it alone: the first directory
listing, the cut of the output file. A test class built on StraceTest is
skipped where strace is missing or may not trace (no ptrace allowed).
"""

import os
import shutil
import subprocess
import unittest
from collections import Counter
from functools import lru_cache
from pathlib import Path

from zolf_run import BINARY, Run, ScratchTest

STRACE = shutil.which("strace")


@lru_cache(maxsize=None)
def strace_works() -> bool:
    """Whether strace can trace a program here."""
    if not STRACE:
        return False
    done = subprocess.run([STRACE, "-qq", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    return done.returncode == 0


class StraceTest(ScratchTest):
    def setUp(self):
        if not strace_works():
            raise unittest.SkipTest("strace is not installed, or may not trace here")
        super().setUp()

    def traced_environment(self, env=None) -> dict:
        """The environment of a traced run: a sanitized build's leak check
        does not work under ptrace, and is left out."""
        full = self.environment(env)
        full["ASAN_OPTIONS"] = ":".join(filter(None, [full.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        return full

    def strace_command(self, path, faults=(), log=None):
        """The command that runs the program traced on path (resolved, as the
        program names it), with each fault ("name:error=EIO:when=2", strace's
        inject syntax) injected into the calls on it."""
        command = [STRACE, "-f", "-qq", "-o", str(log or os.devnull), "-P", str(Path(path).resolve())]
        for fault in faults:
            command += ["-e", "inject=" + fault]
        return command + [BINARY]

    def traced(self, answers: bytes, path, faults=(), env=None, timeout=60, **kwargs) -> Run:
        """Runs the program to its end with its answers, faults injected."""
        done = subprocess.run(self.strace_command(path, faults), input=answers, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=self.dir, env=self.traced_environment(env),
                              timeout=timeout, **kwargs)
        return Run(done.returncode, done.stdout, done.stderr, self.dir)

    def calls_on(self, answers: bytes, where: str, prepare=lambda: None) -> Counter:
        """How many calls of each name a run without faults makes on where (a
        name in the scratch directory, "." for itself), after prepare() has
        set the scratch directory up."""
        prepare()
        log = Path(self.dir.parent) / (self.dir.name + ".trace")
        self.addCleanup(lambda: log.unlink(missing_ok=True))
        subprocess.run(self.strace_command(self.dir / where, log=log), input=answers, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=self.dir, env=self.traced_environment(), timeout=60,
                       check=True)
        calls = Counter()
        for line in log.read_text().splitlines():
            fields = line.split(None, 1)
            if len(fields) == 2 and "(" in fields[1] and not fields[1].startswith(("+++", "---")):
                calls[fields[1].split("(", 1)[0]] += 1
        return calls
