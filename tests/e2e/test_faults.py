"""Faults of the host met through the real program: names that reach no file,
refused access, locks, file handles running out, full and read-only disks, the
file-size limit, failing reads, and devices and FIFOs named as files. Each run
ends with the one report the operator gets for the same fault under DOS, at the
place of the failing call; the input is left alone, and nothing is made that
the run did not make."""

import fcntl
import os
import resource
import select
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest
from pathlib import Path

from scratch_mounts import in_private_mount_namespace
from zolf_run import BINARY, ScratchTest, dialogue, framed, report, wait_in_read_or_write

IS_ROOT = os.geteuid() == 0
NOBODY = 65534  # uid and gid of the user nobody
F_GETPIPE_SZ = 1032  # the fcntl that gives a pipe's capacity
INPUT = b"abc\r\ndef\r\n"
# The offsets of the calls of the main sequence, where a report may name one.
OFFSETS = ["004F", "005D", "006B", "0079", "0090", "00A3", "00A8", "00BF", "00D2", "00D7", "00F1", "00FF",
           "012A", "0145", "0153", "017A", "0194", "01A2", "01AB", "01B1", "01D8", "01EF", "01F5", "022C",
           "0235", "023B", "0248"]
LOADED = framed(b"abc", b"def")
FIONREAD = 0x541B  # the ioctl that gives the bytes a pipe holds
STEP = 8_192  # between the address-space limits tried
WINDOW = 16 << 20  # how far above the start of the program a conversion must come


def lines_framing_to(total: int) -> list:
    """Distinct loaded lines whose framed copy is exactly total bytes long."""
    body = total - 6  # the STX and ENQ lines
    count, rest = divmod(body, 40)
    if rest == 1:  # no line is 1 byte with its line end: stretch the last one
        count, rest = count - 1, 41
    lines = [b"%05d" % i + b"-" * 33 for i in range(count)]
    if rest:
        lines.append((b"%05d" % count + b"+" * 40)[:rest - 2])
    assert len(framed(*lines)) == total
    return lines


def unread(fd) -> int:
    """The bytes that wait in the pipe or FIFO of fd."""
    return struct.unpack("i", fcntl.ioctl(fd, FIONREAD, b"\0" * 4))[0]


def limit(kind, value):
    """A preexec_fn that sets a resource limit in the child."""
    return lambda: resource.setrlimit(kind, (value, value))



# A sanitized build's leak check at exit needs file handles of its own, which
# a test that takes them all away does not leave it.
NO_LEAK_CHECK = {"ASAN_OPTIONS": "detect_leaks=0"}

class FaultTest(ScratchTest):
    def entries(self) -> set:
        return {str(p.relative_to(self.dir)) for p in self.dir.rglob("*")}

    def assertReported(self, run, load, save, *reports):
        """The run ended after the dialogue with these (message, offset) reports."""
        self.assertEqual(run.stdout, dialogue(load, save) + b"".join(report(m, o) for m, o in reports))
        self.assertEqual(run.code, 255)
        self.assertEqual(run.stderr, b"")

    def mount(self, name: str, options: str) -> Path:
        """A tmpfs on a new directory of the scratch directory, unmounted at the
        end; mounted in the test process's own mount namespace, so that it
        goes with the process however the test ends."""
        if not IS_ROOT:
            raise unittest.SkipTest("mounting needs root")
        if not in_private_mount_namespace():
            raise unittest.SkipTest("no mount namespace of the test's own can be made here")
        target = self.dir / name
        target.mkdir()
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(target)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            raise unittest.SkipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", "-l", str(target)], stderr=subprocess.DEVNULL)
        return target


class CopyToAFullDisk(FaultTest):
    def test_standard_output_on_a_full_disk_is_disk_full(self):
        # The copy of the command line to standard output, a file on a disk
        # that fills: the bytes that fitted stay, the report is on standard
        # error.
        disk = self.mount("small", "size=16k")
        lines = [b"%040d" % i for i in range(900)]
        self.write("in.txt", b"\r\n".join(lines) + b"\r\n")
        with open(disk / "out", "wb") as out:
            done = subprocess.run([BINARY, "--load", "in.txt", "--save", "-"], stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.PIPE, cwd=self.dir, env=self.environment(), timeout=60)
        self.assertEqual(done.returncode, 255)
        self.assertEqual(done.stderr, b"zolf: " + report("Disk full", "01F5").strip(b"\r\n") + b"\n")
        kept = (disk / "out").read_bytes()
        self.assertEqual(len(kept), 16384)
        self.assertTrue(framed(*lines).startswith(kept))


