"""The operator keys and the signals, through the real binary.

At a terminal (tmux): Ctrl+C is the break key, Ctrl+S the pause key and
Ctrl+P the printer-echo key, at the prompts and while files are read and
written; the interrupt signal is the break key from outside; the termination
signals end the run in order. Without a terminal: only the interrupt signal
breaks, and the bytes 03h, 10h and 13h of redirected input keep their meaning
as editing code and characters. FIFOs hold the program inside its loading
loop or its writing loop for as long as the test likes.
"""

import fcntl
import os
import select
import signal
import struct
import subprocess
import time
import unittest

from terminal_run import LOAD, SAVE, TmuxTest, wait_for
from zolf_run import BINARY, ScratchTest, dialogue, framed

FIONREAD = 0x541B
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
HIT = "Hit any key to return to system"


def unread(fd):
    return struct.unpack("i", fcntl.ioctl(fd, FIONREAD, b"\0" * 4))[0]


class Fifos:
    """FIFOs in the scratch directory that the test holds open."""

    def file(self, name):
        return (self.dir / name).read_bytes()

    def exists(self, name):
        return (self.dir / name).exists()

    def input_fifo(self, name, data):
        """A FIFO to load from, kept open for writing (so it never ends by
        itself), holding data."""
        path = self.dir / name
        os.mkfifo(path)
        fd = os.open(path, os.O_RDWR)
        self.addCleanup(os.close, fd)
        os.write(fd, data)
        return fd

    def wait_consumed(self, fd):
        """Waits until the program has read everything in the FIFO: it is in
        the loading loop, about to wait for more."""
        wait_for(lambda: unread(fd) == 0, "the program to read the FIFO")

    def output_fifo(self, name):
        """A FIFO to save to, of one page, whose read end the test holds."""
        path = self.dir / name
        os.mkfifo(path)
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
        return fd

    def wait_full(self, fd):
        """Waits until the writer is blocked on the full FIFO."""
        wait_for(lambda: unread(fd) >= 4096, "the output FIFO to fill")

    def lines_to_save(self):
        """in.txt of more numbered lines than fit in one page, and out.fifo
        (output_fifo) to save them to."""
        lines = numbered(1500)
        self.write("in.txt", b"".join(line + b"\r\n" for line in lines))
        return lines, self.output_fifo("out.fifo")

    def drain(self, fd, chunk=512):
        """Reads slowly, a chunk at a time, until the program closes the FIFO."""
        got = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1.0)
            if not ready:
                continue
            try:
                data = os.read(fd, chunk)
            except BlockingIOError:
                continue
            if not data:
                return got
            got += data
            time.sleep(0.005)
        raise AssertionError("the output FIFO was not closed")


def numbered(count):
    return [b"line %04d" % i for i in range(1, count + 1)]


def assert_written_so_far(test, data, lines):
    """data is the framed copy of lines cut before its end, after at least the
    page that filled the FIFO: once the break is taken nothing waits, so the
    close writes only what the full FIFO takes at once."""
    expected = framed(*lines)
    test.assertTrue(expected.startswith(data), data[-60:])
    test.assertGreaterEqual(len(data), 4096)
    test.assertLess(len(data), len(expected))


