"""A copy saved to CONS: or SCRN: goes to redirected standard output: when
its bytes do not arrive there, the run fails as any device that fails does,
through the real binary. Standard output that is /dev/full, a pipe whose
reader leaves, a file past the file-size limit or on a small disk that fills:
return code 255, whether or not the report itself can be delivered (SIGPIPE
and SIGXFSZ end nothing). A write that fails once (injected with strace)
lets the report through: "Device I/O error" for a failed write, "Disk full"
for a file on a full disk, at the writing of the first line of the copy.
The dialogue's own lines are not checked: a copy to a file is delivered
whatever standard output does."""

import fcntl
import os
import re
import resource
import subprocess
from pathlib import Path

from strace_run import StraceTest
from test_faults import FaultTest, limit, lines_framing_to
from zolf_run import BINARY, dialogue, framed, report

DEADLINE = 60
F_SETPIPE_SZ = 1031  # fcntl: the capacity of a pipe
PAGE = 4096
COPY_SIZE = 48_000
SIZE_LIMIT = 16_384
LINES = lines_framing_to(COPY_SIZE)
SAVES = (b"CONS:", b"SCRN:")


def answers(save: bytes) -> bytes:
    return b"in.txt\r" + save + b"\r"


def whole(save: bytes) -> bytes:
    """What standard output holds after a run that it takes whole: the copy
    of LINES (no line holds a CR or an LF, none is wider than the screen)."""
    return dialogue(b"in.txt", save) + framed(*LINES)


class FailingStandardOutput(FaultTest):
    def setUp(self):
        super().setUp()
        self.write("in.txt", b"\r\n".join(LINES))

    def run_into(self, save, stdout, **kwargs):
        """Runs the copy to save with stdout as standard output; gives the
        return code and standard error."""
        done = subprocess.run([BINARY], input=answers(save), stdout=stdout, stderr=subprocess.PIPE, cwd=self.dir,
                              env=self.environment(), timeout=DEADLINE, **kwargs)
        return done.returncode, done.stderr

    def test_the_full_device(self):
        for save in SAVES:
            with self.fresh_case(save=save), open("/dev/full", "wb") as full:
                self.assertEqual(self.run_into(save, full), (255, b""))

    def test_a_pipe_whose_reader_leaves(self):
        # The reader takes the dialogue and the start of the copy, then
        # leaves: the next write finds no reader (EPIPE).
        for save in SAVES:
            with self.fresh_case(save=save):
                out, into = os.pipe()
                self.addCleanup(lambda: out >= 0 and os.close(out))
                fcntl.fcntl(into, F_SETPIPE_SZ, PAGE)
                proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=into, stderr=subprocess.PIPE,
                                        cwd=self.dir, env=self.environment())
                self.addCleanup(lambda: proc.poll() is None and proc.kill())
                os.close(into)
                proc.stdin.write(answers(save))
                proc.stdin.close()
                proc.stdin = None
                wanted = len(dialogue(b"in.txt", save)) + 100
                got = b""
                while len(got) < wanted:
                    chunk = os.read(out, wanted - len(got))
                    self.assertTrue(chunk, "standard output ended early")
                    got += chunk
                os.close(out)
                out = -1
                _, err = proc.communicate(timeout=DEADLINE)
                self.assertEqual((proc.returncode, err), (255, b""))
                self.assertEqual(got, whole(save)[:wanted])

    def test_a_file_past_the_size_limit(self):
        for save in SAVES:
            with self.fresh_case(save=save):
                log = self.dir / "log"
                with open(log, "wb") as stdout:
                    code = self.run_into(save, stdout, preexec_fn=limit(resource.RLIMIT_FSIZE, SIZE_LIMIT))
                self.assertEqual(code, (255, b""))
                self.assertEqual(log.read_bytes(), whole(save)[:SIZE_LIMIT])

    def test_a_small_disk_that_fills(self):
        for save in SAVES:
            with self.fresh_case(save=save):
                disk = self.mount("disk", "size=16k")
                st = os.statvfs(disk)
                capacity = st.f_bavail * st.f_frsize
                with open(disk / "log", "wb") as stdout:
                    code = self.run_into(save, stdout)
                self.assertEqual(code, (255, b""))
                self.assertEqual((disk / "log").read_bytes(), whole(save)[:capacity])

    def test_the_dialogue_alone_is_not_checked(self):
        # The copy goes to a file and is delivered.
        with open("/dev/full", "wb") as full:
            done = subprocess.run([BINARY], input=b"in.txt\rout.txt\r", stdout=full, stderr=subprocess.PIPE,
                                  cwd=self.dir, env=self.environment(), timeout=DEADLINE)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(*LINES))


class OneFailedWrite(StraceTest):
    """The write of the copy's first line to standard output, a file, fails
    once; the report after it is delivered."""

    FIRST_LINE = re.compile(r'^(?:\d+ +)?write\(1, "\\2\\r\\n')

    def traced_run(self, save, faults=(), log=None):
        stdout_path = self.dir / "log"
        with open(stdout_path, "wb") as stdout:
            command = self.strace_command(stdout_path, faults, log)
            if log:
                command[1:1] = ["-e", "trace=write"]
            done = subprocess.run(command, input=answers(save), stdout=stdout, stderr=subprocess.PIPE,
                                  cwd=self.dir, env=self.traced_environment(), timeout=DEADLINE)
        return done.returncode, stdout_path.read_bytes()

    def first_line_write(self, save) -> int:
        """The number of the write to standard output that carries the first
        line of the copy, in a run without faults."""
        log = Path(self.dir.parent) / (self.dir.name + ".trace")
        self.addCleanup(lambda: log.unlink(missing_ok=True))
        code, out = self.traced_run(save, log=log)
        self.assertEqual((code, out), (0, whole(save)))
        writes = [line for line in log.read_text().splitlines() if re.match(r"^(?:\d+ +)?write\(1,", line)]
        at = [n for n, line in enumerate(writes, 1) if self.FIRST_LINE.match(line)]
        self.assertTrue(at, "no write began with the first line of the copy")
        return at[0]

    def test_the_report_names_the_device_s_error(self):
        cases = [("EIO", "Device I/O error"), ("EPIPE", "Device I/O error"), ("ENOSPC", "Disk full")]
        for save in SAVES:
            for error, message in cases:
                with self.fresh_case(save=save, error=error):
                    self.write("in.txt", b"\r\n".join(LINES))
                    nth = self.first_line_write(save)
                    code, out = self.traced_run(save, [f"write:error={error}:when={nth}"])
                    self.assertEqual(out, dialogue(b"in.txt", save) + report(message, "01B1"))
                    self.assertEqual(code, 255)


if __name__ == "__main__":
    import unittest
    unittest.main()