class NamesThatReachNoFile(FaultTest):
    def test_open_is_refused_and_nothing_is_made(self):
        def loop(t):
            os.symlink("loop.txt", t.dir / "loop.txt")

        def directory(t):
            (t.dir / "sub").mkdir()

        def dangling(t):
            os.symlink("nodir/target", t.dir / "dangling")

        def unix_socket(t):
            sock = socket.socket(socket.AF_UNIX)
            sock.bind(str(t.dir / "sock"))
            t.addCleanup(sock.close)

        cases = [
            (b"missing.txt", b"out.txt", None, "File not found", "00F1"),
            (b"nodir\\in.txt", b"out.txt", None, "Path not found", "00F1"),
            (b"in.txt", b"nodir\\out.txt", None, "Path not found", "0194"),
            (b"in.txt\\in.txt", b"out.txt", None, "Path not found", "00F1"),
            (b"in.txt", b"in.txt\\out.txt", None, "Path not found", "0194"),
            (b"loop.txt", b"out.txt", loop, "Path not found", "00F1"),
            (b"sub", b"out.txt", directory, "Path/File access error", "00F1"),
            (b"in.txt", b"sub", directory, "Path/File access error", "0194"),
            (b"in.txt", b"sub\\", directory, "Path/File access error", "0194"),
            (b"sock", b"out.txt", unix_socket, "Device unavailable", "00F1"),
            # A path that ends in a separator names no file.
            (b"in.txt\\", b"out.txt", None, "Path not found", "00F1"),
            (b"in.txt\\.", b"out.txt", None, "Path not found", "00F1"),
            (b"missing\\", b"out.txt", None, "Path not found", "00F1"),
            (b"in.txt", b"in.txt\\", None, "Path not found", "0194"),
            (b"in.txt", b"in.txt/.", None, "Path not found", "0194"),
            (b"sub\\", b"out.txt", directory, "Path/File access error", "00F1"),
            (b"sub\\.", b"out.txt", directory, "Path/File access error", "00F1"),
            (b"in.txt", b"sub\\x\\..", directory, "Path/File access error", "0194"),
            # A directory of the path missing at the create itself.
            (b"in.txt", b"dangling", dangling, "Path not found", "0194"),
        ]
        for load, save, make, message, offset in cases:
            with self.fresh_case(load=load, save=save):
                self.write("in.txt", INPUT)
                if make:
                    make(self)
                before = self.entries()
                run = self.zolf(load + b"\r" + save + b"\r")
                self.assertReported(run, load, save, (message, offset))
                self.assertEqual(self.entries(), before)
                self.assertEqual(run.file("in.txt"), INPUT)


class NameCorners(FaultTest):
    def test_a_trailing_dot_is_an_empty_extension(self):
        # (load, save, the host file the copy lands in)
        cases = [
            (b"in.", b"out.", "out"),
            (b"dir.\\x.txt", b"dir\\new.", "dir/new"),
            (b"in", b"sub.\\..\\copy.", "copy"),
        ]
        for load, save, made in cases:
            with self.fresh_case(load=load, save=save):
                self.write("in", INPUT)
                self.write("dir/x.txt", INPUT)
                run = self.zolf(load + b"\r" + save + b"\r")
                self.assertEqual((run.code, run.stdout), (0, dialogue(load, save)))
                self.assertEqual(run.file(made), LOADED)
                self.assertFalse(any(name.endswith(".") for name in self.entries()))

    def test_the_path_may_not_pass_129_bytes_at_any_byte(self):
        self.write("in.txt", INPUT)
        deep = b"\\".join([b"d"] * 62)  # C:\ and 123 bytes: 126
        cases = [
            (deep + b"\\xxxx\\..\\a", "Bad file name"),  # 131 bytes before the ".." takes them back
            (deep + b"\\..\\a", "Path not found"),  # 129 at most: allowed (no such directories)
        ]
        for save, message in cases:
            with self.subTest(save=save):
                run = self.zolf(b"in.txt\r" + save + b"\r")
                self.assertReported(run, b"in.txt", save, (message, "0194"))