class AtTheTerminal(Fifos, TmuxTest):
    def finish_closing_prompt(self):
        """The closing prompt waits for one key, ends on it without showing it."""
        self.wait_screen(HIT)
        self.wait_keys_taken()
        self.assertFalse(self.ended())
        self.type("q")
        self.assertEqual(self.return_code(), 0)
        self.assertNotIn(HIT + "q", self.screen())

    def save_the_line(self):
        """Ends the load answer, saves to out.txt and checks the copy of the
        one line of in.txt."""
        self.keys("Enter")
        self.wait_screen(SAVE)
        self.type("out.txt")
        self.keys("Enter")
        self.assertEqual(self.return_code(), 0)
        self.assertEqual(self.file("out.txt"), framed(b"one"))

    def test_break_at_each_prompt_by_key_and_by_signal(self):
        for prompt in (LOAD, SAVE):
            for by in ("key", "signal"):
                with self.fresh_case(prompt=prompt, by=by):
                    self.start()
                    if prompt == SAVE:
                        self.wait_screen(LOAD)
                        self.type("in.txt")
                        self.keys("Enter")
                    self.wait_screen(prompt)
                    self.type("abc")
                    self.wait_screen(prompt + "abc")
                    if by == "key":
                        # Keys typed after the break key are discarded with
                        # the type-ahead: they do not answer the closing prompt.
                        self.keys("Home")
                        self.wait_keys_taken()
                        self.type("\x03xyz")
                    else:
                        self.keys("End")
                        self.wait_keys_taken()
                        os.kill(self.pid, signal.SIGINT)
                    self.wait_screen(prompt + "abc*Break*")
                    self.finish_closing_prompt()
                    self.assertTrue(self.tty_settings_kept())
                    self.assertFalse(self.exists("in.txt"))

    def test_pause_in_the_editor_ends_on_a_key_that_is_swallowed(self):
        self.write("in.txt", b"one\r\n")
        self.start()
        self.wait_screen(LOAD)
        self.type("in")
        self.wait_screen(LOAD + "in")
        self.keys("C-s")
        self.wait_keys_taken()
        # Ins and the pause key leave the pause on; the # ends it; none of
        # them reaches the editor (no insert mode, no # in the name).
        self.keys("IC", "C-s")
        self.wait_keys_taken()
        self.type("#")
        self.wait_keys_taken()
        self.type(".txt")
        self.wait_screen(LOAD + "in.txt")
        # Overwrite mode still: the i typed at the start replaces the i.
        self.keys("Home")
        self.type("i")
        self.save_the_line()
        self.assertIn(LOAD + "in.txt", self.screen())
        self.assertNotIn("*Break*", self.screen())

    def test_break_during_a_pause_ends_the_pause_only(self):
        for by in ("key", "signal"):
            with self.fresh_case(by=by):
                self.write("in.txt", b"one\r\n")
                self.start()
                self.wait_screen(LOAD)
                self.keys("C-s")
                self.wait_keys_taken()
                if by == "key":
                    self.keys("C-c")
                else:
                    os.kill(self.pid, signal.SIGINT)
                self.wait_keys_taken()
                self.type("in.txt")
                self.save_the_line()
                self.assertNotIn("*Break*", self.screen())

    def test_printer_echo_on_and_off(self):
        self.write("in.txt", b"one\r\n")
        printer = self.write("printer.out", b"before\r\n")
        self.start(env={"ZOLF_LPT1": str(printer)})
        self.wait_screen(LOAD)
        self.keys("C-p")
        self.wait_keys_taken()
        self.type("in.txt")
        self.keys("BSpace")
        self.type("t")
        self.keys("Enter")
        self.wait_screen(SAVE)
        self.keys("C-p")
        self.wait_keys_taken()
        self.type("out.txt")
        self.keys("Enter")
        self.assertEqual(self.return_code(), 0)
        self.assertEqual(self.file("out.txt"), framed(b"one"))
        # Appended to; the editor's drawing is not echoed, the finished answer
        # once; the echo stops with the second Ctrl+P.
        self.assertEqual(printer.read_bytes(), b"before\r\nin.txt\r\n" + SAVE.encode())

    def test_the_printer_key_in_an_answer_also_sounds_the_bell(self):
        # Ctrl+P also goes on to the keyboard's normal handling: in the line
        # editor it is a key with no meaning there, so the bell sounds at each
        # press; the echo goes on and off, and the answer is what was typed.
        self.write("in.txt", b"one\r\n")
        printer = self.write("printer.out", b"")
        self.start(env={"ZOLF_LPT1": str(printer)})
        self.wait_screen(LOAD)
        self.type("in")
        for presses in (1, 2):
            self.keys("C-p")
            self.wait_keys_taken()
            self.pane.wait_for(lambda: self.pane.raw().count(b"\x07") >= presses, f"the bell at Ctrl+P {presses}")
        self.type(".txt")
        self.wait_screen(LOAD + "in.txt")
        self.save_the_line()
        self.assertEqual(self.pane.raw().count(b"\x07"), 2, "one bell per press")
        self.assertEqual(printer.read_bytes(), b"", "the echo went off before anything was echoed")
        self.assertTrue(self.tty_settings_kept())

    def test_the_copy_is_on_the_screen_while_the_printer_command_runs(self):
        # Printer echo to a command that reads it all and then waits: the run
        # waits for the command at its end, with the whole copy to SCRN: on
        # the screen meanwhile.
        self.write("in.txt", b"".join(b"line %d\r\n" % n for n in range(1, 9)))
        gate = self.dir / "gate"
        os.mkfifo(gate)
        script = self.write("printer.sh", b"#!/bin/sh\ncat > printed.out\nexec cat gate > /dev/null\n")
        script.chmod(0o755)
        self.start(env={"ZOLF_LPT1": "|./printer.sh"})
        self.wait_screen(LOAD)
        self.keys("C-p")
        self.wait_keys_taken()
        self.type("in.txt")
        self.keys("Enter")
        self.wait_screen(SAVE)
        self.type("scrn:")
        self.keys("Enter")
        wait_for(lambda: self.exists("printed.out") and b"\x05" in self.file("printed.out"),
                 "the echo of the whole copy")
        self.pane.wait_for(lambda: "line 8\n\u2663" in self.screen(), "the whole copy on the screen")
        self.assertFalse(self.ended(), "the run waits for the printer command")
        os.close(os.open(gate, os.O_WRONLY))  # the command ends
        self.assertEqual(self.return_code(), 0)
        self.assertTrue(self.tty_settings_kept())

    def test_printer_echo_without_a_printer_is_dropped(self):
        self.write("in.txt", b"one\r\n")
        self.start()
        self.wait_screen(LOAD)
        self.keys("C-p")
        self.wait_keys_taken()
        self.type("in.txt")
        self.save_the_line()
        # The echo went nowhere: no file was made beside the copy, and the
        # screen shows the dialogue as it stands without the echo, no report.
        self.assertEqual(sorted(p.name for p in self.dir.iterdir() if not p.name.startswith(".")),
                         ["in.txt", "out.txt"])
        self.assertIn(LOAD + "in.txt\n" + SAVE + "out.txt", self.screen())
        self.assertNotIn("Device", self.screen())

    def test_break_while_loading(self):
        for by in ("key", "signal"):
            with self.fresh_case(by=by):
                fifo = self.input_fifo("in.fifo", b"one\r\ntwo\r\n")
                self.start()
                self.answer("in.fifo", "out.txt")
                self.wait_consumed(fifo)
                if by == "key":
                    self.keys("C-c")
                else:
                    os.kill(self.pid, signal.SIGINT)
                # The read under way completes first; the break follows.
                os.write(fifo, b"three\r\n")
                self.wait_screen(SAVE + "out.txt\n*Break*")
                self.wait_screen(HIT)
                self.assertFalse(any(p.endswith("in.fifo") for p in self.open_fds()), "input closed")
                self.finish_closing_prompt()
                self.assertFalse(self.exists("out.txt"))

    def test_break_key_from_the_terminal_when_only_stdout_is_one(self):
        fifo = self.input_fifo("in.fifo", b"one\r\n")
        answers = self.write("answers", b"in.fifo\rout.txt\r")
        self.start(stdin=answers)
        self.wait_screen(SAVE + "out.txt")
        self.wait_consumed(fifo)
        self.keys("C-c")
        os.write(fifo, b"two\r\n")
        # No closing prompt: standard input is redirected.
        self.assertEqual(self.return_code(), 0)
        self.assertIn(SAVE + "out.txt\n*Break*", self.screen())
        self.assertNotIn(HIT, self.screen())
        self.assertTrue(self.tty_settings_kept())
        self.assertFalse(self.exists("out.txt"))

    def test_break_while_saving_keeps_what_was_written(self):
        lines, out = self.lines_to_save()
        self.start()
        self.answer("in.txt", "out.fifo")
        self.wait_full(out)
        self.keys("C-c")
        data = self.drain(out)
        assert_written_so_far(self, data, lines)
        self.wait_screen("*Break*")
        self.finish_closing_prompt()

    def test_termination_signals_while_loading(self):
        cases = [(signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGQUIT, 131)]
        for number, code in cases:
            with self.fresh_case(signal=number):
                fifo = self.input_fifo("in.fifo", b"one\r\n")
                self.start()
                self.answer("in.fifo", "out.txt")
                self.wait_consumed(fifo)
                os.kill(self.pid, number)
                self.assertEqual(self.return_code(), code)
                self.assertTrue(self.tty_settings_kept())
                screen = self.screen()
                self.assertNotIn("*Break*", screen)
                self.assertNotIn(HIT, screen)
                self.assertFalse(self.exists("out.txt"))

    def test_termination_while_saving_keeps_what_was_written(self):
        lines, out = self.lines_to_save()
        self.start()
        self.answer("in.txt", "out.fifo")
        self.wait_full(out)
        os.kill(self.pid, signal.SIGTERM)
        data = self.drain(out)
        self.assertEqual(self.return_code(), 143)
        self.assertTrue(self.tty_settings_kept())
        self.assertTrue(framed(*lines).startswith(data))
        self.assertGreaterEqual(len(data), 4096)
        self.assertNotIn("*Break*", self.screen())

    def test_waiting_at_a_prompt_uses_no_cpu(self):
        self.start()
        self.wait_screen(LOAD)
        self.wait_keys_taken()  # it waits at the terminal, with no time limit
        self.assert_waits_without_cpu("waiting at the prompt")
        self.keys("C-c")
        self.finish_closing_prompt()


