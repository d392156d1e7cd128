"""Saving to CON at a real terminal (tmux), through the real binary: every
byte of the copy is drawn as its code page 437 glyph, as the screen shows
any text; only bell, backspace, CR and LF act. Escape sequences in the file
(clearing the screen, the window title, colours) and bytes from 80h up never
reach the terminal as they are, whichever standard streams are redirected."""

import unittest

from terminal_run import LOAD, SAVE, TerminalTest
from zolf_run import dialogue

# Lines of the file, and the rows they show on the screen framed by the
# STX and ENQ lines.
LINES = [b"plain", b"\033[2J\033[H", b"\033]2;PWNED\007", b"\033[31mred", b"\x80\xb0\xe9", b"ab\bc"]
SHOWN = ["\u263b", "plain", "\u2190[2J\u2190[H", "\u2190]2;PWNED", "\u2190[31mred", "\u00c7\u2591\u0398", "ac",
         "\u2663"]
ACTING = [b"\033[2J", b"\033]2;", b"\033[31m", b"\x80"]


class SavedToCon(TerminalTest):
    def answer_unless_redirected(self, pane, redirect):
        """Types the answers "in.txt" and "CON" at the terminal, unless they
        come from the redirected standard input."""
        if "<" in redirect:
            return
        self.wait_editor()
        pane.type("in.txt")
        pane.keys("Enter")
        pane.wait_text("in.txt")
        pane.type("CON")
        pane.keys("Enter")

    def test_the_copy_is_drawn_as_glyphs(self):
        cases = [
            ("at the terminal", "", [SAVE + "CON"]),
            ("standard output redirected", "> out.log", ["CON"]),
            ("standard input redirected", "< answers", [SAVE + "CON"]),
            ("both redirected", "< answers > out.log", []),
        ]
        for name, redirect, before in cases:
            with self.fresh_case(name):
                self.write("in.txt", b"".join(line + b"\r\n" for line in LINES))
                self.write("answers", b"in.txt\rCON\r")
                pane = self.launch("printf 'kept on the screen\\n'", redirect=redirect)
                self.answer_unless_redirected(pane, redirect)
                self.assertEqual(self.finish(), 0)
                rows = pane.lines()
                self.assertEqual(rows[0], "kept on the screen", "the screen was not cleared")
                start = rows.index(SHOWN[0])
                self.assertEqual(rows[start - len(before):start + len(SHOWN)], before + SHOWN)
                raw = pane.raw()
                for sequence in ACTING:
                    self.assertNotIn(sequence, raw)
                title = pane.tmux("display-message", "-p", "-t", "z", "#{pane_title}")
                self.assertNotIn("PWNED", title)
                if ">" in redirect:
                    self.assertEqual(self.file("out.log"), dialogue(b"in.txt", b"CON"))
                else:
                    self.assertIn(LOAD + "in.txt", rows)
                self.modes_unchanged()

    def test_lf_goes_one_row_down_in_the_same_column(self):
        cases = [
            ("at the terminal", ""),
            ("standard output redirected", "> out.log"),
            ("standard input redirected", "< answers"),
            ("both redirected", "< answers > out.log"),
        ]
        for name, redirect in cases:
            with self.fresh_case(name):
                self.write("in.txt", b"ab\ncd\r\n")
                self.write("answers", b"in.txt\rCON\r")
                pane = self.launch(self.at_row(1), redirect=redirect)
                self.answer_unless_redirected(pane, redirect)
                self.assertEqual(self.finish(), 0)
                rows = pane.lines()
                start = rows.index("ab")
                self.assertEqual(rows[start - 1:start + 3], ["\u263b", "ab", "  cd", "\u2663"])
                self.modes_unchanged()


if __name__ == "__main__":
    unittest.main()
