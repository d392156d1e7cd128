"""The program on a pseudo-terminal that this test plays the terminal of,
answering the cursor-position query as it chooses: at once, late, never, or
behind an Esc the user typed just before. A terminal that stops answering is
asked once after the first resize and never again in the run, however many
resizes follow, so the run stalls once at most. Every answer is taken for
what it is, wherever it arrives: it is never a key, it never reaches the
shell after the run, and an Esc typed just before it stays the Esc key. The
reports a terminal sends for the mouse and for the focus, left switched on
by an earlier program, are no keys either: no byte typed, no bell."""

import os
import re
import time
import unittest
from pathlib import Path

from strace_run import STRACE, StraceTest
from terminal_run import QUERY, PtyTerminal, SlowLoad
from zolf_run import ScratchTest, framed

LOAD = b"to load? "
SAVE = b"to save to? "
HIT_ANY_KEY = b"Hit any key"
ANSWER = b"\033[10;1R"
ESC = b"\033"
# A terminal that answers the query late: later than the program's longest
# wait for an answer (1.5 s), as a slow link does.
LATE = 1.7


class TerminalAnswers(ScratchTest):
    def setUp(self):
        super().setUp()
        self.write("in.txt", b"abc\r\n")

    def terminal(self, answer_at_start=True) -> PtyTerminal:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LC_ALL": "C.UTF-8",
               "HOME": str(self.dir)}
        term = PtyTerminal(self, self.dir, env)
        term.wait_queries(1)
        if answer_at_start:
            term.write(b"\033[1;1R")
        return term

    def slow_load(self, term) -> SlowLoad:
        """Answers both questions with a FIFO to load from, and waits until the
        load has begun."""
        return SlowLoad.answered(self, term)

    def ends_well(self, term, *lines):
        self.assertEqual(term.end(), 0)
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(*lines))

    def test_one_unanswered_query_is_the_last(self):
        term = self.terminal()
        term.wait_text(LOAD)
        term.set_size(70, 25)
        term.wait_queries(2)
        # Not answered. A burst of resizes follows, then the answers.
        for columns in (60, 50, 40, 50, 60):
            term.set_size(columns, 25)
        term.write(b"in.txt\r")
        term.wait_text(SAVE)
        term.write(b"out.txt\r")
        self.ends_well(term, b"abc")
        self.assertEqual(term.output.count(QUERY), 2, "asked again after a query went unanswered")

    def test_an_esc_typed_just_before_the_answer_in_the_editor_stays_a_key(self):
        term = self.terminal()
        term.wait_text(LOAD)
        term.write(b"zzz")
        term.wait_text(b"zzz")
        term.set_size(70, 25)
        term.wait_queries(2)
        term.write(ESC + ANSWER)  # Esc, which clears the line, and at once the answer
        term.write(b"in.txt\r")
        term.read_until(lambda out: SAVE in out or HIT_ANY_KEY in out, "the second question")
        self.assertNotIn(HIT_ANY_KEY, term.output, "the Esc was not taken: the name loaded was not in.txt")
        term.set_size(60, 25)
        term.wait_queries(3)  # the terminal answered, so it is asked again
        term.write(ANSWER)
        term.write(b"out.txt\r")
        self.ends_well(term, b"abc")
        self.assertNotIn(b"\a", term.output, "a bell rang")

    def test_an_esc_typed_just_before_the_answer_at_the_end_is_handed_back_alone(self):
        term = self.terminal()
        load = self.slow_load(term)
        term.set_size(70, 25)  # followed at the end of the run, which asks then
        load.close()
        term.wait_queries(2)
        term.write(ESC + ANSWER)
        self.ends_well(term, b"abc")
        self.assertEqual(term.left_for_shell(), ESC)

    def test_a_first_answer_that_comes_during_the_load_is_swallowed(self):
        term = self.terminal(answer_at_start=False)
        load = self.slow_load(term)
        term.write(ANSWER)
        term.wait_read()
        load.close()
        self.ends_well(term, b"abc")
        self.assertEqual(term.left_for_shell(), b"")

    def test_an_answer_later_than_the_wait_at_the_end_is_swallowed(self):
        term = self.terminal()
        load = self.slow_load(term)
        term.set_size(70, 25)
        load.close()
        term.wait_queries(2)
        time.sleep(LATE)  # the terminal's own delay, not a wait for the program
        term.write(ANSWER)
        self.ends_well(term, b"abc")
        self.assertEqual(term.left_for_shell(), b"")


