"""The dialogue at a terminal with standard output redirected: to a file,
where the screen is the program's own, and to a pipe whose reader shows what
it reads on the same terminal (cat, tee). In tmux and in GNU screen, at a
wide and at a narrow window: what the screen shows of an answer agrees with
the answer at every moment (after a resize, a stop and continue, edits of a
full row, Home in a long answer), nothing of the reader's text is drawn over,
the last row keeps what it shows, and an answer typed ahead is drawn only
after the reader has shown the dialogue."""

import fcntl
import os
import signal
import struct
import termios
from pathlib import Path

from terminal_run import BANNER, LOAD, SAVE, TerminalTest, program_in

TERMINALS = ("tmux", "screen")
WIDTHS = (80, 40)
OUTPUTS = {
    # Nobody else writes on the terminal: the screen is the program's own.
    "a file": ("> out.log", "out.log"),
    # The reader shows the dialogue on the same terminal.
    "a pipe to tee": ("| tee t.log", "t.log"),
}
# Every byte tells its place within 62.
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def wrapped(text: str, columns: int) -> list:
    """The rows a text written from column 1 fills."""
    return [text[i:i + columns] for i in range(0, max(len(text), 1), columns)]


class Answer:
    """The answer as the line editor keeps it (overwrite mode), for the keys
    these tests type."""

    def __init__(self):
        self.text = ""
        self.position = 0

    def type(self, text: str):
        for c in text:
            self.text = self.text[:self.position] + c + self.text[self.position + 1:]
            self.position += 1

    def key(self, name: str):
        if name == "Left":
            self.position = max(0, self.position - 1)
        elif name == "Home":
            self.position = 0
        elif name == "End":
            self.position = len(self.text)
        elif name == "BSpace":
            if self.position > 0:
                self.text = self.text[:self.position - 1] + self.text[self.position:]
                self.position -= 1
            else:
                self.text = self.text[1:]
        elif name == "DC":  # Del
            self.text = self.text[:self.position] + self.text[self.position + 1:]
        else:
            raise ValueError(name)


class RedirectedTest(TerminalTest):
    rows = 25

    def setUp(self):
        super().setUp()
        self.write("in.txt", b"abc\r\n")

    def start(self, terminal, columns, redirect, prelude=None, before_zolf=""):
        return self.launch(self.at_row(1) if prelude is None else prelude, redirect=redirect, columns=columns,
                           in_screen=terminal == "screen", before_zolf=before_zolf)

    def program(self) -> int:
        return self.pane.wait_for(lambda: program_in(self.pane), "the program to start")

    def program_size(self, pid):
        """The size of the program's terminal (screen's window, in screen)."""
        fd = os.open(os.readlink(f"/proc/{pid}/fd/0"), os.O_RDONLY | os.O_NOCTTY)
        try:
            rows, columns = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))[:2]
        finally:
            os.close(fd)
        return columns, rows

    def resize(self, columns, rows):
        pid = self.program()
        self.pane.tmux("resize-window", "-t", "z", "-x", str(columns), "-y", str(rows))
        self.pane.columns, self.pane.rows = columns, rows
        self.pane.wait_for(lambda: self.program_size(pid) == (columns, rows), f"the window at {columns}x{rows}")

    def cells(self) -> str:
        """Every cell of the pane, row by row."""
        return "".join(line.ljust(self.pane.columns) for line in self.pane.lines())

    def shows(self, answer: Answer) -> bool:
        """Whether the cursor is shown on the byte at the edit position, with
        the whole answer drawn around it (wrapping at the margin) and a blank
        after it."""
        column, row, visible = self.pane.cursor()
        if not visible:
            return False
        cells = self.cells()
        start = (row - 1) * self.pane.columns + column - 1 - answer.position
        end = start + len(answer.text)
        return start >= 0 and cells[start:end] == answer.text and cells[end:end + 1] in ("", " ")

    def wait_shows(self, answer: Answer, what: str):
        self.pane.wait_for(lambda: self.shows(answer), f"{answer.text!r} shown, the cursor on byte "
                                                       f"{answer.position}, {what}")

    def wait_editor(self, log=None):
        """Waits until the editor shows its cursor for the first answer:
        once the question is in the log, or without one the banner on the
        screen (the cursor is hidden from the program's first output on)."""
        if log is None:
            self.pane.wait_text(BANNER)
        else:
            self.pane.wait_for(lambda: (self.dir / log).exists() and LOAD.encode() in self.file(log),
                               "the first question in the log")
        self.pane.wait_for(lambda: self.pane.cursor()[2], "the cursor shown")


