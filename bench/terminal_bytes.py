#!/usr/bin/env python3
"""How much the program writes to a terminal for the whole dialogue.

Runs build/zolf (or $ZOLF_BIN) under strace in an 80x25 tmux pane, answers
both prompts with a name of 10 characters, and reports:

- the bytes written to the terminal, against the visible text of the
  dialogue (banner, prompts with their "? ", the two names);
- the writes made while the names are typed: once with one key per send
  (each key its own group), once with each name pasted at once (one group).

Usage: bench/terminal_bytes.py [--rounds N] [--row R]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

from tmux_pane import Pane  # noqa: E402

BINARY = str(Path(os.environ.get("ZOLF_BIN") or HERE.parent / "build" / "zolf").resolve())
BANNER = "ZOLF.EXE by Quorvindal"
LOAD = "Please enter the name of the file to load? "
SAVE = "Please enter the name of the file to save to? "
NAMES = ("input1.txt", "outpt1.txt")


class Shim:
    """What Pane needs of a test case."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, f, *args):
        self.cleanups.append((f, args))

    def fail(self, message):
        raise RuntimeError(message)

    def cleanup(self):
        for f, args in reversed(self.cleanups):
            f(*args)


WRITE = re.compile(r'^(\d+)\s+write\((\d+)<([^>]*)>, "((?:[^"\\]|\\.)*)"(\.\.\.)?, (\d+)\)\s+=\s+(\d+)')


def writes(trace: Path):
    """(bytes, text) of every write to the terminal, in order, whichever
    descriptor of it the program wrote to (strace -y names what each is)."""
    out = []
    for line in trace.read_text(errors="replace").splitlines():
        m = WRITE.match(line)
        if m and m.group(3).startswith(("/dev/pts/", "/dev/tty")):
            out.append((int(m.group(7)), m.group(4)))
    return out


def one_run(pasted: bool, row: int):
    shim = Shim()
    directory = Path(tempfile.mkdtemp(prefix="zolf-bench-"))
    try:
        (directory / NAMES[0]).write_bytes(b"abc\r\n")
        pane = Pane(shim, directory)
        trace = directory / "trace"
        pane.start(f"printf '\\033[{row};1H'\nstrace -qq -f -y -s 100000 -e trace=write -o {trace} {BINARY}\n"
                   "echo done > finished\nexec sleep 100000\n")
        pane.wait_text(LOAD.rstrip())
        for prompt, name in zip((LOAD, SAVE), NAMES):
            pane.wait_text(prompt.rstrip())
            marks = len(writes(trace))
            if pasted:
                pane.type(name)
                pane.wait_text(prompt + name)
            else:
                for i, c in enumerate(name):
                    pane.type(c)
                    pane.wait_text(prompt + name[: i + 1])
            typing = writes(trace)[marks:]
            yield ("typing", len(typing), sum(n for n, _ in typing))
            pane.keys("Enter")
        pane.wait_file("finished")
        everything = writes(trace)
        yield ("total", len(everything), sum(n for n, _ in everything))
    finally:
        shim.cleanup()
        shutil.rmtree(directory, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--row", type=int, default=1, help="the row the cursor stands on at start (1 to 25)")
    args = parser.parse_args()
    if not shutil.which("strace") or not shutil.which("tmux"):
        sys.exit("needs strace and tmux")
    visible = len(BANNER) + len(LOAD) + len(SAVE) + sum(len(n) for n in NAMES)
    for pasted in (False, True):
        label = "pasted (one group per name)" if pasted else "typed (one key at a time)"
        for round_ in range(args.rounds):
            results = list(one_run(pasted, args.row))
            typing = [r for r in results if r[0] == "typing"]
            total = [r for r in results if r[0] == "total"][0]
            print(f"{label}, round {round_ + 1}: total {total[2]} bytes in {total[1]} writes, "
                  f"visible text {visible}, ratio {total[2] / visible:.2f}; "
                  + "; ".join(f"name {i + 1}: {w} writes, {b} bytes" for i, (_, w, b) in enumerate(typing)))


if __name__ == "__main__":
    main()
