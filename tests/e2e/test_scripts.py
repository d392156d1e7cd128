"""The program as one step of a shell script: what it leaves of a shared
standard input for the commands after it, and how it runs when the script
has closed its standard handles."""

import os
import shlex
import subprocess
import threading

from zolf_run import BINARY, ScratchTest, dialogue, framed, report, wait_in_read_or_write

ZOLF = shlex.quote(BINARY)


class SharedStandardInput(ScratchTest):
    def test_each_run_takes_no_byte_beyond_its_last_answer(self):
        # (script reading the file "answers" on its standard input, its bytes,
        # what the script writes, the output files made)
        cases = [
            ("two runs, then cat", f"{ZOLF} > log0 && {ZOLF} > log1 && cat",
             b"in0.txt\rout0.txt\r\nin1.txt\rout1.txt\r\nthe rest\n", b"\nthe rest\n", 2),
            ("a while read loop", f'while IFS= read -r n; do {ZOLF} > "log$n" || exit; done; echo end',
             b"0\nin0.txt\rout0.txt\r1\nin1.txt\rout1.txt\r2\nin2.txt\rout2.txt\r", b"end\n", 3),
        ]
        for n in range(3):
            self.write(f"in{n}.txt", b"line %d\r\n" % n)
        for name, script, answers, said, runs in cases:
            self.write("answers", answers)
            # The same script with its input as a file and as a pipe.
            for source in ("sh -c {0} < answers", "cat answers | sh -c {0}"):
                with self.subTest(name=name, source=source):
                    for n in range(3):
                        (self.dir / f"out{n}.txt").unlink(missing_ok=True)
                    done = subprocess.run(["sh", "-c", source.format(shlex.quote(script))], stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, cwd=self.dir, env=self.environment(), timeout=120)
                    self.assertEqual((done.returncode, done.stderr, done.stdout), (0, b"", said))
                    for n in range(runs):
                        self.assertEqual((self.dir / f"log{n}").read_bytes(),
                                         dialogue(b"in%d.txt" % n, b"out%d.txt" % n))
                        self.assertEqual((self.dir / f"out{n}.txt").read_bytes(), framed(b"line %d" % n))


class ClosedStandardHandles(ScratchTest):
    """Standard handles that the script closed: each is opened on /dev/null
    before anything else, so that none of the program's own descriptors
    stands in for it."""

    ANSWERS = b"in.txt\rout.txt\r"
    PAST_END = (b"\r\nZOLF.EXE by Quorvindal\r\n\r\nPlease enter the name of the file to load? "
                + report("Input past end of file", "0090"))

    def start_closed(self, closed):
        """Starts the program with the handles in closed closed, standard
        input (if open) a pipe it waits on, standard output (if open) a pipe
        that is already full, so that the run holds at its first read or
        write. Gives the process, the pipe ends and the bytes of the filling."""
        out_r, out_w = os.pipe()
        in_r, in_w = os.pipe()
        os.set_blocking(out_w, False)
        filling = 0
        try:
            while True:
                filling += os.write(out_w, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(out_w, True)

        def close():
            for fd in closed:
                os.close(fd)
        process = subprocess.Popen([BINARY], stdin=in_r, stdout=out_w, stderr=subprocess.PIPE,
                                   preexec_fn=close, cwd=self.dir, env=self.environment())
        self.addCleanup(process.stderr.close)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        os.close(in_r)
        os.close(out_w)
        self.addCleanup(os.close, out_r)
        return process, in_w, out_r, filling

    def test_a_closed_handle_is_opened_on_dev_null(self):
        # (handles closed, return code, what standard output receives if open)
        cases = [
            ((0,), 255, self.PAST_END),
            ((0, 2), 255, self.PAST_END),
            ((1,), 0, None),
            ((1, 2), 0, None),
            ((2,), 0, dialogue(b"in.txt", b"out.txt")),
        ]
        self.write("in.txt", b"abc\r\n")
        for closed, code, output in cases:
            with self.subTest(closed=closed):
                (self.dir / "out.txt").unlink(missing_ok=True)
                process, in_w, out_r, filling = self.start_closed(closed)
                wait_in_read_or_write(self, process)
                for fd in closed:
                    self.assertEqual(os.readlink(f"/proc/{process.pid}/fd/{fd}"), "/dev/null")
                got = []
                reader = threading.Thread(target=lambda: got.append(read_all(out_r)))
                reader.start()
                if 0 not in closed:
                    os.write(in_w, self.ANSWERS)
                os.close(in_w)
                stderr = process.stderr.read()
                process.wait(timeout=60)
                reader.join(timeout=60)
                self.assertEqual((process.returncode, stderr), (code, b""))
                if output is not None:
                    self.assertEqual(got[0][filling:], output)
                self.assertEqual((self.dir / "out.txt").exists(), code == 0)
                if code == 0:
                    self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"abc"))

    def test_with_input_and_output_closed_the_run_ends_at_the_first_prompt(self):
        for closed in ((0, 1), (0, 1, 2)):
            with self.subTest(closed=closed):
                def close():
                    for fd in closed:
                        os.close(fd)
                done = subprocess.run([BINARY], stderr=subprocess.PIPE, preexec_fn=close, cwd=self.dir,
                                      env=self.environment(), timeout=60)
                self.assertEqual((done.returncode, done.stderr), (255, b""))


def read_all(fd) -> bytes:
    chunks = []
    while chunk := os.read(fd, 65536):
        chunks.append(chunk)
    return b"".join(chunks)
