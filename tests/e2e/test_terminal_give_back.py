"""Keys typed during a slow load, never read by the program, go back to the
terminal's input queue at the end for the shell to read, on a
pseudo-terminal this test plays the terminal of (in the modes a shell leaves
for its commands, without job control). None of them acts on the terminal's
line discipline again: none signals, stops or flow-controls a process, ends
the input or quotes the next byte, and so those keys are left out; the
others arrive as typed. When more was typed than the input queue holds, only
whole lines go back, as many as it holds."""

import os
import unittest

from terminal_run import PtyTerminal, SlowLoad, tiocsti_allowed
from zolf_run import ScratchTest, framed


# Keys typed during the load, and what the shell then reads: the line
# discipline's own work (CR made LF, an erase applied) is done as for any key
# typed at the shell.
TYPED = {
    "printable keys, an arrow, UTF-8 and an erase": (b"ls\033[Dx\xc3\xa9z\x7fy\r", b"ls\033[Dx\xc3\xa9y\n"),
    "Ctrl+\\ signals nobody": (b"a\x1cb\r", b"ab\n"),
    "Ctrl+Z stops nobody": (b"x\x1ay\r", b"xy\n"),
    "Ctrl+Q flow-controls nothing": (b"a\x11b\r", b"ab\n"),
    "Ctrl+D ends no input": (b"\x04ab\r", b"ab\n"),
    "Ctrl+V quotes no neighbour": (b"x\x16\ry\r", b"x\ny\n"),
    "Ctrl+P, which acted as the printer key, is not typed again": (b"a\x10b\r", b"ab\n"),
    "a lone Esc last": (b"ab\033", b"ab\033"),
}

LINE = b"echo %04d"
LINES = 500  # 5,000 bytes with their line ends
QUEUE_HOLDS = 4095


@unittest.skipUnless(tiocsti_allowed(), "the kernel refuses TIOCSTI: keys typed during a run and never read are lost")
class KeysHandedBack(ScratchTest):
    def run_with_keys_typed_during_the_load(self, typed: bytes) -> PtyTerminal:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LC_ALL": "C.UTF-8",
               "HOME": str(self.dir)}
        term = PtyTerminal(self, self.dir, env)
        term.wait_queries(1)
        term.write(b"\033[1;1R")
        load = SlowLoad.answered(self, term)
        term.write(typed)
        term.wait_read()
        load.close()
        self.assertEqual(term.end(), 0)
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"abc"))
        return term

    def test_no_key_handed_back_acts_on_the_line_discipline(self):
        for name, (typed, read) in TYPED.items():
            with self.fresh_case(name):
                term = self.run_with_keys_typed_during_the_load(typed)
                self.assertEqual(term.left_for_shell(), read)

    def test_more_than_the_queue_holds_goes_back_in_whole_lines(self):
        lines = [LINE % n + b"\r" for n in range(LINES)]
        typed = b"".join(lines)
        self.assertGreater(len(typed), QUEUE_HOLDS)
        term = self.run_with_keys_typed_during_the_load(typed)
        fit = QUEUE_HOLDS // len(lines[0])
        self.assertEqual(term.left_for_shell(), b"".join(line[:-1] + b"\n" for line in lines[:fit]))


if __name__ == "__main__":
    unittest.main()
