"""The named devices typed at the prompts, on real host devices: the keyboard,
the screen and the console on standard output, printers that are files or
commands, and serial ports played by pseudo-terminals."""

import fcntl
import os
import select
import sys
import termios
import time
import unittest

from zolf_run import ScratchTest, dialogue, framed, report

# Lines that show the printer's rules: a short one, one of exactly the width,
# one of more than twice the width, one whose backspace takes a column back,
# and one holding LF CR.
PRINTER_LINES = [b"abc", b"x" * 80, b"y" * 200, b"x" * 79 + b"\bzz", b"abc\n\rdef"]

# What a printer prints of them: an LF after every CR, the LF of each CR LF
# sent once, a CR LF where the column reaches 80.
PRINTED = (b"\x02\r\n"
           b"abc\r\n"
           + b"x" * 80 + b"\r\n\r\n"
           + b"y" * 80 + b"\r\n" + b"y" * 80 + b"\r\n" + b"y" * 40 + b"\r\n"
           + b"x" * 79 + b"\bzz\r\n\r\n"
           + b"abc\n\r\ndef\r\n"
           + b"\x05\r\n")

SINK = """import sys
data = sys.stdin.buffer.read()
with open(sys.argv[1], "ab") as out:
    out.write(data)
sys.exit(int(sys.argv[2]) if len(sys.argv) > 2 else 0)
"""


def lines_file(lines):
    return b"".join(line + b"\r\n" for line in lines)


class PseudoTerminalPort:
    """A pseudo-terminal pair: the program opens the slave as its serial
    port, the test plays the other end on the master."""

    def __init__(self, test):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.before = termios.tcgetattr(self.slave)  # cooked, as a fresh line is
        test.addCleanup(self.close)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def settings(self):
        return termios.tcgetattr(self.slave)

    def wait_until_raw(self, proc, timeout=20):
        """Waits until the program has the port open in raw mode."""
        deadline = time.monotonic() + timeout
        while self.settings()[3] & termios.ICANON:
            if proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the port was not opened: %r" % (proc.communicate(),))
            time.sleep(0.01)

    @staticmethod
    def bytes_read(proc):
        """All the bytes the program has read so far, from any file."""
        with open("/proc/%d/io" % proc.pid) as io:
            return int(next(line for line in io if line.startswith("rchar:")).split()[1])

    def send(self, proc, data, timeout=20):
        """Sends data and waits until the program has read all of it: a line
        that hangs up drops what is not read yet."""
        start = self.bytes_read(proc)
        os.write(self.master, data)
        deadline = time.monotonic() + timeout
        while self.bytes_read(proc) < start + len(data):
            if time.monotonic() > deadline:
                raise AssertionError("the program did not read its input")
            time.sleep(0.01)

    def hang_up(self):
        os.close(self.master)
        self.master = -1

    def received(self, proc):
        """Everything the program sends until it ends."""
        data = b""
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    break
                data += chunk
            elif proc.poll() is not None:
                break
        return data


