"""The program at a terminal whose display changes under it: the window
resized while an answer is edited or while a file loads, the program stopped
and continued while the shell writes, and windows from one cell upwards. In
every case the cursor must stand on the byte at the edit position, and what
follows must be written at the size and place the terminal has now."""

import errno
import fcntl
import os
import shlex
import signal
import struct
import termios
import time
from pathlib import Path

from terminal_run import BANNER, BINARY, HIT_ANY_KEY, LOAD, SAVE, TerminalTest
from tmux_pane import Pane
from zolf_run import framed

# Every byte tells its index within 62: the cell under the cursor shows where it is.
ANSWER = ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ" * 4)[:200]
REPORT_76 = "Path not found in line No line number in module ZOLF     at address 1000:0194"


def wrapped(text: str, columns: int) -> list:
    """The rows a text written from column 1 fills."""
    return [text[i:i + columns].rstrip() for i in range(0, max(len(text), 1), columns)]


def key_line(columns: int) -> str:
    return "".join(f"{n:<8}" for n in range(1, min(10, columns // 8) + 1)).rstrip()


def children(pid: int) -> list:
    return [int(c) for c in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]


def process_state(pid: int) -> str:
    stat = Path(f"/proc/{pid}/stat").read_text()
    return stat[stat.rindex(")") + 2]


class DisplayTest(TerminalTest):
    def setUp(self):
        super().setUp()
        self.write("in.txt", b"abc\r\n")

    def cell(self, row: int, column: int) -> str:
        line = self.pane.lines()[row - 1]
        return line[column - 1] if column <= len(line) else " "

    def shows(self, text: str, position: int) -> bool:
        """Whether the cursor is shown on the byte at position of text (a
        blank after its end) with the byte before it in the cell before,
        where that cell is on the screen."""
        column, row, visible = self.pane.cursor()
        if not visible:
            return False
        under = text[position] if position < len(text) else " "
        if self.cell(row, column) != under:
            return False
        if position == 0 or (row, column) == (1, 1):
            return True
        before = (row, column - 1) if column > 1 else (row - 1, self.pane.columns)
        return self.cell(*before) == text[position - 1]

    def wait_shows(self, text: str, position: int, what: str):
        self.pane.wait_for(lambda: self.shows(text, position), f"the cursor on byte {position} {what}")

    def window_size(self):
        """The size of the pane's terminal as the kernel has it: set before
        the window-size signal is sent."""
        tty = self.pane.tmux("display", "-p", "-t", "z", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY)
        try:
            rows, columns = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))[:2]
        finally:
            os.close(fd)
        return columns, rows

    def resize(self, columns: int, rows: int):
        self.pane.tmux("resize-window", "-t", "z", "-x", str(columns), "-y", str(rows))
        self.pane.columns, self.pane.rows = columns, rows
        self.pane.wait_for(lambda: self.window_size() == (columns, rows), f"the window at {columns}x{rows}")

    def row_reading(self, text: str) -> int:
        """The row (from 1) that reads text exactly, or 0."""
        lines = self.pane.lines()
        return lines.index(text) + 1 if text in lines else 0


class SmallWindows(DisplayTest):
    """From one cell upwards, and with fewer columns than the prompt: an
    answer longer than the window, its start scrolled off, moved through
    with Home, Right, End and Left, with the key line on and off."""

    SIZES = [(1, 1), (6, 1), (80, 1), (80, 2), (80, 3), (80, 4), (12, 5), (30, 2), (43, 3), (20, 25)]

    def run_size(self, columns: int, rows: int):
        pane = self.launch(self.at_row(1), columns=columns, rows=rows)
        self.wait_editor()
        pane.type(ANSWER)
        self.wait_shows(ANSWER, 200, "after typing")
        pane.keys("Home")
        self.wait_shows(ANSWER, 0, "after Home")
        pane.keys("Right", "Right", "Right", "Right", "Right")
        self.wait_shows(ANSWER, 5, "after five Rights")
        pane.keys("End")
        self.wait_shows(ANSWER, 200, "after End")
        pane.keys("Left", "Left", "Left")
        self.wait_shows(ANSWER, 197, "after three Lefts")
        pane.keys("C-t")
        if rows > 1:
            pane.wait_row(rows, key_line(columns))
        pane.keys("Home")
        self.wait_shows(ANSWER, 0, "after Home with the key line")
        pane.keys("C-t", "End")
        self.wait_shows(ANSWER, 200, "after End without the key line")
        if rows > 1:
            self.assertEqual(pane.lines()[rows - 1], "", "the key line removed")
        pane.keys("Home")
        self.wait_shows(ANSWER, 0, "after Home once more")
        pane.keys("Escape")
        self.wait_shows("", 0, "after Esc")
        pane.type("in.txt")
        pane.keys("Enter")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0, pane.screen())
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        self.modes_unchanged()

    def test_the_edit_position_is_shown_at_every_size(self):
        for columns, rows in self.SIZES:
            with self.fresh_case(f"{columns}x{rows}"):
                self.run_size(columns, rows)


