"""Every key of the line editor, pressed at a terminal (a tmux pane): what the
edit line shows after Enter, the name stored (the file the program then
creates), and the bells the key sounds."""

import unittest
from dataclasses import dataclass

from terminal_run import HIT_ANY_KEY, LOAD, SAVE, Key, TerminalTest, keys
from zolf_run import framed

BAD_NAME = "Bad file name"
UNCHECKED = object()  # the stored name is not looked at (what file it makes is the name rules' affair)


class Wait(str):
    """A step that waits until the edit line shows this text (after an Esc,
    so that the next key is not read as Alt with that key)."""


def k(name):
    return Key(name)


@dataclass
class Case:
    steps: list
    shown: str             # the edit line after Enter
    stored: object = None  # the name of the file made; BAD_NAME for error 64
    bells: int = 0
    enter: bool = True     # False when the steps end the line themselves
    erase: str = ""        # an erase character for stty before the run


HOME, END, LEFT, RIGHT, INS, DEL = k("Home"), k("End"), k("Left"), k("Right"), k("IC"), k("DC")

# The extended keys of the PC keyboard, as a terminal sends them.
EXTENDED = {
    "F1 to F12 do nothing": Case(["ab", *keys(*[f"F{n}" for n in range(1, 13)]), "c"], "abc", "abc"),
    "Ctrl+Left: word left, insert off": Case(["ab.cd", INS, k("C-Left"), "X"], "ab.Xd", "ab.Xd"),
    "Ctrl+Left over separators": Case(["ab.cd..", k("C-Left"), k("C-Left"), "X"], "Xb.cd..", BAD_NAME),
    "Ctrl+Right: word right, insert off": Case(["ab.cd", HOME, INS, k("C-Right"), "X"], "ab.Xd", "ab.Xd"),
    "Ctrl+Right to the end": Case(["ab.cd", HOME, k("C-Right"), k("C-Right"), "e"], "ab.cde", "ab.cde"),
    "Ctrl+End: delete to the end": Case(["abcdef", LEFT, LEFT, LEFT, k("C-End"), ".t"], "abc.t", "abc.t"),
    "Home, insert off": Case(["bc.t", INS, HOME, "a"], "ac.t", "ac.t"),
    "Home, then insert": Case(["bc.t", HOME, INS, "a"], "abc.t", "abc.t"),
    "Ctrl+Home: bell": Case(["ab", k("C-Home"), "c"], "abc", "abc", bells=1),
    "End": Case(["abc", HOME, END, ".t"], "abc.t", "abc.t"),
    "Ins inserts": Case(["ac", LEFT, INS, "b"], "abc", "abc"),
    "Ins twice overwrites": Case(["ac", LEFT, INS, INS, "b"], "ab", "ab"),
    "Ctrl+PgDn: bell": Case(["ab", k("C-NPage"), "c"], "abc", "abc", bells=1),
    "Right over a byte": Case(["abc", HOME, RIGHT, "X"], "aXc", "aXc"),
    "Right at the end adds a blank": Case(['"a', RIGHT, 'b"'], '"a b"', "a b"),
    "Right at the end, blank removed unquoted": Case(["ab", RIGHT], "ab", "ab"),
    "Right switches insert off": Case(["ac", HOME, INS, RIGHT, "b"], "ab", "ab"),
    "Left": Case(["abc", LEFT, "X"], "abX", "abX"),
    "Left switches insert off": Case(["abc", INS, LEFT, "X"], "abX", "abX"),
    "Left at position 0": Case(["bc", HOME, LEFT, INS, "a"], "abc", "abc"),
    "Up and Down: bells": Case(["ab", k("Up"), k("Down"), "c"], "abc", "abc", bells=2),
    "Del": Case(["xabc", HOME, DEL], "abc", "abc"),
    "Del at the end does nothing": Case(["abc", DEL], "abc", "abc"),
    "Del keeps insert": Case(["xbc", HOME, INS, DEL, "a"], "abc", "abc"),
    "PgUp, PgDn, Shift+Tab, Alt+A: bells": Case(["ab", *keys("PPage", "NPage", "BTab", "M-a"), "c"], "abc", "abc",
                                                bells=4),
}

