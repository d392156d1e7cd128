"""Keys as they reach the program at a real terminal (tmux), through the real
binary: a pause waits for new keys without using the CPU although keys wait
in the type-ahead; during an edit every key the terminal delivers is the
editor's, the break key among them, also the keys that are already waiting
when the edit starts; and keys typed before the program set raw mode are
read as the keys that were typed."""

import errno
import fcntl
import os
import shlex
import struct
import unittest
from pathlib import Path

from terminal_run import LOAD, SAVE, TerminalTest, TmuxTest, wait_for
from zolf_run import waiting_on
from test_operator_keys import HIT, Fifos
from zolf_run import BINARY, framed

TIOCINQ = 0x541B
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
def waiting_input(tty):
    """The bytes typed at a terminal that no program has read yet."""
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCINQ, b"\0" * 4))[0]
    finally:
        os.close(fd)


def program_pid(directory):
    """The process of the program running in directory, if there is one."""
    binary = os.path.realpath(BINARY)
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and os.readlink(entry / "exe") == binary and \
                    os.readlink(entry / "cwd") == os.path.realpath(directory):
                return int(entry.name)
        except OSError:
            pass
    return None


def writing_stdout(pid):
    """Whether the process waits to write its standard output (nothing else
    the program does uses handle 1)."""
    return bool(waiting_on(pid, (1,)))


class Pause(Fifos, TmuxTest):
    def assert_pause_blocks(self):
        """Over a stretch of the pause the program uses (almost) no CPU."""
        self.assert_waits_without_cpu("pause")

    def end_pause_and_break(self, fifo=None):
        self.type("x")  # ends the pause and is swallowed
        self.wait_keys_taken(at_terminal=fifo is None)  # while loading, the load goes on
        self.keys("C-c")
        if fifo is not None:
            os.write(fifo, b"four\r\n")  # the next statement takes the break
        self.wait_screen(HIT)
        self.wait_keys_taken()
        self.type("q")
        self.assertEqual(self.return_code(), 0)

    def test_pause_with_keys_in_the_type_ahead_blocks(self):
        for where in ("prompt", "loading"):
            with self.fresh_case(where=where):
                if where == "prompt":
                    self.start()
                    self.wait_screen(LOAD)
                    self.keys("cd", "C-s")  # together: two keys, then the pause
                    self.wait_keys_taken()
                    self.assert_pause_blocks()
                    self.end_pause_and_break()
                    # The keys typed before the pause reached the editor after it.
                    self.assertIn(LOAD + "cd*Break*", self.screen())
                else:
                    fifo = self.input_fifo("in.fifo", b"one\r\n")
                    self.start()
                    self.wait_screen(LOAD)
                    self.type("in.fifo")
                    self.keys("Enter")
                    self.wait_screen(SAVE)
                    self.type("out.txt")
                    self.keys("Enter")
                    self.wait_consumed(fifo)
                    # A key typed while loading goes into the type-ahead at the
                    # next statement; the pause key comes after it.
                    self.type("k")
                    os.write(fifo, b"two\r\n")
                    self.wait_consumed(fifo)
                    self.wait_keys_taken(at_terminal=False)
                    self.keys("C-s")
                    # The next line lets the program on to its next statement,
                    # which takes the pause.
                    os.write(fifo, b"three\r\n")
                    self.wait_keys_taken()
                    self.assert_pause_blocks()
                    self.end_pause_and_break(fifo)
                    self.assertIn(SAVE + "out.txt\n*Break*", self.screen())


@unittest.skipUnless(Path("/proc/self/syscall").exists(), "no /proc/PID/syscall to see where a process waits")
class BreakKeyOfTheEditor(TerminalTest):
    """Keys that wait when an edit starts are the editor's, Ctrl+C among them:
    the editor takes the keys before it, moves to the end and then breaks.
    Standard output is a FIFO that the test fills, so that the program is held
    writing the first answer's line end, between two edits (a Redo), while
    the keys for the next edit are typed."""

    def test_keys_waiting_as_an_edit_starts_reach_it(self):
        self.write("in.txt", b"one\r\n")
        path = self.dir / "out.fifo"
        os.mkfifo(path)
        reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
        # The test's own writer: the FIFO ends only when the program has closed it.
        filler = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        output = bytearray()

        def read_output():
            try:
                while chunk := os.read(reader, 4096):
                    output.extend(chunk)
            except BlockingIOError:
                return False
            return True  # the end: the program has closed it

        pane = self.launch(redirect=f"> {shlex.quote(str(path))}")
        pane.wait_for(lambda: read_output() or LOAD.encode() in output, "the first prompt")
        try:
            while True:
                os.write(filler, b"f")
        except BlockingIOError:
            pass
        finally:
            os.close(filler)
        pane.type("a,b")  # a comma: Redo from start, the same question again
        pane.keys("Enter")
        pid = pane.wait_for(lambda: program_pid(self.dir), "the program")
        pane.wait_for(lambda: writing_stdout(pid), "the program to wait writing its output")
        pane.type("xyz")
        pane.keys("Left", "C-c")
        tty = pane.tmux("display-message", "-p", "-t", "z", "#{pane_tty}").strip()
        pane.wait_for(lambda: waiting_input(tty) == 7, "the keys to wait for the program")
        pane.wait_for(read_output, "the end of the output")
        self.assertEqual(self.finish(), 0)
        self.assertTrue(output.endswith(b"Redo from start\r\n" + LOAD.encode() + b"*Break*"), output[-80:])
        self.assertIn("a,b\nxyz\n", pane.screen() + "\n", "the keys reached the second edit")


class TypedBeforeRawMode(TerminalTest):
    """The answers are typed while the terminal is still in its ordinary
    mode (the program has not started): the terminal turned each Enter into
    LF. The program reads them as typed, each Enter ending its answer."""

    def open_gate(self, gate):
        """Lets the program start: the script waits reading the FIFO gate."""
        def writer():
            try:
                return os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno == errno.ENXIO:  # the script is not reading yet
                    return None
                raise
        os.close(wait_for(writer, "the script to wait at the gate"))

    def test_answers_typed_before_the_start(self):
        cases = [
            ("the first answer", ["in.txt"]),
            ("both answers", ["in.txt", "out.txt"]),
        ]
        for name, typed in cases:
            with self.fresh_case(name):
                self.write("in.txt", b"one\r\n")
                gate = self.dir / "gate"
                os.mkfifo(gate)
                pane = self.launch(before_zolf=f"cat {shlex.quote(str(gate))} > /dev/null; ")
                tty = pane.tmux("display-message", "-p", "-t", "z", "#{pane_tty}").strip()
                for answer in typed:
                    pane.type(answer)
                    pane.keys("Enter")
                # Every line is in the terminal's input queue, Enter included.
                queued = sum(len(a) + 1 for a in typed)
                pane.wait_for(lambda: waiting_input(tty) == queued, "the typed lines to be queued")
                self.open_gate(gate)
                pane.wait_text(SAVE.rstrip())
                if len(typed) == 1:
                    pane.type("out.txt")
                    pane.keys("Enter")
                self.assertEqual(self.finish(), 0)
                self.assertIn(LOAD + "in.txt", pane.screen())
                self.assertIn(SAVE + "out.txt", pane.screen())
                self.assertEqual(self.file("out.txt"), framed(b"one"))
                self.modes_unchanged()


if __name__ == "__main__":
    unittest.main()
