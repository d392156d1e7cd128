"""The whole conversion driven from a script: answers on standard input, the
dialogue and reports on standard output, the framed copy in the output file."""

import random
import unittest

from strace_run import StraceTest
from zolf_run import ScratchTest, dialogue, framed, report


def lines_by_the_rules(data: bytes) -> list:
    """The lines of a disk file: CR ends a line and takes one LF after it; LF
    belongs to the line, and so does a CR right after a run of LFs; NUL is
    dropped but stands between an LF and a CR; the first Ctrl-Z ends the
    file; a last line needs no line end."""
    data = data.split(b"\x1a")[0]
    lines, i = [], 0
    while i < len(data):
        line, after_lf = bytearray(), False
        while i < len(data):
            byte = data[i]
            i += 1
            if byte == 0x0D and not after_lf:
                if data[i:i + 1] == b"\n":
                    i += 1
                break
            if byte != 0:
                line.append(byte)
            after_lf = byte == 0x0A
        lines.append(bytes(line))
    return lines


def mixed_bytes(rng: random.Random, size: int) -> bytes:
    """Text with line ends of every kind, NULs, runs of LFs and a late Ctrl-Z."""
    pieces = [b"\r\n", b"\r", b"\n", b"\n\r", b"\x00", b"\n\x00\r", b"\t", b"\r\r\n"]
    out = bytearray()
    while len(out) < size:
        out += bytes(rng.choice(b"abcdefgh") for _ in range(rng.choice((0, 1, 3, 7, 8, 9, 30, 300))))
        out += rng.choice(pieces)
    return bytes(out) + b"\x1atail\r\n"


class Conversion(ScratchTest):
    def test_lines_are_framed_and_ended_by_cr_lf(self):
        run = self.convert(b"abc\r\ndef\r\n")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.stdout, dialogue(b"in.txt", b"out.txt"))
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.file("out.txt"), framed(b"abc", b"def"))

    def test_how_bytes_are_cut_into_lines(self):
        cases = [
            (b"", []),
            (b"\x1a", []),
            (b"abc\r\ndef", [b"abc", b"def"]),
            (b"abc\rdef\r\n", [b"abc", b"def"]),
            (b"abc\ndef\r\n", [b"abc\ndef"]),
            (b"abc\n\rdef\n\r", [b"abc\n\rdef\n\r"]),
            (b"abc\r\r\ndef", [b"abc", b"", b"def"]),
            (b"abc\r\n\ndef\r\n", [b"abc", b"\ndef"]),
            (b"a\x00b\r\n", [b"ab"]),
            (b"abc\n\x00\rdef", [b"abc\n", b"def"]),
            (b"abc\r\n\x1axyz\r\n", [b"abc"]),
            (b"abc\x1a", [b"abc"]),
            (b"abc\r\n\x00", [b"abc", b""]),
            (b"\x00\x00\r\n", [b""]),
            (b" \tlead and trail\t \r\n", [b" \tlead and trail\t "]),
            (bytes(range(0x80, 0x100)) + b"\r\n", [bytes(range(0x80, 0x100))]),
        ]
        for data, lines in cases:
            with self.subTest(data=data):
                run = self.convert(data)
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.file("out.txt"), framed(*lines))

    def test_line_ends_split_across_reads_and_long_lines(self):
        # A CR as the 512th byte and its LF as the 513th make one line end;
        # lines of 255, 256, 510 and 20000 bytes are read whole.
        first = b"x" * 511
        lines = [first, b"y" * 255, b"z" * 256, b"w" * 510, b"v" * 20000]
        run = self.convert(b"\r\n".join(lines) + b"\r\n")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.file("out.txt"), framed(*lines))

    def test_line_rules_at_the_end_of_a_read(self):
        # The file is read 512 bytes at a time: each rule where a line's bytes,
        # or the byte after its CR, fall at the end of one read and the start
        # of the next.
        x = b"x" * 511
        cases = [
            (b"x" * 510 + b"\r\nnext\r\n", [b"x" * 510, b"next"]),  # ends with the read
            (x + b"\rdef\r\n", [x, b"def"]),                          # CR last, no LF after it
            (x + b"\r\x1ajunk\r\n", [x]),                             # CR last, Ctrl-Z first
            (x + b"\x1ajunk\r\n", [x]),                                # Ctrl-Z last
            (x + b"y" + b"\x1ajunk\r\n", [x + b"y"]),                  # Ctrl-Z first
            (x + b"\n\rdef\r\n", [x + b"\n\rdef"]),                  # LF last, CR first
            (b"x" * 510 + b"\n\x00\rdef", [b"x" * 510 + b"\n", b"def"]),  # a NUL between them
            (x + b"\x00\r\nnext", [x, b"next"]),                        # NUL last
            (b"x" * 509 + b"\r\r\n\r\n", [b"x" * 509, b"", b""]),     # empty lines across
        ]
        for data, lines in cases:
            with self.subTest(data=data[505:]):
                run = self.convert(data)
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.file("out.txt"), framed(*lines))

    def test_control_bytes_other_than_the_line_rules_stay_in_the_line(self):
        # Bytes below 0x20 that no rule names, at every place in a word of 8.
        plain = bytes(b for b in range(1, 0x20) if b not in (0x0A, 0x0D, 0x1A)) + b"\x7f"
        lines = [b"ab"[:shift] + plain + b"cd" for shift in range(3)] + [b"\t" * 300, b"\x1b" * 20]
        run = self.convert(b"\r\n".join(lines) + b"\r\n")
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(run.file("out.txt"), framed(*lines))

    def test_files_of_mixed_line_ends_against_the_rules(self):
        # Line ends of every kind at every place in the reads, checked against
        # the rules written out here.
        for seed in range(4):
            with self.subTest(seed=seed):
                data = mixed_bytes(random.Random(seed), 12000)
                run = self.convert(data)
                self.assertEqual(run.code, 0, run.stdout)
                self.assertEqual(run.file("out.txt"), framed(*lines_by_the_rules(data)))

    def test_existing_output_is_cut_to_the_new_content(self):
        self.write("out.txt", b"old content that is much longer than the new one" * 100)
        run = self.convert(b"new\r\n")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.file("out.txt"), framed(b"new"))

    def test_same_name_at_both_prompts_frames_the_former_lines(self):
        self.write("same.txt", b"one\r\ntwo\r\n")
        run = self.zolf(b"same.txt\rSAME.TXT\r")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.file("same.txt"), framed(b"one", b"two"))

    def test_output_of_more_than_one_buffer(self):
        lines = [b"%04d" % i + b"." * 40 for i in range(1000)]
        run = self.convert(b"\r\n".join(lines))
        self.assertEqual(run.code, 0)
        self.assertEqual(run.file("out.txt"), framed(*lines))