class WithoutATerminal(Fifos, ScratchTest):
    def spawn(self, answers):
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZOLF_")}
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.dir, env=env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        proc.stdin.write(answers)
        proc.stdin.flush()
        return proc

    def test_interrupt_signal_while_loading_breaks(self):
        fifo = self.input_fifo("in.fifo", b"one\r\n")
        proc = self.spawn(b"in.fifo\rout.txt\r")
        self.wait_consumed(fifo)
        proc.send_signal(signal.SIGINT)
        os.write(fifo, b"two\r\n")
        out, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(out, dialogue(b"in.fifo", b"out.txt") + b"*Break*")
        self.assertFalse(self.exists("out.txt"))

    def test_interrupt_signal_while_saving_keeps_what_was_written(self):
        lines, out_fifo = self.lines_to_save()
        proc = self.spawn(b"in.txt\rout.fifo\r")
        self.wait_full(out_fifo)
        proc.send_signal(signal.SIGINT)
        data = self.drain(out_fifo)
        out, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(out.endswith(b"out.fifo\r\n*Break*"), out)
        assert_written_so_far(self, data, lines)

    def test_termination_signal_while_loading(self):
        fifo = self.input_fifo("in.fifo", b"one\r\n")
        proc = self.spawn(b"in.fifo\rout.txt\r")
        self.wait_consumed(fifo)
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, -signal.SIGTERM)
        self.assertEqual(out, dialogue(b"in.fifo", b"out.txt"))
        self.assertFalse(self.exists("out.txt"))

    def test_control_bytes_of_redirected_input(self):
        # 03h breaks after the typed text; 10h and 13h are characters.
        run = self.zolf(b"ab\x03cd\r")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.stdout, b"\r\nZOLF.EXE by Quorvindal\r\n\r\n" + LOAD.encode() + b"*Break*")
        run = self.zolf(b"a\x10b\x13c\r")
        self.assertTrue(run.stdout.startswith(b"\r\nZOLF.EXE by Quorvindal\r\n\r\n" + LOAD.encode()
                                              + b"a\x10b\x13c\r\n" + SAVE.encode()), run.stdout)


if __name__ == "__main__":
    unittest.main()
