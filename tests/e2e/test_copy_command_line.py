"""The copy asked for on the command line, zolf --load IN --save OUT: the
same copy the dialogue makes with the same two answers, with no dialogue; a
fault as one line on standard error with return code 255; a usage error as
one line and 2; names in the locale's characters; '-' for the standard
streams; --lf for files whose lines end in LF; and a break that ends the
process by SIGINT."""

import fcntl
import os
import pty
import random
import select
import signal
import subprocess
import termios
import time
import unittest

from test_conversion import lines_by_the_rules, mixed_bytes
from zolf_run import BINARY, ScratchTest, descriptors, dialogue, framed, wait_in_read_or_write, waiting_on

TIMEOUT = 60
UTF8 = {"LC_ALL": "C.UTF-8"}
LATIN1 = {"LC_ALL": "C"}
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
PAGE = 4096


def stderr_report(message: str, offset: str) -> bytes:
    """The report of a numbered error as a line of standard error."""
    return (b"zolf: " + message.encode() + b" in line No line number in module ZOLF     at address 1000:"
            + offset.encode() + b"\n")


def usage(line: str) -> bytes:
    return b"zolf: " + line.encode() + b" (zolf --help lists the options)\n"


def lines_with_lf_ends(data: bytes) -> list:
    """The lines of a disk file when an LF alone ends a line too: a CR ends
    a line and takes one LF after it, an LF ends one, NUL is dropped, the
    first Ctrl-Z ends the file, and a last line needs no line end."""
    data = data.split(b"\x1a")[0]
    lines, i = [], 0
    while i < len(data):
        line = bytearray()
        while i < len(data):
            byte = data[i]
            i += 1
            if byte == 0x0D:
                if data[i:i + 1] == b"\n":
                    i += 1
                break
            if byte == 0x0A:
                break
            if byte != 0:
                line.append(byte)
        lines.append(bytes(line))
    return lines


