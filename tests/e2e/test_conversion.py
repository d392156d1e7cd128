"""The whole conversion driven from a script: answers on standard input, the
dialogue and reports on standard output, the framed copy in the output file."""

import unittest

from zolf_run import ScratchTest, dialogue, framed, report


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
        run = self.convert(b"q" * 25820 + b"\r\n")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.file("out.txt"), framed(b"q" * 25820))
        run = self.convert(b"q" * 25860 + b"\r\n", save=b"none.txt")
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

    def test_a_wildcard_before_a_dot_component_is_refused(self):
        # The dot components are removed, which leaves the wildcard in the last
        # component: refused like "o*", and no file of that name is made.
        self.write("in.txt", b"abc\r\n")
        for save in (b"o*/.", b"o?\\x\\..", b"o*.txt\\."):
            with self.subTest(save=save):
                run = self.zolf(b"in.txt\r" + save + b"\r")
                self.assertEqual(run.code, 255)
                self.assertTrue(run.stdout.endswith(report("Bad file name", "0194")), run.stdout)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["in.txt"])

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
            with self.subTest(answer=answer):
                self.setUp()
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
            with self.subTest(typed=typed):
                self.setUp()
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