class Refusals(ScratchTest):
    """Names the kind of device refuses, and devices that are not there."""

    def test_reports(self):
        self.write("in.txt", b"abc\r\n")
        printer = str(self.dir / "printer.out")
        port = PseudoTerminalPort(self)
        env = {"ZOLF_LPT1": printer, "ZOLF_LPT2": printer, "ZOLF_COM1": port.path,
               "ZOLF_COM2": str(self.dir / "no-such-port")}
        cases = [
            # A kind that does not take the mode.
            (b"in.txt\rKYBD:\r", {}, "Bad file mode", "0194"),
            (b"SCRN:\rout.txt\r", {}, "Bad file mode", "00F1"),
            (b"CONS:\rout.txt\r", {}, "Bad file mode", "00F1"),
            (b"LPT1:\rout.txt\r", {}, "Bad file mode", "00F1"),
            (b"lpt3:\rout.txt\r", {}, "Bad file mode", "00F1"),
            # The keyboard opens for input but has no end-of-file test.
            (b"KYBD:\rout.txt\r", {}, "Illegal function call", "00FF"),
            (b"kybd:\rout.txt\r", {}, "Illegal function call", "00FF"),
            (b"PIPE:\rout.txt\r", {}, "Feature removed", "00F1"),
            (b"in.txt\rpipe:x\r", {}, "Feature removed", "0194"),
            # Printers: the option text, and printers that are not there.
            (b"in.txt\rLPT1:x\r", {}, "Bad file name", "0194"),
            (b"in.txt\rLPT2:BIN BIN\r", {}, "Bad file name", "0194"),
            (b"in.txt\rLPT3:\r", {}, "Device unavailable", "0194"),
            (b"in.txt\rLPT3:BIN\r", {"ZOLF_LPT3": ""}, "Device unavailable", "0194"),
            (b"in.txt\rLPT3:\r", {"ZOLF_LPT3": str(self.dir / "no-dir" / "p")}, "Device unavailable", "0194"),
            (b"in.txt\rLPT3:\r", {"ZOLF_LPT3": "|"}, "Device unavailable", "0194"),
            (b"in.txt\rLPT3:\r", {"ZOLF_LPT3": "|/no/such/command arg"}, "Device unavailable", "0194"),
            # Serial ports: option texts the port cannot take, a port not there.
            (b'"COM1:9600,X"\rout.txt\r', {}, "Bad file name", "00F1"),
            (b'"COM1:9600,N,9,1"\rout.txt\r', {}, "Bad file name", "00F1"),
            (b'"COM1:9600,N,8,1,1"\rout.txt\r', {}, "Bad file name", "00F1"),
            (b'in.txt\r"COM1:9601,N,8,1"\r', {}, "Bad file name", "0194"),
            (b"COM2:\rout.txt\r", {}, "Device unavailable", "00F1"),
            (b"in.txt\rCOM2:\r", {}, "Device unavailable", "0194"),
            # A serial port must be a terminal device: a regular file is none.
            (b"in.txt\rCOM2:\r", {"ZOLF_COM2": str(self.dir / "in.txt")}, "Device unavailable", "0194"),
            (b"in.txt\rAUX\r", {"ZOLF_COM1": str(self.dir / "in.txt")}, "Device unavailable", "0194"),
            (b"COM2:\rout.txt\r", {"ZOLF_COM2": str(self.dir / "in.txt")}, "Device unavailable", "00F1"),
            # Nor is the master side of a pseudo-terminal, which each open of
            # /dev/ptmx makes anew with no one on its other side.
            (b"in.txt\rCOM1:\r", {"ZOLF_COM1": "/dev/ptmx"}, "Device unavailable", "0194"),
            (b"COM1:\rout.txt\r", {"ZOLF_COM1": "/dev/ptmx"}, "Device unavailable", "00F1"),
            (b"in.txt\rAUX\r", {"ZOLF_COM1": "/dev/ptmx"}, "Device unavailable", "0194"),
        ]
        for answers, extra, message, offset in cases:
            with self.subTest(answers=answers, env=extra):
                run = self.zolf(answers, env={**env, **extra})
                self.assertEqual(run.code, 255)
                self.assertTrue(run.stdout.endswith(report(message, offset)), run.stdout[-200:])
                self.assertEqual(run.stderr, b"")
                self.assertFalse(run.exists("out.txt"))
                self.assertFalse(os.path.exists(printer))
                self.assertEqual(port.settings(), port.before)
                self.assertEqual(run.file("in.txt"), b"abc\r\n")