def read_terminal(controller: int, deadline: float) -> bytes:
    """What the controller side of a pseudo-terminal shows until it ends or
    shows nothing more by the deadline (a deadline of now: what it holds)."""
    shown = b""
    while select.select([controller], [], [], max(0.0, deadline - time.monotonic()))[0]:
        try:
            chunk = os.read(controller, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    return shown


class CopyCommandLine(ScratchTest):
    def cli(self, *args, stdin=b"", env=None, **kwargs):
        """Runs zolf with these arguments to its end (stdin: bytes written to
        it, or a file object)."""
        if isinstance(stdin, bytes):
            done = subprocess.run([BINARY, *args], input=stdin, capture_output=True, cwd=self.dir,
                                  env=self.environment(env), timeout=TIMEOUT, **kwargs)
        else:
            done = subprocess.run([BINARY, *args], stdin=stdin, capture_output=True, cwd=self.dir,
                                  env=self.environment(env), timeout=TIMEOUT, **kwargs)
        return done

    def files(self) -> dict:
        return {p.name: p.read_bytes() for p in self.dir.iterdir() if p.is_file()}

    def test_a_table_of_command_lines(self):
        source = b"abc\r\ndef\r\n"
        copy = framed(b"abc", b"def")
        report = stderr_report
        # (arguments, standard input, return code, standard output, standard
        # error, the files made beside in.txt with their bytes).
        cases = [
            (["--load", "in.txt", "--save", "out.txt"], b"", 0, b"", b"", {"out.txt": copy}),
            (["--load=in.txt", "--save=out.txt"], b"", 0, b"", b"", {"out.txt": copy}),
            (["-l", "in.txt", "-s", "out.txt"], b"", 0, b"", b"", {"out.txt": copy}),
            (["--save", "out.txt", "--load", "in.txt"], b"", 0, b"", b"", {"out.txt": copy}),
            (["--lf", "--load", "IN.TXT", "--save", "New.Txt"], b"", 0, b"", b"", {"New.Txt": copy}),
            # Answers waiting on standard input are not read: no dialogue.
            (["--load", "in.txt", "--save", "out.txt"], b"x.txt\ry.txt\r", 0, b"", b"", {"out.txt": copy}),
            (["--load", "in.txt", "--save", "longfilename"], b"", 0, b"", b"", {"longfile.nam": copy}),
            (["--load", "-", "--save", "out.txt"], b"one\r\ntwo", 0, b"", b"", {"out.txt": framed(b"one", b"two")}),
            (["--load", "in.txt", "--save", "-"], b"", 0, copy, b"", {}),
            (["--load", "in.txt", "--save", "CONS:"], b"", 0, copy, b"", {}),
            (["--load", "in.txt", "--save", "scrn:"], b"", 0, copy, b"", {}),
            (["--load", "in.txt", "--save", "NUL"], b"", 0, b"", b"", {}),
            # The faults of the dialogue, reported on standard error.
            (["--load", "missing.txt", "--save", "out.txt"], b"", 255, b"", report("File not found", "00F1"), {}),
            (["--load", "", "--save", "out.txt"], b"", 255, b"", report("Bad file name or number", "00F1"), {}),
            (["--load", "in.txt", "--save", ""], b"", 255, b"", report("Bad file name or number", "0194"), {}),
            (["--load", "in.txt", "--save", "longfilename.txt"], b"", 255, b"", report("Bad file name", "0194"), {}),
            (["--load", "in.txt", "--save", "q:x"], b"", 255, b"", report("Device unavailable", "0194"), {}),
            (["--load", "nodir/in.txt", "--save", "out.txt"], b"", 255, b"", report("Path not found", "00F1"), {}),
            (["--load", "in.txt", "--save", "PIPE:"], b"", 255, b"", report("Feature removed", "0194"), {}),
            (["--load", "KYBD:", "--save", "out.txt"], b"", 255, b"", report("Illegal function call", "00FF"), {}),
            (["--load", "in.txt", "--save", "SCRN:x", "--lf"], b"", 0, copy, b"", {}),
            # A name is taken whole: no blank trimmed, no quote taken off, a
            # comma a byte like any other (the name rules refuse it).
            (["--load", " in.txt", "--save", "out.txt"], b"", 255, b"", report("File not found", "00F1"), {}),
            (["--load", '"in.txt"', "--save", "out.txt"], b"", 255, b"", report("Bad file name", "00F1"), {}),
            (["--load", "in.txt", "--save", "a,b"], b"", 255, b"", report("Bad file name", "0194"), {}),
            # Usage errors: one line on standard error, 2, nothing touched.
            (["--load", "in.txt"], b"", 2, b"", usage("--load needs --save too"), {}),
            (["--save", "out.txt"], b"", 2, b"", usage("--save needs --load too"), {}),
            (["--lf", "-s", "-"], b"", 2, b"", usage("--save needs --load too"), {}),
            (["--load"], b"", 2, b"", usage("option '--load' needs a file name"), {}),
            (["--save", "out.txt", "-l"], b"", 2, b"", usage("option '-l' needs a file name"), {}),
            (["-l", "a", "--load=b", "-s", "c"], b"", 2, b"", usage("the name to load is given twice"), {}),
            (["-l", "in.txt", "-s", "out.txt", "extra"], b"", 2, b"",
             usage("unexpected argument 'extra' beside --load and --save"), {}),
            (["-l", "in.txt", "-s", "out.txt", "--", "-x"], b"", 2, b"",
             usage("unexpected argument '-x' beside --load and --save"), {}),
            (["-l", "in.txt", "-s", "out.txt", "--bogus"], b"", 2, b"",
             b"zolf: unknown option '--bogus' (zolf --help lists the options)\n", {}),
            (["--load", "in.txt", "--save", "x" * 256], b"", 2, b"",
             b"zolf: the name to save to is longer than 255 bytes\n", {}),
        ]
        for args, stdin, code, stdout, stderr, made in cases:
            with self.fresh_case(args=args, stdin=stdin):
                self.write("in.txt", source)
                done = self.cli(*args, stdin=stdin, env=UTF8)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (code, stdout, stderr))
                self.assertEqual(self.files(), {"in.txt": source, **made})

    def test_the_first_of_help_and_version_decides(self):
        self.write("in.txt", b"abc\r\n")
        for args in (["--load", "in.txt", "--save", "out.txt", "--help"], ["-l", "in.txt", "--version"]):
            with self.subTest(args=args):
                done = self.cli(*args)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertTrue(done.stdout.startswith((b"Usage: zolf --load IN --save OUT", b"zolf 1.")))
                self.assertEqual(sorted(self.files()), ["in.txt"])

    def test_the_limits_are_those_of_the_dialogue(self):
        cases = [
            ((b"a\r\n" * 2000), 0, b""),
            ((b"a\r\n" * 2001), 255, stderr_report("Subscript out of range", "0145")),
            ((b"y" * 30 + b"\r\n") * 1613, 0, b""),
            ((b"y" * 30 + b"\r\n") * 1616, 255, stderr_report("Out of string space", "0153")),
            (b"q" * 25836 + b"\r\n", 0, b""),
            (b"q" * 25837 + b"\r\n", 255, stderr_report("Out of string space", "0153")),
        ]
        for data, code, stderr in cases:
            with self.fresh_case(size=len(data)):
                dialogue_run = self.convert(data)
                self.assertEqual(dialogue_run.code, code)
                (self.dir / "out.txt").unlink(missing_ok=True)
                done = self.cli("--load", "in.txt", "--save", "out.txt")
                self.assertEqual((done.returncode, done.stdout, done.stderr), (code, b"", stderr))
                if code == 0:
                    self.assertEqual(self.files()["out.txt"], framed(*lines_by_the_rules(data)))
                else:
                    self.assertNotIn("out.txt", self.files())

    def test_the_copy_is_the_dialogues_copy(self):
        # The random files of the conversion's tests: the copy the command
        # line makes is the dialogue's to the byte, from a file and from
        # standard input that is that file.
        for seed in range(4):
            with self.fresh_case(seed=seed):
                data = mixed_bytes(random.Random(seed), 12000)
                run = self.convert(data, save=b"dialogue.txt")
                self.assertEqual(run.code, 0, run.stdout)
                done = self.cli("--load", "in.txt", "--save", "cli.txt")
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                with open(self.dir / "in.txt", "rb") as stdin, open(self.dir / "piped.txt", "wb") as stdout:
                    piped = subprocess.run([BINARY, "--load", "-", "--save", "-"], stdin=stdin, stdout=stdout,
                                           stderr=subprocess.PIPE, cwd=self.dir, timeout=TIMEOUT)
                self.assertEqual((piped.returncode, piped.stderr), (0, b""))
                files = self.files()
                self.assertEqual(files["cli.txt"], files["dialogue.txt"])
                self.assertEqual(files["piped.txt"], files["dialogue.txt"])
                self.assertEqual(files["cli.txt"], framed(*lines_by_the_rules(data)))

    def test_the_standard_streams_in_a_pipeline(self):
        lines = [b"line %04d of the text" % i for i in range(1500)]
        self.write("a", b"\r\n".join(lines) + b"\r\n")
        script = f'"{BINARY}" --load - --save - < a > b && cat a | "{BINARY}" -l - -s - | cat > c'
        done = subprocess.run(["sh", "-c", script], capture_output=True, cwd=self.dir, timeout=TIMEOUT)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(self.files()["b"], framed(*lines))
        self.assertEqual(self.files()["c"], framed(*lines))

    def test_a_file_named_dash_is_reached_by_its_path(self):
        self.write("-", b"dash\r\n")
        done = self.cli("--load", "./-", "--save", "./out.txt", stdin=b"not read\r\n")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(self.files()["out.txt"], framed(b"dash"))

    def test_standard_output_is_left_as_it_was_handed_over(self):
        # Appended to with >>, written from where it stands, never cut.
        self.write("in.txt", b"abc\r\n")
        self.write("log", b"kept\n")
        script = f'"{BINARY}" --load in.txt --save - >> log'
        done = subprocess.run(["sh", "-c", script], capture_output=True, cwd=self.dir, timeout=TIMEOUT)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(self.files()["log"], b"kept\n" + framed(b"abc"))

    def test_a_fault_writing_standard_output_is_reported(self):
        self.write("in.txt", b"abc\r\n")
        cases = []
        if os.path.exists("/dev/full"):
            cases.append(("/dev/full", lambda: open("/dev/full", "wb")))

        def gone_reader():
            read_end, write_end = os.pipe()
            os.close(read_end)
            return os.fdopen(write_end, "wb")

        cases.append(("a pipe whose reader has gone", gone_reader))
        for what, stdout in cases:
            for save in ("-", "CONS:", "SCRN:"):
                with self.subTest(what, save=save):
                    with stdout() as out:
                        done = subprocess.run([BINARY, "--load", "in.txt", "--save", save], stdin=subprocess.DEVNULL,
                                              stdout=out, stderr=subprocess.PIPE, cwd=self.dir, timeout=TIMEOUT)
                    self.assertEqual((done.returncode, done.stderr), (255, stderr_report("Device I/O error", "01B1")))

    def test_names_in_the_locales_characters(self):
        # A UTF-8 name is the code page 437 name a UTF-8 terminal types: the
        # same files as the dialogue's answers in code page 437 bytes.
        self.write("\u00e9t\u00e9.txt", b"summer\r\n")
        done = self.cli("--load", "\u00e9t\u00e9.txt", "--save", "\u00f1o\u00f1o.txt", env=UTF8)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(self.files()["\u00f1o\u00f1o.txt"], framed(b"summer"))
        run = self.zolf(b"\x82t\x82.txt\r\xa4o\xa4o2.txt\r")
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(self.files()["\u00f1o\u00f1o2.txt"], framed(b"summer"))
        # In a locale that is not UTF-8 each byte is its Latin-1 character.
        latin1 = self.cli(b"--load", "\u00e9t\u00e9.txt".encode("latin-1"), b"--save", b"x.txt", env=LATIN1)
        self.assertEqual((latin1.returncode, latin1.stderr), (0, b""))
        self.assertEqual(self.files()["x.txt"], framed(b"summer"))
        # A character that code page 437 lacks, and bytes that are none.
        cases = [
            ("\u0100.txt".encode(), UTF8,
             b"zolf: the name to load '\xc4\x80.txt' holds '\xc4\x80' (U+0100), a character that code page 437 lacks\n"),
            (b"a\xffb", UTF8,
             b"zolf: the name to load 'a\\xFFb' holds the byte \\xFF, which is no character of the locale's "
             b"encoding\n"),
            ("\u00e9".encode(), LATIN1,
             b"zolf: the name to load '\xc3\xa9' holds '\xc3' (U+00C3), a character that code page 437 lacks\n"),
            # A control character of the name is shown by its bytes, never sent.
            (b"\xc2\x9b2J", UTF8,
             b"zolf: the name to load '\\xC2\\x9B2J' holds (U+009B), a character that code page 437 lacks\n"),
            (b"\x9b2J", LATIN1,
             b"zolf: the name to load '\\x9B2J' holds (U+009B), a character that code page 437 lacks\n"),
        ]
        for name, env, stderr in cases:
            with self.subTest(name=name, env=env):
                done = self.cli(b"--load", name, b"--save", b"out.txt", env=env)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (2, b"", stderr))
                self.assertNotIn("out.txt", self.files())

    def test_lf_ends_a_line_in_both_modes(self):
        data = b"one\ntwo\r\nthree\rfour\n\nfive\n\rsix\r\r\nseven\x00\neight"
        lines = [b"one", b"two", b"three", b"four", b"", b"five", b"", b"six", b"", b"seven", b"eight"]
        self.assertEqual(lines_with_lf_ends(data), lines)
        self.write("in.txt", data)
        done = self.cli("--lf", "--load", "in.txt", "--save", "cli.txt")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(self.files()["cli.txt"], framed(*lines))
        dialogue_run = subprocess.run([BINARY, "--lf"], input=b"in.txt\rdialogue.txt\r", capture_output=True,
                                      cwd=self.dir, timeout=TIMEOUT)
        self.assertEqual((dialogue_run.returncode, dialogue_run.stdout), (0, dialogue(b"in.txt", b"dialogue.txt")))
        self.assertEqual(self.files()["dialogue.txt"], framed(*lines))
        # Without it an LF is a byte of its line, as ever.
        without = self.cli("--load", "in.txt", "--save", "plain.txt")
        self.assertEqual(without.returncode, 0)
        self.assertEqual(self.files()["plain.txt"], framed(*lines_by_the_rules(data)))
        # Line ends of every kind at every place in the reads, from a file
        # and from a pipe.
        for seed in range(4):
            with self.fresh_case(seed=seed):
                data = mixed_bytes(random.Random(seed), 12000)
                self.write("in.txt", data)
                done = self.cli("--lf", "--load", "in.txt", "--save", "out.txt")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.files()["out.txt"], framed(*lines_with_lf_ends(data)))
                no_ctrl_z = data.split(b"\x1a")[0]
                piped = self.cli("--lf", "--load", "-", "--save", "-", stdin=no_ctrl_z)
                self.assertEqual((piped.returncode, piped.stderr), (0, b""))
                self.assertEqual(piped.stdout, framed(*lines_with_lf_ends(no_ctrl_z)))