class FolderListings(StraceTest):
    def test_each_name_lists_its_folder_at_most_once(self):
        # An input named exactly as it stands is reached without a listing;
        # a new output's name is looked for once, by the open that finds
        # nothing and the create that follows it together. The folder's
        # other files are passed over, and the copy is the same.
        answers = b"in.txt\rout.txt\r"

        def prepare():
            for i in range(50):
                self.write(f"f{i:03d}.txt", b"")
            self.write("in.txt", b"one\r\ntwo\r\n")

        calls = self.calls_on(answers, ".", prepare)
        self.assertEqual(calls["openat"], 1, calls)
        self.assertEqual((self.dir / "out.txt").read_bytes(), framed(b"one", b"two"))


class Limits(ScratchTest):
    def test_two_thousand_lines_load_and_a_2001st_is_refused(self):
        run = self.convert(b"a\r\n" * 2000)
        self.assertEqual(run.code, 0)
        self.assertEqual(run.file("out.txt"), framed(*[b"a"] * 2000))

        run = self.convert(b"a\r\n" * 2001, save=b"new.txt")
        self.assertEqual(run.code, 255)
        self.assertTrue(run.stdout.endswith(report("Subscript out of range", "0145")))
        self.assertFalse(run.exists("new.txt"))

    def test_empty_lines_take_no_room(self):
        run = self.convert(b"\r\n" * 2000)
        self.assertEqual(run.code, 0)
        self.assertEqual(run.file("out.txt"), framed(*[b""] * 2000))

    def test_capacity_of_the_string_store(self):
        # With the names in.txt and out.txt, 30-byte lines take 32 bytes each.
        cases = [(1613, 0), (1616, 255)]
        for count, code in cases:
            with self.subTest(lines=count):
                self.write("out.txt", b"kept")
                run = self.convert((b"y" * 30 + b"\r\n") * count)
                self.assertEqual(run.code, code)
                if code:
                    self.assertTrue(run.stdout.endswith(report("Out of string space", "0153")))
                    self.assertEqual(run.file("out.txt"), b"kept")
                else:
                    self.assertEqual(run.file("out.txt"), framed(*[b"y" * 30] * count))

    def test_longest_line(self):
        # Beside the names in.txt and out.txt and the input's block, a line of
        # 25,836 bytes is the longest the store takes while it is gathered.
        cases = [(25820, True), (25836, True), (25837, False), (25860, False)]
        for length, fits in cases:
            with self.fresh_case(length=length):
                run = self.convert(b"q" * length + b"\r\n", save=b"out.txt" if fits else b"none.txt")
                if fits:
                    self.assertEqual(run.code, 0)
                    self.assertEqual(run.file("out.txt"), framed(b"q" * length))
                else:
                    self.assertEqual(run.code, 255)
                    self.assertTrue(run.stdout.endswith(report("Out of string space", "0153")))
                    self.assertFalse(run.exists("none.txt"))

    def test_no_room_for_the_output_files_buffer(self):
        # Fill the store so that the input's block (C:\IN.TXT, 554 bytes) fits
        # but the longer output path's does not: error 7, nothing created.
        # names: 6 -> 8 bytes; 'c:\\sub\\longname.txt' typed as save name.
        save = b"longname.txt"
        names = 8 + 14
        free = 52250 - names - 554
        lines = free // 32
        rest = free - lines * 32
        data = (b"y" * 30 + b"\r\n") * lines
        if rest >= 4:
            data += b"y" * (rest - 2 - (rest % 2)) + b"\r\n"
        run = self.convert(data, save=save)
        self.assertEqual(run.code, 255, run.stdout[-200:])
        self.assertTrue(run.stdout.endswith(report("Out of memory", "0194")))
        self.assertFalse(run.exists("longname.txt"))
        self.assertFalse(run.exists("LONGNAME.TXT"))