class ScreenAndConsole(ScratchTest):
    """SCRN goes through the console output path, which turns every CR and LF
    into CR LF on redirected output; CONS writes its bytes as they are."""

    def test_output_to_standard_output(self):
        lines = [b"abc", b"abc\ndef", b"y" * 200]
        cases = [
            (b"SCRN:", b"\x02\r\nabc\r\nabc\r\ndef\r\n" + b"y" * 200 + b"\r\n\x05\r\n"),
            (b"scrn:", b"\x02\r\nabc\r\nabc\r\ndef\r\n" + b"y" * 200 + b"\r\n\x05\r\n"),
            (b"CONS:", b"\x02\r\nabc\r\nabc\ndef\r\n" + b"y" * 200 + b"\r\n\x05\r\n"),
        ]
        for name, shown in cases:
            with self.subTest(name=name):
                self.write("in.txt", lines_file(lines))
                run = self.zolf(b"in.txt\r" + name + b"\r")
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.stdout, dialogue(b"in.txt", name) + shown)
                self.assertEqual(run.stderr, b"")


F_SETPIPE_SZ = 1031  # fcntl: the capacity of a pipe


def read_slowly(fd: int, process, piece=500, pause=0.02) -> bytes:
    """What a slow reader takes from fd: a piece at a time with a pause
    between, until the program has ended and nothing is left. The descriptor
    does not block, so a FIFO that has no writer yet reads as empty."""
    got = bytearray()
    while True:
        try:
            chunk = os.read(fd, piece)
        except BlockingIOError:
            chunk = None
        if chunk:
            got += chunk
        elif process.poll() is not None:
            try:
                rest = os.read(fd, 1 << 20)
            except BlockingIOError:
                rest = b""
            if not rest:
                return bytes(got)
            got += rest
        time.sleep(pause)


class SlowReaders(ScratchTest):
    """A pipe or FIFO that takes a line in several pieces, each write
    accepting only what there is room for: every byte arrives, and the run
    ends as it would with a fast reader."""

    LINES = [bytes([ord("A") + i]) * 10_000 for i in range(4)]

    def test_every_byte_reaches_a_slow_reader(self):
        self.write("big.txt", lines_file(self.LINES))
        fifo = self.dir / "out.p"
        os.mkfifo(fifo)
        cases = [
            # (save answer, where the copy goes, what the reader must get)
            (b"out.p", "fifo", framed(*self.LINES)),
            (b"SCRN:", "stdout", dialogue(b"big.txt", b"SCRN:") + framed(*self.LINES)),
        ]
        for save, where, expected in cases:
            with self.subTest(save=save):
                reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK) if where == "fifo" else None
                try:
                    # The pipe made small before the copy starts (a pipe that
                    # already holds more than the new size cannot shrink):
                    # the program waits at its first question meanwhile.
                    process = self.start(None)
                    fd = reader if where == "fifo" else process.stdout.fileno()
                    if where == "stdout":
                        os.set_blocking(fd, False)
                    fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
                    self.answer(process, b"big.txt\r" + save + b"\r")
                    got = read_slowly(fd, process)
                    run = self.finish(process, already=got if where == "stdout" else b"")
                finally:
                    if reader is not None:
                        os.close(reader)
                self.assertEqual(run.code, 0, run.stdout[-200:])
                self.assertEqual(got, expected)
                self.assertEqual(run.stderr, b"")