class OutOfMemory(FaultTest):
    def test_every_failed_allocation_is_reported(self):
        # The address-space limits around what a run needs: each run either
        # converts or ends with the report of the lack of memory, nothing on
        # standard error; those too tight for the loader to start the program
        # at all (it says so itself and gives 127) are left aside. The copy
        # of the command line the same, its report on standard error.
        if b"__asan_init" in Path(BINARY).read_bytes():
            self.skipTest("a sanitized build needs its shadow memory beyond any such limit")
        if not shutil.which("prlimit"):
            self.skipTest("prlimit is not installed")
        self.write("in.txt", INPUT)
        dialogue_reports = {b"\r\nOut of memory\r\n"} | {report("Out of memory", at) for at in OFFSETS}
        copy_reports = {b"zolf: Out of memory\n"} | {r.strip(b"\r\n").join((b"zolf: ", b"\n")) for r in dialogue_reports}
        modes = [
            ("the dialogue", [], b"in.txt\rout.txt\r", dialogue(b"in.txt", b"out.txt"), "stdout", dialogue_reports),
            ("the command line", ["--load", "in.txt", "--save", "out.txt"], b"", b"", "stderr", copy_reports),
        ]
        for mode, args, answers, converted, reported_on, reports in modes:
            with self.subTest(mode):
                (self.dir / "out.txt").unlink(missing_ok=True)
                self.out_of_memory_window(args, answers, converted, reported_on, reports)

    def out_of_memory_window(self, args, answers, converted, reported_on, reports):
        def run_within(limit):
            return subprocess.run(["prlimit", f"--as={limit}", BINARY, *args], input=answers,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir,
                                  env=self.environment(), timeout=60)

        def loader_refused(done):
            return done.returncode == 127 and not done.stdout and not done.stderr.startswith(b"zolf: ")

        # Where the window starts depends on what the loader maps (the binary,
        # the C library, and the C++ run-time when it is linked dynamically):
        # the lowest limit at which the program starts at all, found by
        # halving, then every step from there until a run converts.
        low, high = 1_000_000, 8_000_000
        while loader_refused(run_within(high)):
            low, high = high, high * 2
            self.assertLess(high, 1 << 31, "the program never starts")
        if not loader_refused(run_within(low)):
            high = low
        while high - low > STEP:
            middle = (low + high) // 2
            if loader_refused(run_within(middle)):
                low = middle
            else:
                high = middle
        outcomes = set()
        for limit in range(low, high + WINDOW, STEP):
            with self.subTest(limit=limit):
                done = run_within(limit)
                if loader_refused(done) and not outcomes:
                    continue  # too tight for the loader
                report_stream, other_stream = ((done.stdout, done.stderr) if reported_on == "stdout"
                                               else (done.stderr, done.stdout))
                if done.returncode == 0:
                    self.assertEqual((done.stdout, done.stderr), (converted, b""))
                    self.assertEqual((self.dir / "out.txt").read_bytes(), LOADED)
                    outcomes.add("converted")
                    break
                self.assertEqual(other_stream, b"")
                self.assertEqual(done.returncode, 255)
                self.assertTrue(any(report_stream.endswith(r) for r in reports), report_stream[-120:])
                outcomes.add("out of memory")
        self.assertEqual(outcomes, {"converted", "out of memory"})


class Drives(FaultTest):
    def test_drives_that_are_not_there(self):
        # (drive variables, load, save, message, offset)
        cases = [
            ({}, b"@:in.txt", b"out.txt", "Device unavailable", "00F1"),
            ({}, b"in.txt", b"q:\\out.txt", "Device unavailable", "0194"),
            ({"ZOLF_DRIVE_D": "/nonexistent/zolf"}, b"d:in.txt", b"out.txt", "Disk not ready", "00F1"),
            ({"ZOLF_DRIVE_D": "in.txt"}, b"in.txt", b"d:\\out.txt", "Disk not ready", "0194"),
        ]
        self.write("in.txt", INPUT)
        before = self.entries()
        for env, load, save, message, offset in cases:
            with self.subTest(load=load, save=save):
                run = self.zolf(load + b"\r" + save + b"\r", env=env)
                self.assertReported(run, load, save, (message, offset))
                self.assertEqual(self.entries(), before)