class Failures(ScratchTest):
    def test_reports_of_bad_answers(self):
        self.write("in.txt", b"abc\r\n")
        cases = [
            (b"missing.txt\rout.txt\r", "File not found", "00F1"),
            (b"\rout.txt\r", "Bad file name or number", "00F1"),
            (b"in.txt\r\r", "Bad file name or number", "0194"),
            (b"in.txt\r", "Input past end of file", "00BF"),
            (b"in.txt", "Input past end of file", "0090"),
            (b"a.b.c\rout.txt\r", "Bad file name", "00F1"),
            (b"*.txt\rout.txt\r", "Bad file name", "00F1"),
            (b"longfilename.txt\rout.txt\r", "Bad file name", "00F1"),
            (b"in.txt\rq:x\r", "Device unavailable", "0194"),
            (b"CON:\rout.txt\r", "Bad file name", "00F1"),
            (b"in.txt\r\\..\\x\r", "Bad file name", "0194"),
            (b"nodir\\in.txt\rout.txt\r", "Path not found", "00F1"),
            (b"in.txt\rnodir\\out.txt\r", "Path not found", "0194"),
            (b"in.txt\r" + b"a\\" * 70 + b"b\r", "Bad file name", "0194"),
        ]
        for answers, message, offset in cases:
            with self.subTest(answers=answers):
                run = self.zolf(answers)
                self.assertEqual(run.code, 255)
                self.assertTrue(run.stdout.endswith(report(message, offset)), run.stdout)
                self.assertFalse(run.exists("out.txt"))
                self.assertEqual(run.file("in.txt"), b"abc\r\n")
                self.assertEqual(run.stderr, b"")

    def test_a_wildcard_before_a_dot_component_names_no_file(self):
        # The separator before a dot component clears the wildcard; the path
        # left ends in a separator and names no file, as "in.txt\." does not:
        # "Path not found", also when a host folder of that name is there (a
        # name with a wildcard is no DOS name). Nothing is made and nothing
        # changed.
        cases = [
            (b"o*/.", None, "Path not found"),
            (b"o?\\x\\..", None, "Path not found"),
            (b"o*.txt\\.", None, "Path not found"),
            (b"*.txt\\.", None, "Path not found"),
            (b"o*/.", "file", "Path not found"),
            (b"o*/.", "directory", "Path not found"),
        ]
        for save, entry, message in cases:
            with self.fresh_case(save=save, entry=entry):
                self.write("in.txt", b"abc\r\n")
                if entry == "file":
                    self.write("o*", b"theirs")
                elif entry == "directory":
                    (self.dir / "o*").mkdir()
                before = sorted(p.name for p in self.dir.iterdir())
                run = self.zolf(b"in.txt\r" + save + b"\r")
                self.assertEqual(run.stdout, dialogue(b"in.txt", save) + report(message, "0194"))
                self.assertEqual(run.code, 255)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before)
                if entry == "file":
                    self.assertEqual(run.file("o*"), b"theirs")

    def test_a_wildcard_in_a_directory_component_reaches_no_folder(self):
        # No DOS directory has a wildcard in its name, so a host folder named
        # "d*" is not reached through it either: "Path not found", to load
        # and to save, and nothing in the folder is read or made.
        cases = [
            (b"d*\\x.txt\rout.txt\r", "d*", "00F1"),
            (b"D?\\X.TXT\rout.txt\r", "d?", "00F1"),
            (b"sub/d*/x.txt\rout.txt\r", "sub/d*", "00F1"),
            (b"in.txt\rd*\\new.txt\r", "d*", "0194"),
        ]
        for answers, folder, offset in cases:
            with self.fresh_case(answers=answers):
                self.write("in.txt", b"abc\r\n")
                self.write(f"{folder}/x.txt", b"theirs\r\n")
                run = self.zolf(answers)
                self.assertEqual(run.code, 255)
                self.assertTrue(run.stdout.endswith(report("Path not found", offset)), run.stdout)
                self.assertEqual(sorted(p.name for p in (self.dir / folder).iterdir()), ["x.txt"])
                self.assertFalse(run.exists("out.txt"))

    def test_the_report_follows_the_dialogue_directly(self):
        run = self.zolf(b"missing.txt\rout.txt\r")
        self.assertEqual(run.stdout, dialogue(b"missing.txt", b"out.txt") + report("File not found", "00F1"))


