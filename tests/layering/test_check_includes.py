"""The layering check itself: it passes on the tree as it is, and fails, naming
the file, on each kind of wrong include put into a copy of src/ and on a folder
that its layering does not know. The copy has no document beside it: the check
reads src/ only."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CHECK = HERE / 'check_includes.py'


def run_check(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)],
                          capture_output=True, text=True, timeout=120)


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix='zolf-layering-')
        self.addCleanup(scratch.cleanup)
        self.root = pathlib.Path(scratch.name)
        self.src = self.root / 'src'
        shutil.copytree(ROOT / 'src', self.src)

    def add_include(self, file, line):
        path = self.src / file
        text = path.read_text(encoding='utf-8')
        marker = '#pragma once\n' if text.startswith('#pragma once\n') else ''
        path.write_text(marker + line + '\n' + text[len(marker):], encoding='utf-8')

    def test_the_tree_as_it_is_keeps_to_the_layering(self):
        result = run_check(self.src)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_wrong_include_fails_and_is_named(self):
        cases = [
            # (file, injected line, what the report must name)
            ('files/channel.h', '#include "console/console.h"', 'files/ may not include console/'),
            ('posix/dos/dos_paths.cc', '#include "posix/terminal/tty_mode.h"',
             'posix/dos/ may not include posix/terminal/'),
            ('posix/terminal/sgr.cc', '#include "posix/dos/posix_dos.h"', 'posix/terminal/ may not include posix/dos/'),
            # The two sides of the host stay apart in their tests too.
            ('posix/terminal/key_decoder_test.cc', '#include "posix/dos/posix_dos.h"',
             'posix/terminal/ may not include posix/dos/'),
            ('posix/dos/name_match_test.cc', '#include "posix/terminal/tty_mode.h"',
             'posix/dos/ may not include posix/terminal/'),
            ('posix/cp437.cc', '#include "posix/dos/errno_table.h"', 'posix/ may not include posix/dos/'),
            ('posix/dos/errno_table.cc', '#include "shared/run_error.h"', 'posix/dos/ may not include shared/'),
            ('runtime/runtime.cc', '#include "program/main_sequence.h"', 'runtime/ may not include program/'),
            ('program/line_table.h', '#include "wiring/startup.h"', 'program/ may not include wiring/'),
            ('runtime/runtime.cc', '#include "wiring/startup.h"', 'runtime/ may not include wiring/'),
            ('console/console.cc', '#include "testing/fake_dos.h"', 'console/ may not include testing/'),
            ('wiring/startup.cc', '#include "testing/fake_screen.h"', 'wiring/ may not include testing/'),
            # Above the host only the contracts: no POSIX folder.
            ('runtime/report.cc', '#include "posix/dos/posix_dos.h"', 'runtime/ may not include posix/dos/'),
            ('runtime/runtime.cc', '#include "posix/signal_waits.h"', 'runtime/ may not include posix/'),
            ('files/channels.cc', '#include "posix/signal_handlers.h"', 'files/ may not include posix/'),
            ('console/console.cc', '#include "posix/terminal/terminal.h"', 'console/ may not include posix/terminal/'),
            ('wiring/startup.cc', '#include "posix/dos/posix_dos.h"', 'wiring/ may not include posix/dos/'),
            ('testing/fake_dos.h', '#include "posix/write_all.h"', 'testing/ may not include posix/'),
            ('files/read_line.cc', '#include <unistd.h>', '<unistd.h> is of the operating system'),
            ('console/line_editor.cc', '#include <sys/stat.h>', '<sys/stat.h> is of the operating system'),
            ('files/channels.cc', '#include "files/no_such_header.h"', 'is no header of src/'),
            ('shared/string_store.cc', '#include "files/files.h"', 'shared/ may not include files/'),
            ('shared/messages.h', '#include "ports/ascii.h"', 'shared/ may not include ports/'),
            ('ports/ascii.h', '#include "shared/run_error.h"', 'ports/ may not include shared/'),
            ('posix/terminal/sgr.cc', '#include "shared/messages.h"', 'posix/terminal/ may not include shared/'),
            ('files/name_rules.cc', '#include "wiring/startup.h"', 'files/ may not include wiring/'),
            ('shared/run_state.h', '#include <unistd.h>', '<unistd.h> is of the operating system'),
            ('testing/fake_dos.h', '#include <unistd.h>', '<unistd.h> is of the operating system'),
            # A contract that uses the system, at once or through a header of
            # a POSIX folder that it includes.
            ('ports/process.h', '#include <unistd.h>', '<unistd.h> is of the operating system'),
            ('ports/screen_model.cc', '#include <sys/ioctl.h>', '<sys/ioctl.h> is of the operating system'),
            ('ports/attention.h', '#include "posix/signal_waits.h"',
             'a header outside the POSIX folders reaches <sys/types.h> of the operating system '
             '(ports/attention.h -> posix/signal_waits.h:'),
            ('ports/dos.h', '#include "posix/dos/handle_table.h"',
             'a header outside the POSIX folders reaches <termios.h> of the operating system'),
            # A contract that reaches the system through another contract.
            ('ports/run_loop.h', '#include "posix/signal_waits.h"',
             'ports/attention.h: a header outside the POSIX folders reaches <sys/types.h> of the operating system '
             '(ports/attention.h -> ports/run_loop.h -> posix/signal_waits.h:'),
        ]
        for file, line, named in cases:
            with self.subTest(file=file, line=line):
                original = (self.src / file).read_text(encoding='utf-8')
                self.add_include(file, line)
                try:
                    result = run_check(self.src)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(named, result.stdout)
                    self.assertIn(file + ':', result.stdout)
                finally:
                    (self.src / file).write_text(original, encoding='utf-8')

    def test_what_a_test_and_the_shared_headers_may_include(self):
        cases = [
            ('files/name_rules_test.cc', '#include "testing/fake_keyboard.h"'),
            ('files/name_rules_test.cc', '#include <sys/stat.h>'),
            ('files/read_line.cc', '#include "shared/run_state.h"'),
            ('console/console.cc', '#include "shared/string_store.h"'),
            ('runtime/report.cc', '#include "shared/messages.h"'),
            ('wiring/startup.cc', '#include "program/line_table.h"'),
            ('posix/terminal/sgr.cc', '#include "ports/attention.h"'),
            ('posix/terminal/sgr.cc', '#include "posix/signal_waits.h"'),
            ('posix/dos/dos_paths.cc', '#include "ports/keyboard.h"'),
            ('posix/terminal/sgr.cc', '#include "ports/dos.h"'),
            ('posix/process.cc', '#include <sys/stat.h>'),
            ('testing/posix/pseudo_terminal.h', '#include <sys/stat.h>'),
            # A test may build the POSIX host, as main.cpp does.
            ('console/console_test.cc', '#include "posix/terminal/terminal.h"'),
            ('files/name_rules_test.cc', '#include "posix/write_all.h"'),
        ]
        for file, line in cases:
            with self.subTest(file=file, line=line):
                self.add_include(file, line)
                result = run_check(self.src)
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_folder_without_a_rule_fails(self):
        for folder in ('extra', 'posix/extra', 'ports/extra'):
            with self.subTest(folder=folder):
                (self.src / folder).mkdir()
                try:
                    (self.src / folder / 'thing.h').write_text('#pragma once\n', encoding='utf-8')
                    result = run_check(self.src)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f'{folder}/: a folder of src/ without a rule of the layering', result.stdout)
                finally:
                    shutil.rmtree(self.src / folder)

    def test_a_rule_for_a_folder_src_lacks_fails(self):
        shutil.rmtree(self.src / 'testing')
        for path in self.src.rglob('*_test.cc'):
            path.unlink()
        result = run_check(self.src)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('testing/: a rule of the layering for a folder that src/ lacks', result.stdout)


class DoublesOnlyInTests(unittest.TestCase):
    """A double compiles only where the zolf_testing target's definition is."""

    def compile(self, header, *flags):
        compiler = os.environ['ZOLF_CXX']
        return subprocess.run([compiler, '-std=c++20', '-fsyntax-only', '-I', str(ROOT / 'src'), *flags,
                               '-x', 'c++', '-'], input=f'#include "{header}"\n',
                              capture_output=True, text=True, timeout=300)

    @unittest.skipUnless(os.environ.get('ZOLF_CXX'), 'needs the compiler of the build (ZOLF_CXX)')
    def test_a_double_refuses_to_build_in_the_program(self):
        for header in sorted(p.relative_to(ROOT / 'src').as_posix()
                             for p in (ROOT / 'src' / 'testing').glob('*.h')):
            with self.subTest(header=header):
                refused = self.compile(header)
                self.assertNotEqual(refused.returncode, 0)
                self.assertIn('test doubles are for the targets that link zolf_testing only', refused.stderr)
                self.assertEqual(self.compile(header, '-DZOLF_TEST_DOUBLES').returncode, 0)


if __name__ == '__main__':
    unittest.main()