class RefusedAccess(FaultTest):
    @unittest.skipUnless(IS_ROOT, "needs root to run the program as nobody")
    def test_files_and_directories_closed_to_an_unprivileged_user(self):
        def prepare(t):
            t.dir.chmod(0o755)
            t.write("in.txt", INPUT).chmod(0o644)
            t.write("ro.txt", b"kept").chmod(0o444)
            t.write("private/in.txt", INPUT)
            (t.dir / "private").chmod(0o700)
            (t.dir / "rodir").mkdir(mode=0o555)

        cases = [
            (b"in.txt", b"ro.txt", "0194"),
            (b"private\\in.txt", b"out.txt", "00F1"),
            (b"in.txt", b"private\\out.txt", "0194"),
            (b"in.txt", b"rodir\\out.txt", "0194"),
        ]
        for load, save, offset in cases:
            with self.fresh_case(load=load, save=save):
                prepare(self)
                before = self.entries()
                run = self.zolf(load + b"\r" + save + b"\r", user=NOBODY, group=NOBODY, extra_groups=[])
                self.assertReported(run, load, save, ("Path/File access error", offset))
                self.assertEqual(self.entries(), before)
                self.assertEqual(run.file("ro.txt"), b"kept")

    def test_locks_held_by_another_process(self):
        def whole_flock(kind):
            return lambda f: fcntl.flock(f, kind | fcntl.LOCK_NB)

        def record_lock(kind, length=0, start=0):
            return lambda f: fcntl.lockf(f, kind | fcntl.LOCK_NB, length, start)

        # (file locked, lock, offset of the refused open, or None when the
        # lock does not stand in the way)
        cases = [
            ("in.txt", whole_flock(fcntl.LOCK_EX), "00F1"),
            ("in.txt", record_lock(fcntl.LOCK_EX), "00F1"),
            ("in.txt", record_lock(fcntl.LOCK_EX, 1, 3), "00F1"),
            ("in.txt", whole_flock(fcntl.LOCK_SH), None),
            ("in.txt", record_lock(fcntl.LOCK_SH), None),
            ("out.txt", whole_flock(fcntl.LOCK_SH), "0194"),
            ("out.txt", whole_flock(fcntl.LOCK_EX), "0194"),
            ("out.txt", record_lock(fcntl.LOCK_SH, 2, 100), "0194"),
        ]
        for name, lock, offset in cases:
            with self.fresh_case(name=name, case=cases.index((name, lock, offset))):
                self.write("in.txt", INPUT)
                self.write("out.txt", b"old output")
                with open(self.dir / name, "r+b") as held:
                    lock(held)
                    run = self.zolf(b"in.txt\rout.txt\r")
                self.assertEqual(run.file("in.txt"), INPUT)
                if offset:
                    self.assertReported(run, b"in.txt", b"out.txt", ("Permission denied", offset))
                    self.assertEqual(run.file("out.txt"), b"old output")
                else:
                    self.assertEqual(run.code, 0, run.stdout)
                    self.assertEqual(run.file("out.txt"), LOADED)