class AnswerAsShown(RedirectedTest):
    """Through resizes, a continue signal, edits of a full row and Home in a
    long answer: the screen shows the answer the editor holds, the cursor on
    its edit position, and the answer at Enter is that one."""

    SCENARIOS = {
        "resized with the cursor inside the answer": [
            ("type", "abcdefghij"), ("key", "Left", 3), ("resize", -2), ("type", "Z"), ("resize", 2), ("type", "Y")],
        "continued with the cursor inside the answer": [
            ("type", "abcdefghij"), ("key", "Left", 3), ("continue",), ("type", "Z")],
        "a full row edited": [
            ("fill",), ("key", "Left", 5), ("key", "BSpace"), ("type", "Z"), ("key", "End"), ("key", "BSpace"),
            ("key", "Home"), ("key", "DC"), ("type", "Y"), ("key", "End"), ("type", "X")],
        "a long answer, Home and End": [
            ("type", (DIGITS * 2)[:120]), ("key", "Home"), ("type", "XY"), ("key", "End"), ("type", "Q")],
    }

    def run_scenario(self, terminal, columns, redirect, log, steps):
        self.start(terminal, columns, redirect)
        self.wait_editor(log)
        answer = Answer()
        self.wait_shows(answer, "at the start")
        for step in steps:
            kind = step[0]
            if kind == "type":
                self.pane.type(step[1])
                answer.type(step[1])
            elif kind == "fill":
                # Up to the last column of the edit line's first row.
                text = (DIGITS * 4)[:self.pane.columns - self.pane.cursor()[0] + 1]
                self.pane.type(text)
                answer.type(text)
            elif kind == "key":
                for _ in range(step[2] if len(step) > 2 else 1):
                    self.pane.keys(step[1])
                    answer.key(step[1])
            elif kind == "resize":
                self.resize(self.pane.columns + step[1], self.pane.rows)
            elif kind == "continue":
                os.kill(self.program(), signal.SIGCONT)
            self.wait_shows(answer, f"after {step}")
        self.pane.keys("Enter")
        self.pane.wait_for(lambda: SAVE.encode() in self.file(log) if (self.dir / log).exists() else False,
                           "the second question")
        self.pane.type("out.txt")
        self.pane.keys("Enter")
        self.finish()
        self.assertIn(LOAD.encode() + answer.text.encode() + b"\r\n", self.file(log), "the answer as shown")
        self.modes_unchanged()

    def test_the_screen_agrees_with_the_answer(self):
        for terminal in TERMINALS:
            for columns in WIDTHS:
                for output, (redirect, log) in OUTPUTS.items():
                    for name, steps in self.SCENARIOS.items():
                        with self.fresh_case(terminal=terminal, columns=columns, output=output, scenario=name):
                            self.run_scenario(terminal, columns, redirect, log, steps)


class LastRowKept(RedirectedTest):
    """Started near the bottom of a full screen, or on its last row: the
    dialogue and a long answer scroll the rows above the last one only, on
    every kind of standard output; the last row keeps what it showed."""

    def test_the_last_row_is_never_written(self):
        outputs = dict(OUTPUTS, **{"a pipe to cat": ("| cat", None)})
        for terminal in TERMINALS:
            for columns in WIDTHS:
                for output, (redirect, log) in outputs.items():
                    for start in (self.rows - 2, self.rows):
                        with self.fresh_case(terminal=terminal, columns=columns, output=output, start=start):
                            self.run_case(terminal, columns, redirect, log, start)

    def run_case(self, terminal, columns, redirect, log, start):
        prelude = ("printf '" + "\\n".join(f"line {n}" for n in range(1, self.rows + 1)) +
                   f"'; printf '\\033[{start};1H'")
        self.start(terminal, columns, redirect, prelude=prelude)
        self.wait_editor(log)
        last = f"line {self.rows}"
        self.assertEqual(self.pane.lines()[-1], last)
        answer = Answer()
        answer.type((DIGITS * 5)[:columns * 2 + columns // 2])
        self.pane.type(answer.text)
        self.wait_shows(answer, "after typing")
        self.assertEqual(self.pane.lines()[-1], last, "the answer scrolled the rows above")
        self.pane.keys("Home")
        answer.key("Home")
        self.wait_shows(answer, "after Home")
        self.pane.keys("Enter")
        self.pane.wait_for(lambda: self.pane.cursor()[2], "the second question")
        self.pane.type("out.txt")
        self.pane.keys("Enter")
        self.finish()
        self.assertEqual(self.pane.lines()[-1], last, "the dialogue scrolled the rows above")
        self.modes_unchanged()


class TypedAhead(RedirectedTest):
    """Both answers typed before the program starts (the shell still
    waiting), the second CON: the reader shows the dialogue first, the
    answers are drawn after their questions, the reader's echo of each stays,
    and the copy drawn on CON comes below it."""

    def test_answers_typed_ahead_follow_the_readers_dialogue(self):
        for terminal in TERMINALS:
            for columns in WIDTHS:
                for reader in ("cat", "tee t.log"):
                    with self.fresh_case(terminal=terminal, columns=columns, reader=reader):
                        gate = self.dir / "gate"
                        os.mkfifo(gate)
                        # The shell waits at the gate with its cursor in column 1 of row 1.
                        self.start(terminal, columns, f"| {reader}", prelude="printf '\\033[1;1Hgate\\r'",
                                   before_zolf=f"cat {gate} > /dev/null; ")
                        self.pane.wait_row(1, "gate")
                        self.pane.type("in.txt")
                        self.pane.keys("Enter")
                        self.pane.type("CON")
                        self.pane.keys("Enter")
                        self.pane.wait_for(lambda: self.pane.lines()[:2] == ["in.txt", "CON"],
                                           "the terminal's echo of the keys")
                        os.close(os.open(gate, os.O_WRONLY))
                        self.finish()
                        rows = []
                        for line in ["in.txt", "CON", "", BANNER, "", LOAD + "in.txt", "in.txt", SAVE + "CON",
                                     "CON", "\u263b", "abc", "\u2663"]:
                            rows += [r.rstrip() for r in wrapped(line, columns)]
                        self.assertEqual(self.pane.lines()[:len(rows) + 1], rows + [""])
                        self.modes_unchanged()


if __name__ == "__main__":
    import unittest

    unittest.main()