class BreakOnTheCommandLine(ScratchTest):
    """A break ends the copy by SIGINT: nothing shown, the files closed as
    the dialogue closes them, and the process ended by the signal's default
    action, 130 in a shell."""

    def start_cli(self, *args, stdin=subprocess.PIPE, stdout=subprocess.PIPE):
        proc = subprocess.Popen([BINARY, *args], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=self.dir,
                                env=self.environment())
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def test_a_break_while_loading_makes_no_output_file(self):
        proc = self.start_cli("--load", "-", "--save", "out.txt")
        proc.stdin.write(b"first line\r\nsecond")
        proc.stdin.flush()
        wait_in_read_or_write(self, proc, fds=(0,))
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=TIMEOUT)
        self.assertEqual((proc.returncode, out, err), (-signal.SIGINT, b"", b""))
        self.assertFalse((self.dir / "out.txt").exists())

    def test_a_break_while_saving_leaves_the_lines_written(self):
        lines = [b"line %04d of a copy longer than a pipe of one page" % i for i in range(400)]
        self.write("in.txt", b"\r\n".join(lines) + b"\r\n")
        out, into = os.pipe()
        self.addCleanup(os.close, out)
        fcntl.fcntl(into, F_SETPIPE_SZ, PAGE)
        proc = self.start_cli("--load", "in.txt", "--save", "-", stdin=subprocess.DEVNULL, stdout=into)
        os.close(into)
        if waiting_on(proc.pid, (1,)) is None:
            self.skipTest("the read and write system call numbers of this machine are not known here")
        # Blocked writing standard output, on any descriptor of that pipe,
        # at ten looks in a row.
        deadline, seen = time.monotonic() + TIMEOUT, 0
        while seen < 10:
            pipe = descriptors(proc.pid).get(1)
            fds = [fd for fd, target in descriptors(proc.pid).items() if target == pipe]
            seen = seen + 1 if waiting_on(proc.pid, fds) else 0
            self.assertIsNone(proc.poll(), "the program ended before it waited")
            self.assertLess(time.monotonic(), deadline, "the program never waited to write")
            time.sleep(0.02)
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=TIMEOUT)
        self.assertEqual((proc.returncode, err), (-signal.SIGINT, b""))
        os.set_blocking(out, False)
        got = b""
        try:
            while chunk := os.read(out, 65536):
                got += chunk
        except BlockingIOError:
            pass
        self.assertTrue(framed(*lines).startswith(got), got[-60:])
        self.assertGreaterEqual(len(got), PAGE // 2)

    def test_ctrl_c_at_a_terminal_that_is_left_in_its_mode(self):
        # At a terminal the copy puts it in no mode: the terminal's own
        # Ctrl+C is the break, and its settings are those it had.
        os.mkfifo(self.dir / "in.fifo")
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        before = termios.tcgetattr(terminal)

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen([BINARY, "--load", "in.fifo", "--save", "out.txt"], stdin=terminal, stdout=terminal,
                                stderr=terminal, cwd=self.dir, env=self.environment(), preexec_fn=controlling_terminal)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # Waiting to open the FIFO, which has no writer.
        deadline = time.monotonic() + TIMEOUT
        while not any(target.endswith("in.fifo") for target in descriptors(proc.pid).values()):
            self.assertIsNone(proc.poll())
            self.assertLess(time.monotonic(), deadline, "the program never waited for the FIFO")
            time.sleep(0.01)
        self.assertEqual(termios.tcgetattr(terminal), before)
        os.write(controller, b"\x03")
        self.assertEqual(proc.wait(timeout=TIMEOUT), -signal.SIGINT)
        self.assertEqual(termios.tcgetattr(terminal), before)
        os.close(terminal)
        shown = read_terminal(controller, time.monotonic())
        # The terminal's echo of Ctrl+C at most: no banner, no query, no report.
        self.assertIn(shown, (b"", b"^C"))
        self.assertFalse((self.dir / "out.txt").exists())


class AtATerminal(ScratchTest):
    def run_at_terminal(self, *args):
        controller, terminal = pty.openpty()
        before = termios.tcgetattr(terminal)
        try:
            proc = subprocess.Popen([BINARY, *args], stdin=terminal, stdout=terminal, stderr=terminal, cwd=self.dir,
                                    env=self.environment(UTF8), start_new_session=True)
            os.close(terminal)
            terminal = None
            shown = read_terminal(controller, time.monotonic() + TIMEOUT)
            code = proc.wait(timeout=TIMEOUT)
            return code, shown, termios.tcgetattr(controller) == before
        finally:
            os.close(controller)
            if terminal is not None:
                os.close(terminal)

    def test_nothing_is_shown_and_the_settings_are_unchanged(self):
        self.write("in.txt", b"abc\r\n")
        code, shown, same = self.run_at_terminal("--load", "in.txt", "--save", "out.txt")
        self.assertEqual((code, shown, same), (0, b"", True))
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"abc"))
        code, shown, same = self.run_at_terminal("--load", "none.txt", "--save", "out.txt")
        self.assertEqual(code, 255)
        self.assertEqual(shown, stderr_report("File not found", "00F1").replace(b"\n", b"\r\n"))
        self.assertTrue(same)

    def test_a_copy_to_the_terminal_is_shown_as_glyphs(self):
        # Nothing a file holds reaches the terminal as a control sequence.
        self.write("in.txt", b"a\x1b[2Jb\r\n")
        for save in ("-", "CONS:", "SCRN:"):
            with self.subTest(save=save):
                code, shown, same = self.run_at_terminal("--load", "in.txt", "--save", save)
                self.assertEqual((code, same), (0, True))
                self.assertNotIn(b"\x1b", shown)
                self.assertNotIn(b"\x02", shown)
                self.assertIn("\u263b".encode(), shown)  # the glyph of STX
                self.assertIn("a\u2190[2Jb".encode(), shown)


if __name__ == "__main__":
    unittest.main()
