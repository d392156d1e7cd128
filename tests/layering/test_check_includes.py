"""The layering check itself: it passes on the tree as it is, and fails, naming
the file, on each kind of wrong include put into a copy of src/."""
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


def run_check(src, doc):
    return subprocess.run([sys.executable, str(CHECK), str(src), str(doc)],
                          capture_output=True, text=True, timeout=120)


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix='zolf-layering-')
        self.addCleanup(scratch.cleanup)
        self.root = pathlib.Path(scratch.name)
        self.src = self.root / 'src'
        self.doc = self.root / 'architecture.md'
        shutil.copytree(ROOT / 'src', self.src)
        shutil.copy(ROOT / 'docs' / 'architecture.md', self.doc)

    def add_include(self, file, line):
        path = self.src / file
        text = path.read_text(encoding='utf-8')
        marker = '#pragma once\n' if text.startswith('#pragma once\n') else ''
        path.write_text(marker + line + '\n' + text[len(marker):], encoding='utf-8')

    def test_the_tree_as_it_is_keeps_to_the_layering(self):
        result = run_check(self.src, self.doc)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_wrong_include_fails_and_is_named(self):
        cases = [
            # (file, injected line, what the report must name)
            ('files/channel.h', '#include "console/console.h"', 'files/ may not include console/'),
            ('host/dos/dos_paths.cc', '#include "host/terminal/keyboard.h"', 'host/dos/ may not include host/terminal/'),
            ('host/terminal/sgr.cc', '#include "host/dos/dos.h"', 'host/terminal/ may not include host/dos/'),
            ('host/cp437.cc', '#include "host/dos/dos.h"', 'host/ may not include host/dos/'),
            ('host/dos/errno_table.cc', '#include "shared/run_error.h"', 'host/dos/ may not include shared/'),
            ('runtime/runtime.cc', '#include "program/main_sequence.h"', 'runtime/ may not include program/'),
            ('program/line_table.h', '#include "wiring/startup.h"', 'program/ may not include wiring/'),
            ('runtime/runtime.cc', '#include "wiring/startup.h"', 'runtime/ may not include wiring/'),
            ('console/console.cc', '#include "testing/fake_dos.h"', 'console/ may not include testing/'),
            ('wiring/startup.cc', '#include "testing/fake_screen.h"', 'wiring/ may not include testing/'),
            ('runtime/report.cc', '#include "host/dos/posix_dos.h"', '"host/dos/posix_dos.h" is inside host/'),
            ('runtime/runtime.cc', '#include "host/signal_waits.h"', '"host/signal_waits.h" is inside host/'),
            ('files/channels.cc', '#include "host/signal_handlers.h"', '"host/signal_handlers.h" is inside host/'),
            ('files/read_line.cc', '#include <unistd.h>', '<unistd.h> is of the operating system'),
            ('console/line_editor.cc', '#include <sys/stat.h>', '<sys/stat.h> is of the operating system'),
            ('files/channels.cc', '#include "files/no_such_header.h"', 'is no header of src/'),
            ('shared/string_store.cc', '#include "files/files.h"', 'shared/ may not include files/'),
            ('shared/messages.h', '#include "host/ascii.h"', 'shared/ may not include host/'),
            ('host/ascii.h', '#include "shared/run_error.h"', 'host/ may not include shared/'),
            ('host/terminal/sgr.cc', '#include "shared/messages.h"', 'host/terminal/ may not include shared/'),
            ('files/name_rules.cc', '#include "wiring/startup.h"', 'files/ may not include wiring/'),
            ('shared/run_state.h', '#include <unistd.h>', '<unistd.h> is of the operating system'),
            ('testing/fake_dos.h', '#include <unistd.h>', '<unistd.h> is of the operating system'),
            # A host interface that reaches the system, at once or through
            # a header of host/ that it includes.
            ('host/process.h', '#include <unistd.h>', 'a host interface reaches <unistd.h> of the operating system'),
            ('host/attention.h', '#include "host/signal_waits.h"',
             'a host interface reaches <sys/types.h> of the operating system '
             '(host/attention.h -> host/signal_waits.h:'),
            ('host/dos/dos.h', '#include "host/dos/handle_table.h"',
             'a host interface reaches <termios.h> of the operating system'),
        ]
        for file, line, named in cases:
            with self.subTest(file=file, line=line):
                original = (self.src / file).read_text(encoding='utf-8')
                self.add_include(file, line)
                try:
                    result = run_check(self.src, self.doc)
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
            ('host/terminal/sgr.cc', '#include "host/attention.h"'),
            ('host/terminal/sgr.cc', '#include "host/signal_waits.h"'),
            ('testing/posix/pseudo_terminal.h', '#include <sys/stat.h>'),
        ]
        for file, line in cases:
            with self.subTest(file=file, line=line):
                self.add_include(file, line)
                result = run_check(self.src, self.doc)
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_folder_the_tree_does_not_show_fails(self):
        (self.src / 'extra').mkdir()
        (self.src / 'extra' / 'thing.h').write_text('#pragma once\n', encoding='utf-8')
        result = run_check(self.src, self.doc)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('extra/: a folder of src/ that the tree of the architecture page does not show',
                      result.stdout)

    def test_a_folder_the_tree_shows_but_src_lacks_fails(self):
        shutil.rmtree(self.src / 'testing')
        for path in self.src.rglob('*_test.cc'):
            path.unlink()
        result = run_check(self.src, self.doc)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('testing/: shown in the tree of the architecture page but not in src/', result.stdout)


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
