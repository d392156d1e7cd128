"""Faults injected with strace into the system calls of the real binary, on
one path at a time: a cut of the output file that fails, a second report
when the close after the first fails in its turn, a lock met at the create
(another program makes and locks the file between the lookup and the
create), and calls interrupted by a signal, which are made again.

Each run is checked for its return code, its report and every byte of the
files it leaves."""

import fcntl
import os
import subprocess
import time

from strace_run import StraceTest
from zolf_run import dialogue, framed, report

SHORT = [b"abc", b"def"]
# More than the 512 bytes of the output buffer: the first write-out, and
# the cut with it, comes while a line is written.
LONG = [b"%04d " % i + b"-" * 35 for i in range(40)]
OLD = b"old content, longer than a short copy\r\n" * 30


class FailedCut(StraceTest):
    def test_a_file_that_cannot_be_cut_keeps_its_old_content(self):
        # The seek before the cut or the cut itself fails: the error is
        # raised before any new byte is written, and the close writes none.
        faults = [
            ("ftruncate:error=EIO", "Device I/O error"),
            ("ftruncate:error=ENOLCK", "Device I/O error"),
            ("ftruncate:error=EBADF", "Path/File access error"),
            ("lseek:error=EIO", "Device I/O error"),
        ]
        # A long copy is cut at its first write-out, while a line is written;
        # a short one at the close.
        for lines, offset in ((LONG, "01F5"), (SHORT, "0248")):
            for fault, message in faults:
                with self.fresh_case(fault=fault, lines=len(lines)):
                    self.write("in.txt", b"".join(line + b"\r\n" for line in lines))
                    out = self.write("out.txt", OLD)
                    run = self.traced(b"in.txt\rout.txt\r", out, [fault])
                    self.assertEqual(run.stdout, dialogue(b"in.txt", b"out.txt") + report(message, offset))
                    self.assertEqual(run.code, 255)
                    self.assertEqual(run.file("out.txt"), OLD)


class SecondReport(StraceTest):
    def test_closing_after_a_report_fails_in_its_turn(self):
        # The first write-out fails; the close after the report fails too and
        # is reported below it, at the same place. The file was cut and has
        # nothing of the failed write.
        self.write("in.txt", b"".join(line + b"\r\n" for line in LONG))
        out = self.write("out.txt", OLD)
        run = self.traced(b"in.txt\rout.txt\r", out, ["write:error=EIO:when=1", "close:error=EDQUOT"])
        self.assertEqual(run.stdout, dialogue(b"in.txt", b"out.txt") + report("Device I/O error", "01F5")
                         + report("Path/File access error", "01F5"))
        self.assertEqual(run.code, 255)
        self.assertEqual(run.file("out.txt"), b"")


class LockMetAtTheCreate(StraceTest):
    # Long enough for the test to make and lock the file while the program
    # is held at the entry of its create.
    HOLD_US = 3_000_000

    def test_a_file_made_and_locked_meanwhile_is_permission_denied(self):
        self.write("in.txt", b"abc\r\n")
        out = self.dir / "new.txt"
        log = self.dir.parent / (self.dir.name + ".trace")
        self.addCleanup(lambda: log.unlink(missing_ok=True))
        command = self.strace_command(out, [f"openat:delay_enter={self.HOLD_US}:when=1"], log=log)
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=self.dir, env=self.traced_environment())
        self.addCleanup(lambda: process.poll() is None and process.kill())
        process.stdin.write(b"in.txt\rnew.txt\r")
        process.stdin.close()
        process.stdin = None
        # The create is the first call on the new name; strace shows its
        # entry as the delay begins.
        deadline = time.monotonic() + 60
        while not (log.exists() and "O_EXCL" in log.read_text()):
            self.assertIsNone(process.poll(), "the program ended before its create")
            self.assertLess(time.monotonic(), deadline, "the program never came to its create")
            time.sleep(0.01)
        theirs = os.open(out, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
        self.addCleanup(os.close, theirs)
        fcntl.flock(theirs, fcntl.LOCK_EX)
        os.write(theirs, b"theirs")
        stdout, _ = process.communicate(timeout=60)
        self.assertIn("EEXIST", log.read_text(), "the file was not made before the create went on")
        self.assertEqual(stdout, dialogue(b"in.txt", b"new.txt") + report("Permission denied", "0194"))
        self.assertEqual(process.returncode, 255)
        self.assertEqual(out.read_bytes(), b"theirs")


class InterruptedCalls(StraceTest):
    def test_every_interrupted_call_is_made_again(self):
        # A call that a signal interrupts (EINTR) while no break or
        # termination is wanted is made again: each call on the directory,
        # the input file and the new output file fails so once, at its first
        # and at its last occurrence, and the run is as without the fault.
        answers = b"in.txt\rout.txt\r"

        def write_input():
            self.write("in.txt", b"".join(line + b"\r\n" for line in LONG))

        def prepare():
            self.setUp()
            write_input()

        for where in (".", "in.txt", "out.txt"):
            calls = self.calls_on(answers, where, prepare)
            self.assertTrue(calls, f"no call on {where}")
            for name, count in sorted(calls.items()):
                for nth in sorted({1, count}):
                    with self.fresh_case(where=where, call=name, nth=nth):
                        write_input()
                        run = self.traced(answers, self.dir / where, [f"{name}:error=EINTR:when={nth}"])
                        self.assertEqual(run.stdout, dialogue(b"in.txt", b"out.txt"))
                        self.assertEqual(run.code, 0)
                        self.assertEqual(run.file("out.txt"), framed(*LONG))