class Resizing(DisplayTest):
    """The window resized while an answer is edited: the answer is drawn
    again in full at the start of a fresh row, the cursor at its edit
    position; the key line, the keys and the next prompt follow the new size."""

    CASES = {
        "narrower": ((80, 25), (60, 25)),
        "narrower than the prompt": ((80, 25), (40, 25)),
        "wider": ((60, 25), (100, 25)),
        "fewer rows": ((80, 25), (80, 6)),
        "more rows": ((80, 12), (80, 30)),
    }

    def run_case(self, before, after):
        pane = self.launch(self.at_row(1), columns=before[0], rows=before[1])
        pane.wait_text(LOAD.rstrip())
        pane.type("in.txtxyz")
        pane.keys("Left", "Left", "Left", "C-t")
        pane.wait_row(before[1], key_line(before[0]))
        self.wait_shows("in.txtxyz", 6, "before the resize")
        self.resize(*after)
        pane.wait_for(lambda: self.row_reading("in.txtxyz"), "the answer drawn again from column 1")
        row = self.row_reading("in.txtxyz")
        pane.wait_for(lambda: pane.cursor() == (7, row, True), "the cursor at the edit position")
        pane.wait_row(after[1], key_line(after[0]))
        pane.keys("Home")
        pane.wait_for(lambda: pane.cursor() == (1, row, True), "Home at the new size")
        pane.keys("End")
        pane.wait_for(lambda: pane.cursor() == (10, row, True), "End at the new size")
        pane.keys("Left", "Left", "Left", "C-e")  # Ctrl+E: delete to the end
        pane.wait_row(row, "in.txt")
        pane.keys("Enter")
        # The answer, not written over, then the next prompt at the new size
        # (the window may have scrolled).
        rows = ["in.txt"] + wrapped(SAVE, after[0])
        pane.wait_for(lambda: self.row_reading("in.txt") and pane.lines()[
            self.row_reading("in.txt") - 1:self.row_reading("in.txt") - 1 + len(rows)] == rows,
                      "the next prompt at the new size")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        self.assertEqual(pane.lines()[after[1] - 1], "", "the key line removed at the end")
        self.modes_unchanged()

    def test_resized_while_an_answer_is_edited(self):
        for name, (before, after) in self.CASES.items():
            with self.fresh_case(name):
                self.run_case(before, after)

    def test_resized_while_a_file_loads_the_report_follows_the_new_size(self):
        fifo = self.dir / "in.fifo"
        os.mkfifo(fifo)
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type("in.fifo")
        pane.keys("Enter")
        pane.wait_text(SAVE.rstrip())
        pane.type("nodir/out.txt")  # loads, then fails to create the copy
        pane.keys("Enter")
        writer = pane.wait_for(lambda: self.open_writer(fifo), "the program to open the FIFO")
        try:
            # Outside the editor: nothing is drawn until the next output.
            self.resize(40, 25)
            os.write(writer, b"abc\r\n")
        finally:
            os.close(writer)
        pane.wait_text(HIT_ANY_KEY)
        lines = pane.lines()
        report = wrapped(REPORT_76, 40)
        at = lines.index(report[0])
        self.assertEqual(lines[at:at + len(report) + 2], report + ["", HIT_ANY_KEY],
                         "the report wrapped at 40 columns, nothing written over")
        pane.type("k")
        self.assertEqual(self.finish(), 255)
        self.modes_unchanged()

    @staticmethod
    def open_writer(path):
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno == errno.ENXIO:  # no reader yet
                return None
            raise


