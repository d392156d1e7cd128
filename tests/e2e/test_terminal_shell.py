"""The program as a job of an interactive shell (bash -i in a tmux pane, with
job control), as a user's habits expect of a native program: keys typed
while a file loads and never read by the program are read by the shell after
it; Ctrl+Z suspends it and `fg` brings it back drawn again, also at the
closing prompt, which then says again what it waits for. And the operator
keys around a pause: keys typed before the pause key are shown before the
pause holds, and the pause key does not answer the closing prompt."""

import os
import shlex
import unittest
from pathlib import Path

from terminal_run import BINARY, HIT_ANY_KEY, LOAD, SAVE, TmuxTest, tiocsti_allowed
from tmux_pane import Pane, have_tmux, wait_for
from zolf_run import framed

PS1 = "sh$ "
LINES = [f"line {n}".encode() for n in range(1000)]


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class JobOfAShell(TmuxTest):
    def setUp(self):
        super().setUp()
        self.write("in.txt", b"abc\r\n")

    def job_shell(self) -> Pane:
        """A pane running bash -i with job control; the program's process is
        found once it is started from it."""
        self.pane = Pane(self, self.dir, 80, 25)
        rc = self.dir / "bashrc"
        rc.write_text(f"PS1={shlex.quote(PS1)}\nunset PROMPT_COMMAND\n")
        self.pane.start(f"cd {shlex.quote(str(self.dir))}; printf '\\033[H\\033[2J'; "
                        f"exec bash --noprofile --rcfile {shlex.quote(str(rc))} -i\n")
        self.socket = self.pane.socket
        self.shell = self.pane.pane_pid
        self.tty = self.pane.tty()
        self.pane.wait_text(PS1.rstrip())
        return self.pane

    def run_command(self, command: str):
        self.type(command)
        self.keys("Enter")

    def run_zolf(self, env=""):
        """env: assignments for the program's command (TERM=dumb)."""
        self.run_command("stty -g > .tty-before")
        # One job of two processes: the subshell, in the program's group,
        # writes the return code once the program has ended.
        self.run_command(f"( {env}{shlex.quote(BINARY)}; echo $? > .rc.tmp; stty -g > .tty-after; mv .rc.tmp .rc )")
        self._started()

    def at_prompt(self) -> bool:
        lines = self.pane.lines()
        return lines[self.pane.cursor()[1] - 1] == PS1.rstrip()

    def suspend_and_fg(self):
        """Ctrl+Z, the shell's prompt, fg. The shell reports the job stopped
        once the subshell that runs the program is; fg waits until the
        program itself is stopped too."""
        self.keys("C-z")
        self.pane.wait_text("Stopped")
        self.pane.wait_for(self.at_prompt, "the shell's prompt")
        self.pane.wait_for(lambda: self.stopped(self.pid), "the program to be stopped")
        self.run_command("fg")

    @staticmethod
    def stopped(pid) -> bool:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"

    def test_keys_typed_during_a_slow_load_are_read_by_the_shell(self):
        if not tiocsti_allowed():
            self.skipTest("the kernel refuses TIOCSTI: keys typed during a run and never read are lost")
        fifo = self.dir / "slow.fifo"
        os.mkfifo(fifo)
        self.job_shell()
        self.run_zolf()
        self.wait_screen(LOAD)
        self.run_command("slow.fifo")
        self.wait_screen(SAVE)
        self.run_command("out.txt")
        writer = wait_for(lambda: self.open_writer(fifo), "the program to open the FIFO")
        try:
            os.write(writer, b"".join(line + b"\r\n" for line in LINES[:500]))
            self.run_command("echo typed-during-load")
            self.wait_keys_taken(at_terminal=False)  # read by the program, which is loading
            os.write(writer, b"".join(line + b"\r\n" for line in LINES[500:]))
        finally:
            os.close(writer)
        self.assertEqual(self.return_code(), 0)
        self.pane.wait_for(lambda: "typed-during-load" in self.pane.lines(), "the shell to run the typed command")
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(*LINES))
        self.assertTrue(self.tty_settings_kept())

    def test_ctrl_z_suspends_and_fg_draws_the_answer_again(self):
        self.job_shell()
        self.run_zolf()
        self.wait_screen(LOAD)
        self.type("in.t")
        self.wait_screen(LOAD + "in.t")
        self.suspend_and_fg()
        self.pane.wait_for(lambda: "in.t" in self.pane.lines(), "the answer drawn again on a row of its own after fg")
        self.run_command("xt")
        self.wait_screen(SAVE)
        self.run_command("out.txt")
        self.assertEqual(self.return_code(), 0)
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"abc"))
        self.assertNotIn("\u2192", self.screen(), "Ctrl+Z was not typed into the answer")
        self.assertTrue(self.tty_settings_kept())

    def test_with_standard_output_redirected_fg_draws_the_answer_with_the_cursor_at_its_edit_position(self):
        # Suspended with the cursor inside the answer: after fg the answer is
        # drawn again from a fresh row and the cursor stands on the byte at the
        # edit position, so a byte typed then lands where the screen shows it.
        for redirect, log in (("> out.log", "out.log"), ("| tee t.log", "t.log")):
            with self.fresh_case(redirect=redirect):
                self.write("in.txt", b"abc\r\n")
                self.job_shell()
                self.run_command("stty -g > .tty-before")
                self.run_command(f"( {shlex.quote(BINARY)} {redirect}; echo $? > .rc.tmp; stty -g > .tty-after; "
                                 "mv .rc.tmp .rc )")
                self._started()
                wait_for(lambda: (self.dir / log).exists() and LOAD.encode() in (self.dir / log).read_bytes(),
                         "the first question")
                self.type("abcdefghij")
                self.keys("Left", "Left", "Left")
                self.wait_keys_taken()
                self.suspend_and_fg()
                row = self.pane.wait_for(self.row_below_fg_reading("abcdefghij"), "the answer drawn again below fg")
                self.pane.wait_for(lambda: self.pane.cursor() == (8, row, True), "the cursor on h after fg")
                self.type("Z")
                self.pane.wait_for(lambda: self.pane.lines()[row - 1] == "abcdefgZij"
                                   and self.pane.cursor() == (9, row, True), "Z in place of h")
                self.keys("Enter")
                self.type("out.txt")
                self.keys("Enter")
                self.return_code()
                self.assertIn(LOAD.encode() + b"abcdefgZij\r\n", (self.dir / log).read_bytes())
                self.assertTrue(self.tty_settings_kept())

    def test_the_closing_prompt_shows_again_after_a_stop_and_fg(self):
        self.job_shell()
        self.run_zolf()
        self.wait_screen(LOAD)
        self.run_command("missing.txt")
        self.wait_screen(SAVE)
        self.run_command("out.txt")
        self.wait_screen(HIT_ANY_KEY)
        self.suspend_and_fg()
        self.pane.wait_for(self.resumed_prompt_below_fg, "the prompt shown again below fg")
        self.type("k")
        self.assertEqual(self.return_code(), 255)
        self.assertTrue(self.tty_settings_kept())

    def test_on_a_dumb_terminal_fg_prints_the_question_and_the_answer_so_far_again(self):
        # A printing terminal cannot go back to the line: the program prints
        # a new line with the question and what was typed, or with the
        # closing prompt, below the shell's fg.
        waits = {
            "editor": ([], LOAD + "in.t", LOAD + "in.t"),
            "closing prompt": (["missing.txt", "out.txt"], HIT_ANY_KEY, HIT_ANY_KEY),
        }
        for name, (answers, shown, again) in waits.items():
            with self.fresh_case(name):
                self.job_shell()
                self.run_zolf("TERM=dumb ")
                self.wait_screen(LOAD)
                for answer in answers:
                    self.run_command(answer)
                if not answers:
                    self.type("in.t")
                self.wait_screen(shown)
                self.suspend_and_fg()
                self.pane.wait_for(lambda: self.shown_below_fg(again), f"{again!r} printed again below fg")
                if answers:
                    self.type("k")
                    self.assertEqual(self.return_code(), 255)
                else:
                    self.run_command("xt")
                    self.wait_screen(SAVE)
                    self.run_command("out.txt")
                    self.assertEqual(self.return_code(), 0)
                    self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"abc"))
                self.assertTrue(self.tty_settings_kept())

    def shown_below_fg(self, text) -> bool:
        lines = self.pane.lines()
        fg = max((i for i, line in enumerate(lines) if line == PS1 + "fg"), default=-1)
        return fg >= 0 and text in lines[fg + 1:]

    def row_below_fg_reading(self, text):
        """A test for the row (from 1) below the shell's fg that reads text,
        the cursor shown on it."""
        def found():
            lines = self.pane.lines()
            fg = max((i for i, line in enumerate(lines) if line == PS1 + "fg"), default=-1)
            column, row, visible = self.pane.cursor()
            return fg >= 0 and visible and row - 1 > fg and lines[row - 1] == text and row
        return found

    def resumed_prompt_below_fg(self) -> bool:
        lines = self.pane.lines()
        fg = max((i for i, line in enumerate(lines) if line == PS1 + "fg"), default=-1)
        return fg >= 0 and HIT_ANY_KEY in lines[fg + 1:]

    @staticmethod
    def open_writer(path):
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return None


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class PauseKey(TmuxTest):
    def setUp(self):
        super().setUp()
        self.write("in.txt", b"abc\r\n")

    def test_keys_typed_before_the_pause_key_are_shown_before_the_pause(self):
        self.start()
        self.wait_screen(LOAD)
        self.keys("x", "y", "C-s")
        self.wait_screen(LOAD + "xy")
        self.wait_keys_taken()
        self.type("z")  # ends the pause and is swallowed
        self.wait_keys_taken()
        self.type("1")  # the pause is over and z did not reach the editor
        self.wait_screen(LOAD + "xy1")
        self.keys("Escape")
        self.wait_keys_taken()  # Esc alone, not Alt with the next key
        self.type("in.txt")
        self.keys("Enter")
        self.wait_screen(SAVE)
        self.type("out.txt")
        self.keys("Enter")
        self.assertEqual(self.return_code(), 0)
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"abc"))
        self.assertTrue(self.tty_settings_kept())

    def test_the_pause_key_does_not_answer_the_closing_prompt(self):
        self.start()
        self.answer("missing.txt", "out.txt")
        self.wait_screen(HIT_ANY_KEY)
        self.keys("C-s")
        self.wait_keys_taken()
        self.assertFalse(self.ended(), "the pause key answered the closing prompt")
        self.type("k")
        self.assertEqual(self.return_code(), 255)
        self.assertTrue(self.tty_settings_kept())


if __name__ == "__main__":
    unittest.main()