class Answers(ScratchTest):
    """How typed answers are edited and scanned, from redirected input."""

    def name_stored(self, answer: bytes) -> bytes:
        """The name the program stored for an answer: saved to, then found."""
        self.write("in.txt", b"x\r\n")
        before = set(p.name for p in self.dir.iterdir())
        run = self.zolf(b"in.txt\r" + answer + b"\r")
        self.assertEqual(run.code, 0, run.stdout)
        made = set(p.name for p in self.dir.iterdir()) - before
        if not made:
            return b"in.txt" if run.file("in.txt") == framed(b"x") else b"?"
        self.assertEqual(len(made), 1, made)
        return made.pop().encode()

    def test_scanner(self):
        cases = [
            (b" a.txt ", b"a.txt"),
            (b'"a b.txt"', b"a b.txt"),
            (b'"ab.txt"   ', b"ab.txt"),
            (b"\tab.txt", b"ab.txt"),
        ]
        for answer, stored in cases:
            with self.fresh_case(answer=answer):
                self.assertEqual(self.name_stored(answer), stored)

    def test_a_quote_inside_an_unquoted_answer_stays_in_the_name(self):
        self.write("in.txt", b"x\r\n")
        run = self.zolf(b'in.txt\ra"b\r')
        self.assertTrue(run.stdout.endswith(b'save to? a"b\r\n' + report("Bad file name", "0194")))

    def test_redo_from_start(self):
        self.write("in.txt", b"x\r\n")
        for answer in [b"a,b", b'"a"b', b'"a" ,']:
            with self.subTest(answer=answer):
                run = self.zolf(b"in.txt\r" + answer + b"\rout.txt\r")
                self.assertEqual(run.code, 0)
                prompt = b"Please enter the name of the file to save to? "
                self.assertIn(prompt + answer + b"\r\n\r\nRedo from start\r\n" + prompt + b"out.txt\r\n", run.stdout)
                self.assertEqual(run.file("out.txt"), framed(b"x"))

    def test_editing_codes_in_redirected_input(self):
        cases = [
            (b"outx.txt\x08\x08\x08\x08\x08.txt", b"out.txt"),   # backspace
            (b"junk\x1bout.txt", b"out.txt"),                     # Esc clears
            (b"\x0b\x0eout.txt", b"out.txt"),                     # Home, End on empty
            (b"ut.txt\x0bo", b"ot.txt"),                           # overwrite at Home
            (b"ut.txt\x0b\x12o", b"out.txt"),                      # Ins, then insert
            (b"o\nut.txt", b"out.txt"),                            # LF is an editing code
            (b"out.txtXYZ\x0b\x06\x06\x05", b"out.txt"),          # word right twice, delete to end
            (b"ab\x09c", b"ab      .c"),                            # Tab to column 8; 8.3 shortening
        ]
        for typed, stored in cases:
            with self.fresh_case(typed=typed):
                self.assertEqual(self.name_stored(typed), stored)

    def test_a_long_redirected_line_is_taken_in_groups_of_sixteen(self):
        # 300 characters before the CR: 1-240 fit, three groups of 16 are
        # refused with the bell, the last 12 fit.
        chars = bytes((0x41 + i % 26) for i in range(300))
        self.write("in.txt", b"x\r\n")
        run = self.zolf(b"in.txt\r" + chars + b"\r")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.stdout.count(b"\x07"), 3)
        kept = chars[:240] + chars[288:300]
        # The bells of the refused groups come while the line is typed.
        self.assertIn(b"save to? \x07\x07\x07" + kept + b"\r\n", run.stdout)
        # The name is shortened to 8.3 and created in the case typed.
        self.assertTrue(run.exists((chars[:8] + b"." + chars[8:11]).decode()))


if __name__ == "__main__":
    unittest.main()