class ShrinkingAndBursts(DisplayTest):
    """The window made smaller under a long answer, and a burst of resizes:
    the last row shows what it showed before (nothing, or the key line),
    never rows of the answer that the terminal moved there, and a burst is
    followed once, at its last size, with one copy of the answer drawn."""

    def test_fewer_rows_leave_nothing_of_the_answer_on_the_last_row(self):
        for name, key_line_on, after in (("blank", False, (20, 10)), ("key line", True, (20, 10)),
                                         ("one column and back", False, (1, 13))):
            with self.fresh_case(name):
                pane = self.launch(self.at_row(1), columns=20, rows=13)
                self.wait_editor()
                pane.type(ANSWER)
                self.wait_shows(ANSWER, 200, "after typing")
                if key_line_on:
                    pane.keys("C-t")
                    pane.wait_row(13, key_line(20))
                pane.keys("Home")
                self.wait_shows(ANSWER, 0, "after Home")
                self.resize(*after)
                if after != (20, 10):
                    self.wait_shows(ANSWER, 0, "at the small size")
                    self.resize(20, 10)
                pane.wait_row(10, key_line(20) if key_line_on else "")
                self.wait_shows(ANSWER, 0, "after the resize")
                pane.keys("C-e")  # at position 0: the whole line
                self.wait_shows("", 0, "the line cleared")
                pane.type("in.txt")
                pane.keys("Enter")
                pane.type("out.txt")
                pane.keys("Enter")
                self.assertEqual(self.finish(), 0)
                self.assertEqual(self.file("out.txt"), framed(b"abc"))
                self.modes_unchanged()

    def test_narrowed_again_and_again_the_dialogue_stays_on_the_screen(self):
        # The rows below an answer drawn again are erased, never written with
        # blanks: a terminal that rewraps its rows at a narrower width (tmux)
        # would wrap written blanks onto new rows and push the dialogue up
        # out of the window.
        for terminal in ("tmux", "screen"):
            with self.fresh_case(terminal=terminal):
                pane = self.launch(self.at_row(1), in_screen=terminal == "screen")
                pane.wait_text(LOAD.rstrip())
                pane.type("in.txtxyz")
                self.wait_shows("in.txtxyz", 9, "before the resizes")
                for copies, columns in enumerate((70, 60, 50), start=1):
                    self.resize(columns, 25)
                    pane.wait_for(lambda: pane.lines().count("in.txtxyz") == copies, f"the answer drawn at {columns}")
                    self.wait_shows("in.txtxyz", 9, f"at {columns} columns")
                    lines = pane.lines()
                    self.assertIn(BANNER, lines, "the dialogue still on the screen")
                    self.assertTrue(any(line.startswith(LOAD[:columns]) for line in lines), "the question too")
                pane.keys("Enter")
                pane.type("out.txt")
                pane.keys("Enter")
                self.assertEqual(self.finish(), 0)
                self.assertEqual(self.file("out.txt"), framed(b"abc"))
                self.modes_unchanged()

    def test_a_burst_of_resizes_draws_the_answer_once(self):
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type("in.txtxyz")
        self.wait_shows("in.txtxyz", 9, "before the resizes")
        tty = pane.tmux("display", "-p", "-t", "z", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY)
        try:
            # Sixty sizes, one every few milliseconds, as a window dragged to
            # its size sends them; each makes a window-size signal.
            # The last is the size the pane has.
            for step in range(60):
                fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80 - (59 - step) % 20, 0, 0))
                time.sleep(0.005)
        finally:
            os.close(fd)
        pane.wait_for(lambda: self.row_reading("in.txtxyz"), "the answer drawn again")
        self.wait_shows("in.txtxyz", 9, "after the resizes")
        lines = pane.lines()
        self.assertEqual(lines.count("in.txtxyz"), 1, "one copy of the answer drawn:\n" + pane.screen())
        pane.keys("Enter")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)  # in.txtxyz is in.txt, its extension cut to three
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        self.modes_unchanged()


    def test_a_burst_that_goes_on_is_followed_once_a_second_meanwhile(self):
        # Resizes every 50 ms, with no pause of 150 ms between them: the answer
        # is drawn again while they go on (the program waits out such a burst
        # a second at most), and at the last size once they stop.
        pane = self.launch(self.at_row(1))
        pane.wait_text(LOAD.rstrip())
        pane.type("in.txtxyz")
        self.wait_shows("in.txtxyz", 9, "before the resizes")
        tty = pane.tmux("display", "-p", "-t", "z", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY)
        try:
            deadline = time.monotonic() + 30
            step = 0
            while not self.row_reading("in.txtxyz"):
                self.assertLess(time.monotonic(), deadline, "the answer was never drawn during the burst")
                step += 1
                fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80 - step % 2, 0, 0))
                time.sleep(0.05)  # the pace of the burst
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        finally:
            os.close(fd)
        self.wait_shows("in.txtxyz", 9, "after the resizes")
        pane.keys("Enter")
        pane.type("out.txt")
        pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        self.modes_unchanged()