class TwoRuns(FaultTest):
    """A run keeps a lock on each disk file it has open: shared while it
    reads, exclusive while it writes. Here the first run is held with its
    file open: it meets an error there, and the report waits on a full
    standard output until the second run has tried its open."""

    def wait_until_open(self, process, path: Path, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            held = [os.readlink(f"/proc/{process.pid}/fd/{fd}") for fd in os.listdir(f"/proc/{process.pid}/fd")]
            if str(path) in held:
                return
            if process.poll() is not None or time.monotonic() > deadline:
                self.fail(f"{path} never opened; open: {held}")
            time.sleep(0.01)

    def start_held(self, load: bytes, save: bytes):
        """Starts a run whose report will wait on a full standard output;
        gives the process and a function that lets it end and gives what it
        wrote."""
        out_r, out_w = os.pipe()
        process = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=out_w, stderr=subprocess.PIPE,
                                   cwd=self.dir, env=self.environment())
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        self.addCleanup(process.stderr.close)
        self.addCleanup(os.close, out_r)
        writer = [out_w]  # the test's own copy of the write end, until finish
        self.addCleanup(lambda: writer and os.close(writer.pop()))
        shown = b""
        for prompt, answer in ((b"load? ", load), (b"save to? ", None)):
            while not shown.endswith(prompt):
                chunk = os.read(out_r, 4096)
                self.assertTrue(chunk, shown)
                shown += chunk
            if answer:
                process.stdin.write(answer + b"\r")
                process.stdin.flush()
        # The pipe is empty and the run waits for its second answer: fill the
        # pipe to leave room for the echo of that answer and its line end
        # alone, so that the report after it waits.
        echo = save + b"\r\n"
        filling = fcntl.fcntl(out_w, F_GETPIPE_SZ) - len(echo)
        os.write(out_w, b"x" * filling)
        process.stdin.write(save + b"\r")
        process.stdin.close()
        process.stdin = None
        # Until the report waits on standard output: a wait on standard input
        # is the wait for the answer, which may not have been taken yet.
        wait_in_read_or_write(self, process, fds=(1,))

        def finish() -> bytes:
            os.close(writer.pop())
            rest = b""
            while chunk := os.read(out_r, 65536):
                rest += chunk
            process.wait(timeout=60)
            self.assertEqual(process.stderr.read(), b"")
            return shown + rest[filling:], process.returncode
        return process, finish

    def contents(self) -> dict:
        return {p.name: p.read_bytes() for p in self.dir.iterdir()}

    def test_a_second_run_meets_the_lock_at_its_open(self):
        # The first run holds big.txt for reading (its 2001st line is
        # refused) or out.txt for writing (no room for the first output line).
        too_many = b"x\r\n" * 2001
        no_room = (b"y" * 30 + b"\r\n") * 1614 + b"z" * 24 + b"\r\n"
        # (the first run's input, its save name, its report (message,
        # offset), the file held, the second run's answers, its report or
        # None when it loads the held file)
        cases = [
            (too_many, b"out.txt", ("Subscript out of range", "0145"), "big.txt",
             b"in.txt", b"big.txt", ("Permission denied", "0194")),
            (too_many, b"out.txt", ("Subscript out of range", "0145"), "big.txt",
             b"big.txt", b"two.txt", ("Subscript out of range", "0145")),
            (no_room, b"out.txt", ("Out of string space", "01AB"), "out.txt",
             b"in.txt", b"out.txt", ("Permission denied", "0194")),
            (no_room, b"out.txt", ("Out of string space", "01AB"), "out.txt",
             b"out.txt", b"two.txt", ("Permission denied", "00F1")),
        ]
        for data, save, first_report, held, load2, save2, second_report in cases:
            with self.fresh_case(held=held, load=load2, save=save2):
                self.write("big.txt", data)
                self.write("in.txt", INPUT)
                self.write("out.txt", b"kept")
                process, finish = self.start_held(b"big.txt", save)
                # The run may be seen writing the echo of its answer before it
                # reaches the open: the file is held once it is open.
                self.wait_until_open(process, self.dir / held)
                before = self.contents()
                run = self.zolf(load2 + b"\r" + save2 + b"\r")
                self.assertReported(run, load2, save2, second_report)
                if second_report[0] == "Permission denied":
                    self.assertEqual(self.contents(), before)
                shown, code = finish()
                self.assertEqual((shown, code), (dialogue(b"big.txt", save) + report(*first_report), 255))


class FileHandles(FaultTest):
    # The limit is lowered while the program runs (it needs handles of its
    # own to start): the handles it holds stay, no new one is given.
    def test_no_handle_left_for_the_input(self):
        self.write("in.txt", INPUT)
        process = self.start(None, env=NO_LEAK_CHECK)
        shown = self.wait_for(process, b"load? ")
        resource.prlimit(process.pid, resource.RLIMIT_NOFILE, (3, 3))
        self.answer(process, b"in.txt\rout.txt\r")
        run = self.finish(process, already=shown)
        self.assertReported(run, b"in.txt", b"out.txt", ("Too many files", "00F1"))
        self.assertFalse(run.exists("out.txt"))

    def test_no_handle_left_for_the_output(self):
        # The input is a FIFO, so the program holds its handle while the test
        # lowers the limit.
        os.mkfifo(self.dir / "infifo")
        process = self.start(b"infifo\rout.txt\r", env=NO_LEAK_CHECK)
        writer = os.open(self.dir / "infifo", os.O_WRONLY)
        os.write(writer, INPUT)
        resource.prlimit(process.pid, resource.RLIMIT_NOFILE, (3, 3))
        os.close(writer)
        run = self.finish(process)
        self.assertReported(run, b"infifo", b"out.txt", ("Too many files", "0194"))
        self.assertFalse(run.exists("out.txt"))