# The control characters, typed with Ctrl and a letter or sign.
CONTROL = {
    "characters taken into the text": Case(["a", *keys("C-a", "C-d", "C-o", "C-q", "C-v", "C-w", "C-x", "C-y",
                                                       "C-z")], "a☺♦☼◄▬↨↑↓→", BAD_NAME),
    "Ctrl+@ (a zero byte): bell": Case(["ab", k("C-Space"), "c"], "abc", "abc", bells=1),
    "Ctrl+B: word left": Case(["ab.cd", k("C-b"), "X"], "ab.Xd", "ab.Xd"),
    "Ctrl+E: delete to the end": Case(["abcdef", LEFT, LEFT, LEFT, k("C-e"), ".t"], "abc.t", "abc.t"),
    "Ctrl+F: word right": Case(["ab.cd", HOME, k("C-f"), "X"], "ab.Xd", "ab.Xd"),
    "Ctrl+J: nothing but insert off": Case(["ac", LEFT, INS, k("C-j"), "b"], "ab", "ab"),
    "Ctrl+K: home": Case(["bc.t", k("C-k"), INS, "a"], "abc.t", "abc.t"),
    "Ctrl+M: finishes the line": Case(["abc", HOME, k("C-m")], "abc", "abc", enter=False),
    "Enter with the edit position inside": Case(["abc", LEFT, LEFT, k("Enter")], "abc", "abc", enter=False),
    "Ctrl+N: end": Case(["abc", HOME, k("C-n"), ".t"], "abc.t", "abc.t"),
    "Ctrl+U: clear the line": Case(["xyz", k("C-u"), Wait(""), "abc"], "abc", "abc"),
    "Esc: clear the line": Case(["xyzuvw", LEFT, LEFT, k("Escape"), Wait(""), "abc"], "abc", "abc"),
    "Esc keeps insert off": Case(["xy", INS, k("Escape"), Wait(""), "ab", HOME, "c"], "cb", "cb"),
    "Ctrl+Backslash: right": Case(["abc", HOME, k("C-\\"), "X"], "aXc", "aXc"),
    "Ctrl+Right bracket: left": Case(["abc", k("C-]"), "X"], "abX", "abX"),
    "Ctrl+H: backspace": Case(["abcx", k("C-h"), ".t"], "abc.t", "abc.t"),
    "Backspace": Case(["abcx", k("BSpace"), ".t"], "abc.t", "abc.t"),
    "Backspace inside keeps insert": Case(["ac", LEFT, INS, k("BSpace"), "ab"], "abc", "abc"),
    "Backspace at position 0 deletes the first byte": Case(["xabc", HOME, k("BSpace")], "abc", "abc"),
    "Backspace in an empty line: nothing, no bell": Case([k("BSpace"), "abc"], "abc", "abc"),
    "Tab at position 3 places 5 blanks": Case(['"ab', k("Tab"), 'c"'], '"ab     c"', "ab     c"),
    "Ctrl+I at position 5 places 3 blanks": Case(['"abcd', k("C-i"), 'x"'], '"abcd   x"', "abcd   x"),
    "Tab at position 8 places 8": Case(["abcdefgh", k("Tab"), "x"], "abcdefgh        x", UNCHECKED),
    "Tab inserts in insert mode": Case(["ab", HOME, INS, k("Tab")], "        ab", "ab"),
    "Ctrl+R: insert": Case(["ac", LEFT, k("C-r"), "b"], "abc", "abc"),
    "Ctrl+T twice: the key line and back": Case(["ab", k("C-t"), k("C-t"), "c"], "abc", "abc"),
    "Ctrl+G, Ctrl+L, Ctrl+6, Ctrl+minus: bells": Case(["ab", *keys("C-g", "C-l", "C-^", "C-_"), "c"], "abc", "abc",
                                                      bells=4),
    "the erase key is Backspace": Case(["abx", k("C-h"), k("BSpace"), "b"], "ab⌂b", "ab\x7fb", erase="^H"),
}

