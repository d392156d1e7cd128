"""The program at a real terminal (a tmux pane): the screen it leaves, where
the cursor stands, the edit line, the key line, the report and the closing
prompt, the streams when one of them is redirected, and the terminal given
back as it was found."""

import os
import signal
import unittest
from pathlib import Path

from terminal_run import BANNER, HIT_ANY_KEY, LOAD, SAVE, Key, TerminalTest
from zolf_run import dialogue, framed

REPORT_53 = "File not found in line No line number in module ZOLF     at address 1000:00F1"


def filled(count: int):
    """Rows of text that stand on the terminal before the program starts."""
    return [f"line {n}" for n in range(1, count + 1)]


class Screen(TerminalTest):
    def setUp(self):
        super().setUp()
        self.write("in.txt", b"abc\r\n")

    def dialogue_rows(self, load="in.txt", save="out.txt"):
        return ["", BANNER, "", LOAD + load, SAVE + save]

    def test_what_the_operator_sees_from_row_1(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        self.assertEqual(pane.cursor(), (44, 4, True), "typing starts in column 44, the cursor shown")
        pane.type("in.txt")
        pane.keys("Enter")
        pane.wait_text(SAVE.rstrip())
        pane.wait_for(lambda: pane.cursor() == (47, 5, True), "the cursor in column 47")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(pane.lines()[:6], self.dialogue_rows() + [""])
        self.assertEqual(pane.cursor()[:2], (1, 6), "column 1 of the row after the last answer")
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        # Every row in the attribute 07h: no colour or other attribute on the screen.
        self.assertNotIn("\033[", "".join(pane.lines(attributes=True)[:6]).replace("\033[39m", "").replace(
            "\033[49m", ""))
        self.modes_unchanged()

    def test_from_the_last_row_the_window_scrolls_and_the_last_row_stays(self):
        rows = filled(24)
        prelude = "printf '" + "\\n".join(rows) + "\\nbottom row text\\r'"
        pane = self.launch(prelude)
        pane.wait_text(LOAD.rstrip())
        # The first screen action scrolled rows 1 to 24 up; the banner then
        # comes after the empty line made by the first line end.
        pane.type("in.txt")
        pane.keys("Enter")
        pane.wait_text(SAVE.rstrip())
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        lines = pane.lines()
        self.assertEqual(lines[:18], rows[6:], "six scrolls of the window: the pending one and five line ends")
        self.assertEqual(lines[18:24], self.dialogue_rows() + [""])
        self.assertEqual(lines[24], "bottom row text", "the last row keeps what it showed")
        self.assertEqual(pane.cursor()[:2], (1, 24))
        self.modes_unchanged()

    def test_long_answer_wraps_at_the_margin_and_the_line_end_follows_its_end(self):
        # 37 blanks fill row 4 from column 44; the rest wraps to row 5. The
        # scanner skips the leading blanks, so the stored name is in.txt.
        answer = " " * 40 + "in.txt"
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type(answer)
        pane.wait_row(5, "   in.txt")
        self.assertEqual(pane.cursor(), (10, 5, True))
        # Enter with the edit position on the first row: the line end still
        # starts from the row that holds the end of the text.
        pane.keys("Home")
        pane.wait_for(lambda: pane.cursor()[:2] == (44, 4), "the cursor at the start of the text")
        pane.keys("Enter")
        pane.wait_row(6, SAVE.rstrip())
        self.assertEqual(pane.lines()[4], "   in.txt", "nothing of the typed text is written over")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(self.file("out.txt"), framed(b"abc"))

    def test_text_of_the_last_column_puts_the_cursor_on_the_next_row(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type("x" * 37)  # fills row 4 to column 80
        pane.wait_for(lambda: pane.cursor() == (1, 5, True), "the cursor in column 1 of row 5")
        pane.keys("Left")
        pane.wait_for(lambda: pane.cursor() == (80, 4, True), "the cursor back in column 80")
        pane.keys("Escape")
        pane.wait_row(4, LOAD.rstrip())
        pane.type("in.txt")
        pane.keys("Enter")
        pane.wait_row(5, SAVE.rstrip())
        pane.keys("C-c")
        pane.wait_text(HIT_ANY_KEY)
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)

    def test_output_that_ends_in_the_last_column_hands_the_cursor_back_on_the_next_row(self):
        # The save prompt (46), 27 typed bytes and "*Break*" (7) fill the row
        # to column 80 exactly; the shell then writes from column 1 below.
        answers = "printf 'in.txt\\rabcdefghijklmnopqrstuvwxyz0\\003' | "
        full_row = SAVE + "abcdefghijklmnopqrstuvwxyz0*Break*"
        self.assertEqual(len(full_row), 80)
        cases = {
            "inside the window": (self.at_row(1), 5, (1, 6)),
            "on the last row of the window": ("printf '" + "\\n".join(filled(24)) + "\\r'", 23, (1, 24)),
        }
        for name, (prelude, row, cursor) in cases.items():
            with self.fresh_case(name):
                pane = self.launch(prelude, before_zolf=answers)
                self.assertEqual(self.finish(), 0)
                self.assertEqual(pane.lines()[row - 1], full_row)
                self.assertEqual(pane.cursor()[:2], cursor)
                self.modes_unchanged()

    def test_redo_layout_and_scrolling_at_the_bottom(self):
        rows = filled(24)
        prelude = "printf '" + "\\n".join(rows) + "\\nkept\\r'"
        pane = self.launch(prelude)
        pane.wait_text(LOAD.rstrip())
        for attempt in range(1, 4):
            pane.type("a,b")
            pane.keys("Enter")
            pane.wait_for(lambda: pane.screen().count("Redo from start") == attempt, f"Redo {attempt}")
            pane.wait_row(24, LOAD.rstrip())
        lines = pane.lines()
        # From the typed line down: the typed line, an empty row, the row
        # "Redo from start" and the prompt again.
        self.assertEqual(lines[20:24], [LOAD + "a,b", "", "Redo from start", LOAD.rstrip()])
        self.assertEqual(lines[14:20], [LOAD + "a,b", "", "Redo from start"] * 2)
        self.assertEqual(lines[24], "kept")
        self.assertEqual(pane.cursor(), (44, 24, True))
        pane.type("in.txt")
        pane.keys("Enter")
        pane.wait_row(24, SAVE.rstrip())
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(pane.lines()[24], "kept")
        self.modes_unchanged()

    def test_key_line_shown_and_removed(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type("in.t")
        pane.keys("C-t")
        key_line = "1       2       3       4       5       6       7       8       9       10"
        pane.wait_row(25, key_line)
        self.assertEqual(pane.lines()[:4], ["", BANNER, "", LOAD + "in.t"])
        self.assertEqual(pane.cursor(), (48, 4, True), "the cursor stays at the edit position")
        pane.keys("C-t")
        pane.wait_row(25, "")
        self.assertEqual(pane.lines()[:4], ["", BANNER, "", LOAD + "in.t"])
        pane.type("xt")
        pane.keys("C-t", "Enter")
        pane.wait_text(SAVE.rstrip())
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(pane.lines()[24], "", "the key line is removed at the end")
        self.assertEqual(self.file("out.txt"), framed(b"abc"))

    def test_error_report_then_closing_prompt_that_eats_one_key(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type("nosuch.txt")
        pane.keys("Enter")
        pane.wait_text(SAVE.rstrip())
        # Keys typed ahead of the closing prompt are discarded.
        pane.tmux("send-keys", "-t", "z", "-l", "out.txt\rqqq")
        pane.wait_text(HIT_ANY_KEY)
        self.assertEqual(pane.cursor(), (32, 9, False), "hidden after the text while the closing prompt waits")
        # Past the point where a kept key would have ended it: every key read,
        # and the program waiting for a new one.
        self.wait_keys_taken()
        self.assertFalse((self.dir / "rc").exists(), "the typed-ahead keys do not end the wait")
        pane.type("k")
        self.assertEqual(self.finish(), 255)
        lines = pane.lines()
        self.assertEqual(lines[:10], self.dialogue_rows("nosuch.txt") + ["", REPORT_53, "", HIT_ANY_KEY, ""])
        self.assertNotIn("k", lines[9] + lines[10], "the key is not echoed")
        self.assertNotIn("q", "".join(lines[5:]))
        self.assertEqual(pane.cursor()[:2], (1, 10))
        self.modes_unchanged()

    def test_break_shows_the_text_then_break_then_closing_prompt(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type("abcdef")
        pane.keys("Home", "C-c")
        pane.wait_text(HIT_ANY_KEY)
        self.assertEqual(pane.lines()[3], LOAD + "abcdef*Break*", "the break follows the whole text")
        self.assertEqual(pane.lines()[4], HIT_ANY_KEY)
        pane.keys("C-c")  # any key ends the wait, Ctrl+C too
        self.assertEqual(self.finish(), 0)
        self.modes_unchanged()

    def test_stdout_redirected_the_edit_line_stays_on_the_terminal(self):
        pane = self.launch(self.at_row(3), redirect="> out.log")
        self.wait_editor()
        pane.type("in.txt")
        pane.keys("Enter")
        pane.wait_row(3, "in.txt")
        pane.wait_for(lambda: pane.cursor() == (1, 4, True), "the line end on the screen")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(pane.lines()[:5], ["", "", "in.txt", "out.txt", ""])
        self.assertEqual(self.file("out.log"), dialogue(b"in.txt", b"out.txt"))
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        self.modes_unchanged()

    def test_stdout_piped_to_a_reader_that_shows_it_nothing_is_drawn_over(self):
        # The reader writes the dialogue where the terminal's cursor stands;
        # the edit line is drawn from there too, moving only relative to it,
        # and its line end comes before the answer the reader shows.
        above = filled(3)
        for reader in ("cat", "tee t.log"):
            with self.fresh_case(reader):
                self.write("in.txt", b"abc\r\n")
                prelude = "printf '" + "\\n".join(above) + "\\n'"
                pane = self.launch(prelude, redirect=f"| {reader}; printf 'sh$ '")
                pane.wait_text(LOAD.rstrip())
                pane.type("in.txt")
                pane.keys("Enter")
                pane.wait_text(SAVE.rstrip())
                pane.type("out.txt")
                pane.keys("Enter")
                self.finish()
                self.assertEqual(pane.lines()[:12], above + ["", BANNER, "", LOAD + "in.txt", "in.txt",
                                                             SAVE + "out.txt", "out.txt", "sh$", ""])
                self.assertEqual(self.file("out.txt"), framed(b"abc"))
                self.modes_unchanged()

    def test_stdout_redirected_break_and_bell_go_to_it(self):
        pane = self.launch(self.at_row(1), redirect="> out.log")
        self.wait_editor()
        pane.keys("Up")  # a bell: written to standard output as a byte
        pane.type("nosuch.txt")
        pane.keys("Enter")
        pane.wait_row(1, "nosuch.txt")
        pane.type("ab")
        pane.keys("C-c")
        self.assertEqual(self.finish(), 0)
        out = self.file("out.log")
        head = (b"\r\nZOLF.EXE by Quorvindal\r\n\r\nPlease enter the name of the file to load? \x07nosuch.txt\r\n"
                b"Please enter the name of the file to save to? *Break*")
        self.assertEqual(out, head, "no closing prompt")
        self.assertEqual(pane.lines()[:3], ["nosuch.txt", "ab", ""])
        self.assertNotIn("*Break*", pane.screen(), "the break went to standard output only")
        self.assertNotIn(b"\x07", pane.raw(), "the bell went to standard output only")
        self.modes_unchanged()

    def test_stdout_redirected_error_report_goes_to_it(self):
        pane = self.launch(self.at_row(1), redirect="> out.log")
        self.wait_editor()
        pane.type("nosuch.txt")
        pane.keys("Enter")
        pane.wait_row(1, "nosuch.txt")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 255)
        self.assertEqual(self.file("out.log"), dialogue(b"nosuch.txt", b"out.txt") + b"\r\n" +
                         REPORT_53.encode() + b"\r\n")
        self.assertEqual(pane.lines()[:3], ["nosuch.txt", "out.txt", ""])

    def test_stdin_redirected_the_editor_draws_what_it_reads(self):
        self.write("answers", b"in.txt\r\x01\x08out.txt\r")
        pane = self.launch(self.at_row(1), redirect="< answers")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(pane.lines()[:6], self.dialogue_rows() + [""])
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        self.assertIn("☺".encode(), pane.raw(), "the control byte drawn as its glyph")

    def test_stdin_redirected_report_on_the_screen_and_no_closing_prompt(self):
        self.write("answers", b"nosuch.txt\rout.txt\r")
        pane = self.launch(self.at_row(1), redirect="< answers")
        self.assertEqual(self.finish(), 255)
        self.assertEqual(pane.lines()[:9], self.dialogue_rows("nosuch.txt") + ["", REPORT_53, "", ""])
        self.assertNotIn(HIT_ANY_KEY, pane.screen())

    def test_stdin_redirected_break_on_the_screen_and_no_closing_prompt(self):
        self.write("answers", b"in.txt\rab\x03")
        pane = self.launch(self.at_row(1), redirect="< answers")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(pane.lines()[4:6], [SAVE + "ab*Break*", ""])
        self.assertNotIn(HIT_ANY_KEY, pane.screen())
        self.modes_unchanged()

    def test_stdin_redirected_input_ends_early(self):
        self.write("answers", b"in.txt\rout")
        pane = self.launch(self.at_row(1), redirect="< answers")
        self.assertEqual(self.finish(), 255)
        self.assertIn("Input past end of file", pane.screen())
        # A partly read line is lost: its characters were still pending.
        self.assertEqual(pane.lines()[4], SAVE.rstrip())
        self.modes_unchanged()

    def test_sigterm_gives_the_terminal_back(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.keys("IC")  # the insert cursor: a cursor style to put back
        pane.type("in")
        pane.wait_row(4, LOAD + "in")
        shell = int(pane.tmux("display", "-p", "-t", "z", "#{pane_pid}"))
        children = Path(f"/proc/{shell}/task/{shell}/children").read_text().split()
        self.assertEqual(len(children), 1)
        os.kill(int(children[0]), signal.SIGTERM)
        self.assertEqual(self.finish(), 128 + signal.SIGTERM)
        self.modes_unchanged()
        raw = pane.raw()
        self.assertIn(b"\033[0 q\033[?25h", raw[raw.rindex(b"in\033"):], "cursor style and visibility put back")

    def test_cursor_shapes_and_bell_reach_the_terminal(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.keys("IC")
        pane.wait_raw(b"\033[1 q")  # insert: a block
        pane.keys("IC")
        pane.wait_raw(b"\033[3 q", 2)  # normal: an underline, again
        pane.keys("Up")
        pane.wait_raw(b"\x07")
        pane.keys("C-c")
        pane.wait_text(HIT_ANY_KEY)
        pane.type("x")
        self.assertEqual(self.finish(), 0)
        self.assertTrue(pane.raw().endswith(b"\033[0 q\033[?25h\033[6;1H"), pane.raw()[-40:])

    def test_ascii_stand_ins_without_a_utf8_locale(self):
        pane = self.launch(self.at_row(1), utf8=False)
        pane.wait_text(LOAD.rstrip())
        pane.keys("C-a")
        pane.type("b")
        pane.wait_row(4, LOAD + "?b")
        pane.keys("C-c")
        pane.wait_text(HIT_ANY_KEY)
        pane.type("x")
        self.assertEqual(self.finish(), 0)


class DumbTerminal(TerminalTest):
    """TERM dumb, unset or empty (an editor's shell buffer, a session log):
    no escape sequence at all, the dialogue printed as on a printing
    terminal, Backspace as BS SP BS, the bell at keys that would move over
    what is shown, LF ending the answer like CR; every exit path gives the
    terminal back."""

    def setUp(self):
        super().setUp()
        self.write("in.txt", b"abc\r\n")

    def test_the_dialogue_is_printed(self):
        for name, term in (("dumb", "TERM=dumb "), ("unset", "env -u TERM "), ("empty", "TERM= ")):
            with self.fresh_case(name):
                pane = self.launch(before_zolf=term)
                pane.wait_text(LOAD.rstrip())
                pane.type("in.tx")
                pane.wait_text(LOAD + "in.tx")
                pane.type("q")
                pane.keys("BSpace")
                pane.wait_raw(b"q\x08 \x08")
                for key in ("Left", "Home", "C-b", "Escape", "C-t"):
                    pane.keys(key)
                    pane.wait_for(lambda: self.bells() >= 1 + ("Left", "Home", "C-b", "Escape", "C-t").index(key),
                                  f"the bell at {key}")
                pane.type("t")
                pane.keys("C-j")  # LF, as such a terminal's Enter sends
                pane.wait_text(SAVE.rstrip())
                pane.type("out.txt")
                pane.keys("Enter")
                self.assertEqual(self.finish(), 0)
                self.assertEqual(self.file("out.txt"), framed(b"abc"))
                lines = pane.lines()
                start = lines.index(BANNER)
                self.assertEqual(lines[start - 1:start + 4], ["", BANNER, "", LOAD + "in.txt", SAVE + "out.txt"])
                self.assertNotIn(b"\033", pane.raw(), "no escape sequence written")
                self.modes_unchanged()

    def test_a_report_and_the_closing_prompt(self):
        pane = self.launch(before_zolf="TERM=dumb ")
        pane.wait_text(LOAD.rstrip())
        pane.type("missing.txt")
        pane.keys("C-j")
        pane.wait_text(SAVE.rstrip())
        pane.type("out.txt")
        pane.keys("C-j")
        pane.wait_text(HIT_ANY_KEY)
        pane.type("k")
        self.assertEqual(self.finish(), 255)
        self.assertIn(REPORT_53, pane.lines())
        self.assertNotIn(b"\033", pane.raw(), "no escape sequence written")
        self.modes_unchanged()


class DumbTerminalAtEveryWidth(TerminalTest):
    """A printing terminal prints everything, at every width and on every
    exit path: lines that reach the last column (long answers, the report, the
    prompts at a narrow width) end there and printing goes on below."""

    def printed(self, pane) -> str:
        """What the program printed, the line ends it made at the margin
        left out, so that a text reads as one whatever the width."""
        return pane.raw().decode("utf-8", "replace").replace("\r\n", "")

    def wait_printed(self, pane, text):
        pane.wait_for(lambda: text in self.printed(pane), f"{text!r} printed")

    def test_long_answers_the_report_the_break_and_the_closing_prompt(self):
        long_load = " " * 40 + "missing.txt"
        exit_paths = {
            # The report of the missing file, then the closing prompt.
            "report": ([long_load, Key("C-j"), "out.txt", Key("C-j")],
                       [LOAD + long_load, SAVE + "out.txt", REPORT_53, HIT_ANY_KEY], 255),
            # A long answer typed, then the break.
            "break": (["in.txt", Key("C-j"), "x" * 70, Key("C-c")],
                      [LOAD + "in.txt", SAVE + "x" * 70 + "*Break*", HIT_ANY_KEY], 0),
        }
        for columns in (80, 60, 40, 20, 3, 2, 1):
            for exit_path, (steps, texts, rc) in exit_paths.items():
                with self.fresh_case(columns=columns, exit_path=exit_path):
                    self.write("in.txt", b"abc\r\n")
                    pane = self.launch(before_zolf="TERM=dumb ", columns=columns)
                    self.wait_printed(pane, LOAD)
                    for step in steps:
                        self.send([step])
                        if not isinstance(step, Key):
                            self.wait_printed(pane, step)
                    self.wait_printed(pane, HIT_ANY_KEY)
                    pane.type("k")
                    self.assertEqual(self.finish(), rc)
                    printed = self.printed(pane)
                    at = 0
                    for text in [BANNER] + texts:
                        found = printed.find(text, at)
                        self.assertGreaterEqual(found, 0, f"{text!r} printed after {printed[:at]!r}")
                        at = found + len(text)
                    self.assertNotIn(b"\033", pane.raw(), "no escape sequence written")
                    self.modes_unchanged()

    def test_each_key_typed_alone_is_printed(self):
        # One key at a time, each waited for: at one column every byte fills
        # its row, and the next one is printed below it.
        for columns in (1, 2, 80):
            with self.fresh_case(columns=columns):
                self.write("in.txt", b"abc\r\n")
                pane = self.launch(before_zolf="TERM=dumb ", columns=columns)
                self.wait_printed(pane, LOAD)
                for answer, question in (("in.txt", LOAD), ("out.txt", SAVE)):
                    for at, key in enumerate(answer):
                        pane.type(key)
                        self.wait_printed(pane, question + answer[:at + 1])
                    pane.keys("C-j")
                self.assertEqual(self.finish(), 0)
                self.assertEqual(self.file("out.txt"), framed(b"abc"))
                self.assertNotIn(b"\033", pane.raw(), "no escape sequence written")
                self.modes_unchanged()


class LargeTerminal(TerminalTest):
    columns = 120
    rows = 40

    def test_dialogue_on_120_by_40(self):
        self.write("in.txt", b"abc\r\n")
        prelude = "printf '" + "\\n".join(filled(39)) + "\\nlast\\r'"
        pane = self.launch(prelude)
        pane.wait_text(LOAD.rstrip())
        self.assertEqual(pane.cursor(), (44, 39, True))
        pane.keys("C-t")
        key_line = "".join(f"{n:<8}" for n in range(1, 11)).rstrip()
        pane.wait_row(40, key_line)
        answer = " " * 80 + "in.txt"  # 77 blanks fill row 39 to column 120
        pane.type(answer)
        pane.wait_row(39, "   in.txt")
        self.assertEqual(pane.lines()[37], LOAD.rstrip())
        pane.keys("Enter")
        pane.wait_row(39, SAVE.rstrip())
        self.assertEqual(pane.lines()[39], key_line, "the key line stays on the last row while the window scrolls")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        lines = pane.lines()
        self.assertEqual(lines[33:39], [BANNER, "", LOAD.rstrip(), "   in.txt", SAVE + "out.txt", ""])
        self.assertEqual(lines[39], "", "the key line is removed at the end")
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        self.modes_unchanged()


if __name__ == "__main__":
    unittest.main()