class FullDisks(FaultTest):
    def test_a_disk_that_fills_while_the_output_is_written(self):
        # The disk takes whole 512-byte writes until it is full; the write that
        # finds it full is made for the 513th pending byte, or by the close.
        probe = self.mount("probe", "size=8k")
        st = os.statvfs(probe)
        capacity = st.f_bavail * st.f_frsize
        cases = [
            (capacity * 2 + 300, "01F5"),  # while a loaded line is written
            (capacity + 513, "023B"),      # the LF of the last line
            (capacity + 515, "023B"),      # the ENQ of the last line
            (capacity + 100, "0248"),      # the rest, written by the close
            (capacity, None),              # exactly what fits
        ]
        for number, (total, offset) in enumerate(cases):
            with self.subTest(total=total):
                disk = self.mount("disk%d" % number, "size=8k")
                lines = lines_framing_to(total)
                save = b"disk%d\\out.txt" % number
                run = self.convert(b"\r\n".join(lines), save=save)
                written = (disk / "out.txt").read_bytes()
                if offset:
                    self.assertReported(run, b"in.txt", save, ("Disk full", offset))
                    self.assertEqual(written, framed(*lines)[:capacity])
                else:
                    self.assertEqual(run.code, 0, run.stdout)
                    self.assertEqual(written, framed(*lines))

    def test_the_file_size_limit(self):
        # Past the limit a write is cut short (488 of 512 bytes at the first
        # case); one byte short is a full disk too.
        cases = [
            (1000, 3000, "01F5"),
            (0, 3000, "01F5"),
            (1099, 1100, "0248"),
            (1100, 1100, None),
        ]
        for size_limit, total, offset in cases:
            with self.fresh_case(limit=size_limit, total=total):
                self.assertSizeLimitMet(lines_framing_to(total), size_limit, offset)

    def assertSizeLimitMet(self, lines, size_limit, offset):
        """Converts lines under a file-size limit: the report names the step
        that met it (None: the copy fits) and the file keeps exactly the bytes
        before the limit."""
        run = self.convert(b"\r\n".join(lines), preexec_fn=limit(resource.RLIMIT_FSIZE, size_limit))
        if offset:
            self.assertReported(run, b"in.txt", b"out.txt", ("Disk full", offset))
            self.assertEqual(run.file("out.txt"), framed(*lines)[:size_limit])
        else:
            self.assertEqual(run.code, 0, run.stdout)
            self.assertEqual(run.file("out.txt"), framed(*lines))

    def test_writes_at_the_edges_of_the_buffer(self):
        # Which write meets the size limit tells when the 512 pending bytes
        # went out: a line whose CR LF fills the buffer exactly is held until
        # the next byte; a CR LF split by the buffer's end goes out at the LF;
        # a text that leaves 512 bytes or more after a write-out goes out in
        # one direct write. The file holds exactly the bytes before the limit.
        fill = [b"a" * 500, b"b" * 5]  # with the STX line: 512 bytes
        split = [b"a" * 500, b"b" * 6]  # its CR is the 512th byte
        direct = [b"a" * 100, b"d" * 1500]  # 407 bytes fill the buffer, 1093 go direct
        cases = [
            (fill + [b"z"], 511, "01F5"),  # the next loaded line
            (fill, 511, "023B"),           # the ENQ line
            (fill, 512, "0248"),           # all 512 fitted; the ENQ line at the close
            (split, 511, "01F5"),          # the LF of the line
            (split, 512, "0248"),
            (direct, 1000, "01F5"),        # the direct write is cut short
            (direct, 1605, "0248"),        # it fits; its CR LF and the ENQ line do not
            (direct, 1610, None),
        ]
        for lines, size_limit, offset in cases:
            with self.fresh_case(lines=[len(line) for line in lines], limit=size_limit):
                self.assertSizeLimitMet(lines, size_limit, offset)

    def test_no_inode_left_for_the_output_file(self):
        disk = self.mount("disk", "size=64k,nr_inodes=1")
        run = self.convert(INPUT, save=b"disk\\out.txt")
        self.assertReported(run, b"in.txt", b"disk\\out.txt", ("Too many files", "0194"))
        self.assertEqual(list(disk.iterdir()), [])

    def test_a_read_only_disk_for_output(self):
        disk = self.mount("disk", "size=64k")
        (disk / "old.txt").write_bytes(b"old content")
        subprocess.run(["mount", "-o", "remount,ro", str(disk)], check=True)
        for save in [b"disk\\new.txt", b"disk\\old.txt"]:
            with self.subTest(save=save):
                run = self.convert(INPUT, save=save)
                self.assertReported(run, b"in.txt", save, ("Permission denied", "0194"))
                self.assertEqual(sorted(p.name for p in disk.iterdir()), ["old.txt"])
                self.assertEqual((disk / "old.txt").read_bytes(), b"old content")
        run = self.zolf(b"disk\\old.txt\rout.txt\r")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.file("out.txt"), framed(b"old content"))