# Reports of the mouse (X10, SGR and urxvt forms) and of the focus.
REPORTS = {
    "X10 mouse press and release": b"\033[M !!\033[M#!!",
    "X10 mouse far right (bytes past 7Fh)": b"\033[M \xff\xa0",
    "SGR mouse press and release": b"\033[<0;3;4M\033[<0;3;4m",
    "SGR mouse wheel": b"\033[<64;120;40M",
    "urxvt mouse": b"\033[32;3;4M",
    "focus in and out": b"\033[I\033[O",
    "after an Esc": b"\033\033[<0;3;4M\033\033[I",
}


class TerminalReports(ScratchTest):
    def test_mouse_and_focus_reports_are_no_keys(self):
        for name, report in REPORTS.items():
            with self.fresh_case(name):
                self.write("abc", b"x\r\n")
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LC_ALL": "C.UTF-8",
                       "HOME": str(self.dir)}
                term = PtyTerminal(self, self.dir, env)
                term.wait_queries(1)
                term.write(b"\033[1;1R")
                term.wait_text(LOAD)
                typed = b"ab" + report + b"c\r"
                if name == "after an Esc":  # each Esc clears the line
                    typed = b"zz" + report + b"abc\r"
                term.write(typed)
                term.read_until(lambda out: SAVE in out or HIT_ANY_KEY in out, "the second question")
                term.write(b"out.txt\r")
                term.read_until(lambda out: HIT_ANY_KEY in out or term.process.poll() is not None, "the end")
                if HIT_ANY_KEY in term.output:
                    term.write(b"k")
                self.assertEqual(term.end(), 0, "the name loaded was not abc")
                self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"x"))
                self.assertNotIn(b"\a", term.output, "a bell rang")


class DrawnBeforeTheWaits(StraceTest):
    """What the run drew last is sent to the terminal before the waits with a
    time limit at its end: the end of a copy to SCRN: before the wait of up
    to a second for the answer of a terminal that did not answer at start,
    and the error report before the closing prompt's short pause, the prompt
    itself a pause later."""

    # A wait with a time limit: poll's milliseconds, or ppoll's time given.
    TIMED = re.compile(r"^(poll\(.*, [1-9]\d*\)|ppoll\(.*, \{tv_sec=\d+, tv_nsec=\d+\}, .*\))\s+= ")
    ZERO = "{tv_sec=0, tv_nsec=0}"

    def calls(self, answers, answer_at_start):
        """Runs the program on a pseudo-terminal under strace, answering its
        questions; gives the terminal and the writes and polls it made."""
        log = Path(self.dir.parent) / f"{self.dir.name}.calls"
        self.addCleanup(lambda: log.unlink(missing_ok=True))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LC_ALL": "C.UTF-8",
               "HOME": str(self.dir)}
        wrapper = [STRACE, "-qq", "-s", "65536", "-o", str(log), "-e", "trace=write,poll,ppoll"]
        term = PtyTerminal(self, self.dir, self.traced_environment(env), wrapper=wrapper)
        term.wait_queries(1)
        if answer_at_start:
            term.write(b"\033[1;1R")
        for question, answer in zip((LOAD, SAVE), answers):
            term.wait_text(question)
            term.write(answer)
        return term, log

    def timed_waits(self, calls):
        return [i for i, call in enumerate(calls) if self.TIMED.match(call) and self.ZERO not in call]

    @staticmethod
    def written(calls, text):
        return [i for i, call in enumerate(calls) if call.startswith("write(") and text in call]

    def test_the_end_of_a_copy_before_the_wait_for_a_late_answer(self):
        self.write("in.txt", b"".join(b"line %02d\r\n" % n for n in range(20)))
        term, log = self.calls((b"in.txt\r", b"scrn:\r"), answer_at_start=False)
        self.assertEqual(term.end(), 0)
        self.assertIn(b"line 19", term.output)
        calls = log.read_text(errors="replace").splitlines()
        waits = self.timed_waits(calls)
        self.assertTrue(waits, "the program waited for the late answer")
        self.assertLess(self.written(calls, "line 19")[-1], waits[-1],
                        "the last lines written before the last wait:\n" + "\n".join(c[:120] for c in calls[-8:]))

    def test_the_report_before_the_closing_prompts_pause_and_the_prompt_after_it(self):
        term, log = self.calls((b"none.txt\r", b"out.txt\r"), answer_at_start=True)
        term.wait_text(HIT_ANY_KEY)
        term.write(b"k")
        self.assertEqual(term.end(), 255)
        calls = log.read_text(errors="replace").splitlines()
        prompt = self.written(calls, "Hit any key")[0]
        pause = [i for i in self.timed_waits(calls) if i < prompt][-1]
        self.assertLess(self.written(calls, "File not found")[0], pause,
                        "the report written before the pause:\n" + "\n".join(c[:120] for c in calls[pause - 3:prompt + 1]))


if __name__ == "__main__":
    unittest.main()