# Typed characters: ASCII, the house glyph and the upper half of code page
# 437 become bytes; any other character is refused with the bell.
CHARACTERS = {
    "code page 437 characters": Case(["a", "é", "⌂", "b"], "aé⌂b", "aé\x7fb"),
    "a character outside code page 437: bell": Case(["a€b"], "ab", "ab", bells=1),
    "the 7Fh byte when the erase key is Ctrl+H": Case(["a", k("BSpace"), "b"], "a⌂b", "a\x7fb", erase="^H"),
}


class EditKeys(TerminalTest):
    def setUp(self):
        super().setUp()
        self.write("in.txt", b"abc\r\n")

    def run_case(self, case: Case):
        """Answers in.txt, then edits the second answer with the keys of the case."""
        setup = f"stty erase '{case.erase}'" if case.erase else ""
        pane = self.launch(self.at_row(1), setup=setup)
        pane.wait_text(LOAD.rstrip())
        pane.type("in.txt")
        pane.keys("Enter")
        pane.wait_text(SAVE.rstrip())
        for step in case.steps:
            if isinstance(step, Wait):
                pane.wait_row(5, (SAVE + step).rstrip())
            elif isinstance(step, Key):
                pane.keys(step)
                if step == "Escape":
                    self.wait_keys_taken()  # Esc alone, not the start of a sequence
            else:
                pane.type(step)
        if case.enter:
            pane.keys("Enter")
        if case.stored == BAD_NAME:
            pane.wait_text(HIT_ANY_KEY)
            self.assertIn(BAD_NAME, pane.screen())
            pane.keys("Enter")
            self.assertEqual(self.finish(), 255)
            self.assertEqual(self.created(), [])
        elif case.stored is UNCHECKED:
            self.finish()
        else:
            self.assertEqual(self.finish(), 0, pane.screen())
            self.assertEqual(self.created(), [case.stored])
            self.assertEqual(self.file(case.stored), framed(b"abc"))
        self.assertEqual(pane.lines()[4], (SAVE + case.shown).rstrip())
        self.assertEqual(pane.lines()[24], "")
        self.assertEqual(self.bells(), case.bells)
        self.modes_unchanged()

    def run_table(self, table):
        for name, case in table.items():
            with self.fresh_case(name):
                self.run_case(case)

    def test_extended_keys(self):
        self.run_table(EXTENDED)

    def test_control_keys(self):
        self.run_table(CONTROL)

    def test_typed_characters(self):
        self.run_table(CHARACTERS)

    def test_the_255_byte_limit_and_groups_refused_whole(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type(" " * 200)
        pane.type(" " * 49 + "in.txt")  # 249 blanks and in.txt: 255 bytes
        pane.wait_row(7, " " * 52 + "in.txt")  # rows 4 to 6 hold 37 + 80 + 80 bytes
        self.assertEqual(pane.cursor(), (59, 7, True))
        pane.keys("x")  # one more: the bell, nothing taken
        pane.wait_raw(b"\x07")
        pane.keys("Home")
        pane.type("abc")  # overwrite inside a full line is taken
        pane.wait_row(4, LOAD + "abc")
        pane.keys("Home", "Escape")
        pane.wait_row(4, LOAD.rstrip())
        pane.type(" " * 250)
        pane.wait_for(lambda: pane.cursor() == (54, 7, True), "the cursor after 250 blanks")
        pane.type("abcdef")  # six that arrive together: refused together
        pane.wait_raw(b"\x07", 2)
        pane.keys("Tab")  # 6 blanks at position 250: refused whole
        pane.wait_raw(b"\x07", 3)
        pane.type("in.tx")  # five fit
        pane.wait_row(7, " " * 53 + "in.tx")
        pane.keys("Enter")
        pane.wait_text(SAVE.rstrip())
        self.assertEqual(pane.lines()[7], SAVE.rstrip(), "the line end after the row that holds the end")
        pane.keys("C-c")
        pane.wait_text(HIT_ANY_KEY)
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(self.bells(), 3)


if __name__ == "__main__":
    unittest.main()
