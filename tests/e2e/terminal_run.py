"""The program run at a terminal: a tmux pane of its own that runs a small
script (the terminal's settings saved before, the cursor placed, zolf run,
its return code and the settings after written to files), and the helpers
the terminal tests share."""

import shlex
import unittest
from pathlib import Path

from tmux_pane import Pane, have_tmux
from zolf_run import BINARY as _BINARY, ScratchTest

BINARY = str(Path(_BINARY).resolve())

LOAD = "Please enter the name of the file to load? "
SAVE = "Please enter the name of the file to save to? "
HIT_ANY_KEY = "Hit any key to return to system"
BANNER = "ZOLF.EXE by Quorvindal"


class Key(str):
    """A tmux key name (Enter, C-Left, F1), as against literal text."""


def keys(*names):
    return [Key(n) for n in names]


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class TerminalTest(ScratchTest):
    columns = 80
    rows = 25

    def launch(self, prelude="", redirect="", columns=None, rows=None, utf8=True, before_zolf="", setup=""):
        """Starts zolf in a fresh pane. setup is shell run before the
        terminal's settings are saved; prelude is shell run then (it may
        write to the terminal to place the cursor); redirect is appended to
        the command line."""
        self.pane = Pane(self, self.dir, columns or self.columns, rows or self.rows, utf8)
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
                "out.log"}
        return sorted(p.name for p in Path(self.dir).iterdir() if p.name not in ours)

    def file(self, name: str) -> bytes:
        return (Path(self.dir) / name).read_bytes()

    def wait_editor(self):
        """Waits until the line editor first shows its cursor (the normal
        cursor style is set then), for runs whose prompt is not on the screen."""
        self.pane.wait_raw(b"\033[3 q")

    def bells(self) -> int:
        return self.pane.raw().count(b"\x07")