class Printers(ScratchTest):
    def setUp(self):
        super().setUp()
        self.sink = self.write("sink.py", SINK.encode())
        self.write("in.txt", lines_file(PRINTER_LINES))
        if " " in sys.executable + str(self.dir):
            self.skipTest("a command printer's words are split on blanks")

    def command(self, out, status=0):
        return "|%s %s %s %d" % (sys.executable, self.sink, out, status)

    def test_printed_bytes(self):
        printed = str(self.dir / "printed")
        cases = [
            # (name typed, variable, its value, what the printer receives)
            (b"LPT1:", "ZOLF_LPT1", printed, PRINTED),
            (b'"lpt2:  "', "ZOLF_LPT2", printed, PRINTED),
            (b'"LPT3: bin "', "ZOLF_LPT3", printed, framed(*PRINTER_LINES)),
            (b"LPT1:", "ZOLF_LPT1", self.command(printed), PRINTED),
            (b"LPT2:BIN", "ZOLF_LPT2", self.command(printed), framed(*PRINTER_LINES)),
            # The plain names reach the same printers, as character devices.
            (b"PRN", "ZOLF_LPT1", printed, framed(*PRINTER_LINES)),
            (b"lpt3.txt", "ZOLF_LPT3", self.command(printed), framed(*PRINTER_LINES)),
        ]
        for name, variable, value, received in cases:
            with self.subTest(name=name, value=value):
                self.write("printed", b"earlier job\r\n")  # a printer file is appended to
                run = self.zolf(b"in.txt\r" + name + b"\r", env={variable: value})
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.stdout, dialogue(b"in.txt", name))
                self.assertEqual(run.stderr, b"")
                self.assertEqual(run.file("printed"), b"earlier job\r\n" + received)

    def test_a_printer_read_gives_no_data_and_makes_nothing(self):
        printed = self.dir / "printed"
        # (name typed at the first prompt, variable, its value)
        cases = [
            (b"PRN", "ZOLF_LPT1", str(printed)),
            (b"lpt2.txt", "ZOLF_LPT2", str(printed)),
            (b"LPT3", "ZOLF_LPT3", self.command(printed)),
        ]
        for name, variable, value in cases:
            for earlier in (None, b"earlier job\r\n"):
                with self.subTest(name=name, value=value, earlier=earlier):
                    printed.unlink(missing_ok=True)
                    if earlier:
                        printed.write_bytes(earlier)
                    run = self.zolf(name + b"\rout.txt\r", env={variable: value})
                    self.assertEqual((run.code, run.stdout, run.stderr), (0, dialogue(name, b"out.txt"), b""))
                    self.assertEqual(run.file("out.txt"), framed())
                    self.assertEqual(printed.read_bytes() if earlier else printed.exists(), earlier or False)

    def test_a_command_that_ends_without_reading_is_a_device_fault(self):
        self.write("in.txt", b"abc\r\n")
        for command in ("|true", "|sleep 1"):
            with self.subTest(command=command):
                run = self.zolf(b"in.txt\rLPT1:\r", env={"ZOLF_LPT1": command})
                self.assertEqual(run.code, 255)
                self.assertTrue(any(run.stdout.endswith(report("Device fault", at)) for at in ("01B1", "0248")),
                                run.stdout[-200:])
                self.assertEqual(run.stderr, b"")

    def test_command_output_is_discarded(self):
        run = self.zolf(b"in.txt\rLPT1:\r", env={"ZOLF_LPT1": "|tee %s" % (self.dir / "copy")})
        self.assertEqual(run.code, 0)
        self.assertEqual(run.stdout, dialogue(b"in.txt", b"LPT1:"))
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.file("copy"), PRINTED)

    def test_command_that_fails_is_a_device_fault_at_the_close(self):
        run = self.zolf(b"in.txt\rLPT1:\r", env={"ZOLF_LPT1": self.command(self.dir / "printed", 3)})
        self.assertEqual(run.code, 255)
        self.assertTrue(run.stdout.endswith(report("Device fault", "0248")), run.stdout[-200:])
        self.assertEqual(run.file("printed"), PRINTED)

    def test_command_that_stops_reading_is_a_device_fault(self):
        # head takes one byte and ends; the writes after that fail, and the
        # program reports them instead of dying of a broken pipe.
        self.write("in.txt", b"".join(b"%04d" % i + b"." * 40 + b"\r\n" for i in range(1000)))
        run = self.zolf(b"in.txt\rLPT1:\r", env={"ZOLF_LPT1": "|head -c 1"})
        self.assertEqual(run.code, 255)
        self.assertTrue(any(run.stdout.endswith(report("Device fault", at)) for at in ("01B1", "01F5")),
                        run.stdout[-200:])
        self.assertEqual(run.stderr, b"")