class FailingReads(FaultTest):
    def test_a_file_whose_read_fails(self):
        # The program's own memory image reads with EIO at its start.
        run = self.zolf(b"d:\\mem\rout.txt\r", env={"ZOLF_DRIVE_D": "/proc/self"})
        self.assertReported(run, b"d:\\mem", b"out.txt", ("Device I/O error", "00FF"))
        self.assertFalse(run.exists("out.txt"))

    def test_standard_input_whose_read_fails(self):
        # Standard input is this test's memory image, which reads with EIO
        # at its start: a failing device, not the end of the answers.
        with open("/proc/self/mem", "rb") as memory:
            done = subprocess.run([BINARY], stdin=memory, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  cwd=self.dir, env=self.environment())
        self.assertEqual(done.stdout, b"\r\nZOLF.EXE by Quorvindal\r\n\r\nPlease enter the name of the file to load? "
                         + report("Device I/O error", "0090"))
        self.assertEqual(done.returncode, 255)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(self.entries(), set())


class DevicesAsFiles(FaultTest):
    def test_nul_delivers_nothing_and_takes_everything(self):
        for name in [b"NUL", b"nul.txt", b"C:\\Nul.Dat", b"nodir\\nul"]:
            with self.fresh_case(name=name):
                self.write("in.txt", INPUT)
                run = self.zolf(name + b"\rout.txt\r")
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.file("out.txt"), b"\x02\r\n\x05\r\n")

                before = self.entries()
                run = self.zolf(b"in.txt\r" + name + b"\r")
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.stdout, dialogue(b"in.txt", name))
                self.assertEqual(self.entries(), before)
                self.assertEqual(run.file("in.txt"), INPUT)

    def test_console_without_a_terminal_is_unavailable(self):
        self.write("in.txt", INPUT)
        for load, save, offset in [(b"con", b"out.txt", "00F1"), (b"in.txt", b"CON.TXT", "0194")]:
            with self.subTest(load=load, save=save):
                run = self.zolf(load + b"\r" + save + b"\r", start_new_session=True)
                self.assertReported(run, load, save, ("Device unavailable", offset))
                self.assertFalse(run.exists("out.txt"))

    def test_a_device_that_takes_nothing(self):
        # /dev/full refuses every byte: a short write on a character device.
        self.write("in.txt", INPUT)
        run = self.zolf(b"in.txt\rd:\\full\r", env={"ZOLF_DRIVE_D": "/dev"})
        self.assertReported(run, b"in.txt", b"d:\\full", ("Device I/O error", "01B1"))

    def feed(self, name: str, data: bytes) -> threading.Thread:
        """Writes data into a FIFO once the program opens it, then closes it."""
        def run():
            with open(self.dir / name, "wb") as fifo:
                fifo.write(data)
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread

    def drain(self, name: str) -> list:
        """Collects what the program writes into a FIFO until it closes it."""
        got = []

        def run():
            with open(self.dir / name, "rb", buffering=0) as fifo:
                while chunk := fifo.read(65536):
                    got.append(chunk)
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread, got

    def test_fifo_as_input_delivers_ctrl_z_as_data(self):
        os.mkfifo(self.dir / "infifo")
        feeder = self.feed("infifo", b"ab\x1acd\r\n\x1a\r\nx\x00y\n\rz\r\nlast")
        run = self.zolf(b"infifo\rout.txt\r")
        feeder.join(10)
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(run.file("out.txt"), framed(b"ab\x1acd", b"\x1a", b"xy\n\rz", b"last"))

    def test_fifo_as_output_drops_ctrl_z(self):
        os.mkfifo(self.dir / "infifo")
        os.mkfifo(self.dir / "outfifo")
        feeder = self.feed("infifo", b"ab\x1acd\r\n\x1a\r\nlast")
        drainer, got = self.drain("outfifo")
        run = self.zolf(b"infifo\routfifo\r")
        feeder.join(10)
        drainer.join(10)
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(b"".join(got), framed(b"abcd", b"", b"last"))

    def test_fifo_whose_reader_goes_away(self):
        # The reader takes the first line and leaves; the next write finds no
        # reader (EPIPE, not a signal that ends the program).
        os.mkfifo(self.dir / "outfifo")
        reader = os.open(self.dir / "outfifo", os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
        lines = lines_framing_to(20000)
        self.write("in.txt", b"\r\n".join(lines))
        process = self.start(b"in.txt\routfifo\r")
        got = b""
        while len(got) < 3:
            ready, _, _ = select.select([reader], [], [], 30)
            self.assertTrue(ready, "nothing came through the FIFO")
            try:
                got += os.read(reader, 3 - len(got))
            except BlockingIOError:
                pass
        os.close(reader)
        run = self.finish(process)
        self.assertEqual(got, b"\x02\r\n")
        self.assertReported(run, b"in.txt", b"outfifo", ("Device I/O error", "01F5"))


class FifoDelivery(FaultTest):
    """The copy fits in the FIFO, so it is all written before the reader
    takes any: the close then waits until the reader has taken every byte,
    or has gone and left some ("Device I/O error" at the close)."""

    def test_the_close_waits_for_the_reader_to_take_every_byte(self):
        lines = lines_framing_to(21351)
        copy = framed(*lines)
        for taken in (0, 64, len(copy) - 1, len(copy)):
            with self.fresh_case(taken=taken):
                self.write("in.txt", b"\r\n".join(lines))
                os.mkfifo(self.dir / "outfifo")
                reader = os.open(self.dir / "outfifo", os.O_RDONLY | os.O_NONBLOCK)
                process = self.start(b"in.txt\routfifo\r")
                self.wait_until(lambda: unread(reader) == len(copy), process, "the copy to be in the FIFO")
                got = b""
                while len(got) < taken:
                    select.select([reader], [], [], 30)
                    got += os.read(reader, taken - len(got))
                # Still waiting for the rest, until the reader goes.
                self.assertIsNone(process.poll())
                os.close(reader)
                run = self.finish(process)
                self.assertEqual(got, copy[:taken])
                if taken == len(copy):
                    self.assertEqual(run.stdout, dialogue(b"in.txt", b"outfifo"))
                    self.assertEqual(run.code, 0)
                else:
                    self.assertReported(run, b"in.txt", b"outfifo", ("Device I/O error", "0248"))

    @staticmethod
    def wait_until(condition, process, what):
        deadline = time.monotonic() + 60
        while not condition():
            if process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the program ended or took too long before {what}")
            time.sleep(0.01)


class FailedCut(FaultTest):
    def test_a_file_that_cannot_be_cut_keeps_its_old_content(self):
        # The output cannot be cut (a sealed memory file): the first
        # write-out fails at its cut, before any byte is written, and the
        # close after the report writes none either. The file keeps its old
        # content, whatever the file-size limit.
        fd = os.memfd_create("output", os.MFD_ALLOW_SEALING)
        self.addCleanup(os.close, fd)
        os.write(fd, b"old")
        fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK)
        lines = lines_framing_to(2000)
        save = b"d:\\%d" % fd
        run = self.convert(b"\r\n".join(lines), save=save, env={"ZOLF_DRIVE_D": "/proc/self/fd"},
                           pass_fds=(fd,), preexec_fn=limit(resource.RLIMIT_FSIZE, 300))
        self.assertReported(run, b"in.txt", save, ("Path/File access error", "01F5"))
        self.assertEqual(os.pread(fd, 4096, 0), b"old")


if __name__ == "__main__":
    unittest.main()
