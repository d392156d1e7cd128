"""--help, -h and --version: their text on standard output, return code 0,
no dialogue, no file touched, the terminal's settings unchanged; a standard
output that takes not the text is told on standard error, return code 1. Any other
argument that begins with '-' is an unknown option: one line on standard
error, return code 2, and nothing touched either. "--" ends the options;
every other argument (a lone "-" too) is ignored. The copy that --load and
--save ask for is test_copy_command_line.py's."""

import os
import pty
import select
import subprocess
import tempfile
import termios
import time
import unittest
from pathlib import Path

from zolf_run import BINARY, dialogue

TIMEOUT = 30


def read_until_closed(fd, deadline):
    """Everything the pseudo-terminal's far side writes until the program has
    closed it (EIO at its end), bounded by `deadline`."""
    data = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.dir = Path(self.work.name)
        (self.dir / "in.txt").write_bytes(b"abc\r\n")
        self.addCleanup(self.work.cleanup)

    def run_zolf(self, *args, stdin=b""):
        return subprocess.run([BINARY, *args], input=stdin, capture_output=True, cwd=self.dir,
                              timeout=TIMEOUT)

    def test_help_and_version_print_their_text_and_end_with_0(self):
        cases = [
            (["--help"], b"Usage: zolf --load IN --save OUT [--lf]\n"),
            (["-h"], b"Usage: zolf --load IN --save OUT [--lf]\n"),
            (["--version"], b"zolf 1."),
            (["in.txt", "--version"], b"zolf 1."),
        ]
        for args, start in cases:
            with self.subTest(args=args):
                # Answers waiting on standard input are not read.
                done = self.run_zolf(*args, stdin=b"in.txt\rout.txt\r")
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertTrue(done.stdout.startswith(start), done.stdout)
                self.assertNotIn(b"\r", done.stdout)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["in.txt"])
        help_text = self.run_zolf("--help").stdout.decode()
        for needed in ("Asks two questions", "printf", "ZOLF_DRIVE_",
                       "ZOLF_LPT1", "ZOLF_COM1", "man zolf", "255", "return code 2", "'--' ends"):
            self.assertIn(needed, help_text)
        self.assertRegex(self.run_zolf("--version").stdout.decode(), r"^zolf \d+\.\d+\.\d+\n$")

    def test_unknown_options_are_refused_before_anything_is_read(self):
        cases = [
            (["--bogus"], "--bogus"),
            (["-x"], "-x"),
            (["--vers"], "--vers"),          # no abbreviation of --version
            (["--HELP"], "--HELP"),
            (["-help"], "-help"),
            (["in.txt", "-v", "--help"], "-v"),  # the first option decides
            (["-\x1b]0;title\x07"], "-\\x1B]0;title\\x07"),  # control bytes shown, not sent
        ]
        for args, named in cases:
            with self.subTest(args=args):
                done = self.run_zolf(*args, stdin=b"in.txt\rout.txt\r")
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr,
                                 f"zolf: unknown option '{named}' (zolf --help lists the options)\n".encode())
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["in.txt"])

    def test_other_arguments_are_ignored(self):
        for args in (["extra"], ["-"], ["--"], ["--", "--bogus"], ["extra", "--", "-x", "--help"]):
            with self.subTest(args=args):
                done = self.run_zolf(*args, stdin=b"in.txt\rout.txt\r")
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, dialogue(b"in.txt", b"out.txt"), b""))
                (self.dir / "out.txt").unlink()

    def test_a_failed_write_of_the_text_is_not_success(self):
        if not Path("/dev/full").exists():
            self.skipTest("/dev/full is not there")
        with open("/dev/full", "wb") as full:
            done = subprocess.run([BINARY, "--help"], stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.PIPE, cwd=self.dir, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"standard output", done.stderr)

    def test_a_pipe_whose_reader_has_gone_is_a_failed_write_too(self):
        # No death by SIGPIPE: the line on standard error, and return code 1.
        for args in (["--help"], ["-h"], ["--version"]):
            with self.subTest(args=args):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    done = subprocess.run([BINARY, *args], stdin=subprocess.DEVNULL, stdout=write_end,
                                          stderr=subprocess.PIPE, cwd=self.dir, timeout=TIMEOUT)
                finally:
                    os.close(write_end)
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.startswith(b"zolf: cannot write to standard output: "), done.stderr)
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)

    def test_at_a_terminal_no_dialogue_and_the_settings_unchanged(self):
        cases = [(["--help"], 0, b"Usage:"), (["--version"], 0, b"zolf "),
                 (["--bogus"], 2, b"zolf: unknown option '--bogus'")]
        for args, code, start in cases:
            with self.subTest(args=args):
                controller, terminal = pty.openpty()
                try:
                    before = termios.tcgetattr(terminal)
                    proc = subprocess.Popen([BINARY, *args], stdin=terminal, stdout=terminal,
                                            stderr=terminal, cwd=self.dir, start_new_session=True)
                    os.close(terminal)
                    terminal = None
                    deadline = time.monotonic() + TIMEOUT
                    shown = read_until_closed(controller, deadline)
                    self.assertEqual(proc.wait(timeout=TIMEOUT), code)
                    # The terminal's own LF to CR LF; nothing else: no query
                    # of the cursor, no prompt.
                    self.assertNotIn(b"\x1b", shown)
                    self.assertNotIn(b"Please enter", shown)
                    self.assertTrue(shown.startswith(start), shown)
                    self.assertEqual(termios.tcgetattr(controller), before)
                finally:
                    os.close(controller)
                    if terminal is not None:
                        os.close(terminal)


if __name__ == "__main__":
    unittest.main()