class SerialPorts(ScratchTest):
    def test_loading_ends_when_the_line_hangs_up(self):
        cases = [
            # (name typed, bytes sent, lines loaded)
            # Nothing after a CR is looked at: the LF begins the next line.
            (b"COM1:", b"one\r\ntwo\rthree \x00\x1b", (b"one", b"\ntwo", b"three \x1b")),
            # A plain name reads the port as a file: CR LF is one line end,
            # Ctrl-Z is a byte like any other.
            (b"AUX", b"one\r\ntwo\x1a\r\n", (b"one", b"two\x1a")),
        ]
        for name, sent, loaded in cases:
            with self.subTest(name=name):
                port = PseudoTerminalPort(self)
                proc = self.start(name + b"\rout.txt\r", env={"ZOLF_COM1": port.path})
                port.wait_until_raw(proc)
                port.send(proc, sent)
                port.hang_up()
                run = self.finish(proc)
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.stdout, dialogue(name, b"out.txt"))
                self.assertEqual(run.file("out.txt"), framed(*loaded))

    def test_option_text_sets_the_line_and_ctrl_z_ends_the_data(self):
        # A pseudo-terminal keeps the speed and the stop bits; it has no parity
        # and always 8 data bits, whatever the program asks.
        cases = [
            (b'"COM1:9600,E,7,2"', "ZOLF_COM1", termios.B9600, True),
            (b'"com1: 1200 , o , 8 , 1 "', "ZOLF_COM1", termios.B1200, False),
            (b'"COM2:115200,,,2"', "ZOLF_COM2", termios.B115200, True),
            (b"COM2:", "ZOLF_COM2", None, False),
        ]
        for answer, variable, speed, two_stop_bits in cases:
            with self.subTest(answer=answer):
                port = PseudoTerminalPort(self)
                proc = self.start(answer + b"\rout.txt\r", env={variable: port.path})
                port.wait_until_raw(proc)
                line = port.settings()
                self.assertEqual(line[4], speed or port.before[4])
                self.assertEqual(line[5], speed or port.before[5])
                self.assertEqual(bool(line[2] & termios.CSTOPB), two_stop_bits)
                self.assertTrue(line[2] & termios.CLOCAL and line[2] & termios.CREAD)
                self.assertFalse(line[3] & termios.ECHO or line[1] & termios.OPOST or line[0] & termios.ICRNL)
                os.write(port.master, b"abc\r\x1aafter")
                run = self.finish(proc)
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.file("out.txt"), framed(b"abc"))
                self.assertEqual(port.settings(), port.before)  # put back at the close

    def test_writing_to_the_port(self):
        lines = [b"abc", b"abc\ndef", b"y" * 200]
        cases = [
            # A COM device ends each line with CR alone, and breaks no line.
            (b"COM1:", "ZOLF_COM1", b"\x02\r" + b"".join(line + b"\r" for line in lines) + b"\x05\r"),
            (b'"COM2:2400,N,8,1"', "ZOLF_COM2", b"\x02\r" + b"".join(line + b"\r" for line in lines) + b"\x05\r"),
            # The plain names reach the same ports, in raw mode: nothing added.
            (b"AUX", "ZOLF_COM1", framed(*lines)),
            (b"com2.dat", "ZOLF_COM2", framed(*lines)),
        ]
        for name, variable, received in cases:
            with self.subTest(name=name):
                self.write("in.txt", lines_file(lines))
                port = PseudoTerminalPort(self)
                proc = self.start(b"in.txt\r" + name + b"\r", env={variable: port.path})
                data = port.received(proc)
                run = self.finish(proc)
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(data, received)
                self.assertEqual(port.settings(), port.before)


if __name__ == "__main__":
    unittest.main()