class SuspendAndResume(DisplayTest):
    """Stopped while an answer is edited, the shell writing meanwhile, then
    continued: the answer is drawn again in full on the row after what the
    shell wrote, and the run goes on from there."""

    PS1 = "sh$ "

    def job_shell(self) -> Pane:
        """A pane running an interactive shell with job control, in which
        the program is started as a job."""
        self.pane = Pane(self, self.dir, self.columns, self.rows)
        rc = self.dir / "bashrc"
        rc.write_text(f"PS1={shlex.quote(self.PS1)}\nunset PROMPT_COMMAND\n")
        self.pane.start(f"printf '\\033[H\\033[2J'; exec bash --noprofile --rcfile {shlex.quote(str(rc))} -i\n")
        self.pane.wait_text(self.PS1.rstrip())
        return self.pane

    def zolf_pid(self) -> int:
        shell = int(self.pane.tmux("display", "-p", "-t", "z", "#{pane_pid}"))
        found = self.pane.wait_for(lambda: [c for c in children(shell)
                                            if Path(f"/proc/{c}/exe").resolve() == Path(BINARY)],
                                   "the program to start")
        return found[0]

    def edit_then_continue(self, pane, stop):
        pane.wait_text(LOAD.rstrip())
        pane.type("in.txtxyz")
        pane.keys("Left", "Left", "Left")
        self.wait_shows("in.txtxyz", 6, "before the stop")
        row = pane.cursor()[1]
        stop(self.zolf_pid())
        pane.wait_for(lambda: self.row_reading("in.txtxyz") > row, "the answer drawn again below")
        again = self.row_reading("in.txtxyz")
        pane.wait_for(lambda: pane.cursor() == (7, again, True), "the cursor at the edit position")
        pane.keys("Home")
        pane.wait_for(lambda: pane.cursor() == (1, again, True), "Home on the new row")
        pane.keys("End", "Left", "Left", "Left", "C-e")
        pane.wait_row(again, "in.txt")
        pane.keys("Enter")
        pane.wait_row(again + 1, SAVE.rstrip())
        pane.type("out.txt")
        pane.keys("Enter")
        return again

    def test_sigtstp_and_fg_in_a_job_control_shell(self):
        pane = self.job_shell()
        pane.type("stty -g > stty.before")
        pane.keys("Enter")
        pane.type(shlex.quote(BINARY))
        pane.keys("Enter")

        def stop_and_fg(pid):
            os.kill(pid, signal.SIGTSTP)
            pane.wait_text("Stopped")
            pane.wait_for(lambda: pane.lines()[pane.cursor()[1] - 1] == self.PS1.rstrip(), "the shell's prompt")
            pane.type("fg")
            pane.keys("Enter")

        again = self.edit_then_continue(pane, stop_and_fg)
        self.assertIn(shlex.quote(BINARY), pane.lines()[again - 2], "the shell's echo of the job stays")
        pane.wait_for(lambda: pane.lines()[pane.cursor()[1] - 1] == self.PS1.rstrip(), "the shell's prompt")
        pane.type("stty -g > stty.after")
        pane.keys("Enter")
        pane.wait_file("stty.after")
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        self.modes_unchanged()

    def test_sigstop_and_sigcont_with_the_shell_writing_meanwhile(self):
        pane = self.launch(self.at_row(1))
        tty = pane.tmux("display", "-p", "-t", "z", "#{pane_tty}").strip()

        def stop_write_continue(pid):
            os.kill(pid, signal.SIGSTOP)
            pane.wait_for(lambda: process_state(pid) == "T", "the program to stop")
            fd = os.open(tty, os.O_WRONLY | os.O_NOCTTY)
            try:
                os.write(fd, b"\r\nthe shell wrote this\r\n")
            finally:
                os.close(fd)
            pane.wait_text("the shell wrote this")
            os.kill(pid, signal.SIGCONT)

        again = self.edit_then_continue(pane, stop_write_continue)
        self.assertEqual(pane.lines()[again - 2], "the shell wrote this")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(self.file("out.txt"), framed(b"abc"))
        self.modes_unchanged()


if __name__ == "__main__":
    import unittest

    unittest.main()
