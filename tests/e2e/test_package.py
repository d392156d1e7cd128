"""What is shipped: the Debian package that CPack makes from the build tree and
`cmake --install` into a DESTDIR. Each must hold the program as bin/zolf and
its manual page as share/man/man1/zolf.1.gz; the page must render without a
warning, and the installed program must convert a file.

The build tree is the directory of $ZOLF_BIN (the program is linked at the top
of the build tree); cpack and cmake are the ones that configured it.
"""

import gzip
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
MANUAL_SOURCE = SOURCE_DIR / "doc" / "zolf.1"

INPUT = b"abc\r\ndef\r\n"
ANSWERS = b"in.txt\rout.txt\r"
FRAMED = b"\x02\r\nabc\r\ndef\r\n\x05\r\n"
# With both standard streams redirected, what standard output receives.
DIALOGUE = (b"\r\nZOLF.EXE by Quorvindal\r\n\r\n"
            b"Please enter the name of the file to load? in.txt\r\n"
            b"Please enter the name of the file to save to? out.txt\r\n")

# Texts an operator can meet; the manual page must explain every one.
OPERATOR_TEXTS = [
    "Please enter the name of the file to load?",
    "Please enter the name of the file to save to?",
    "ZOLF.EXE by Quorvindal",
    "Redo from start",
    "*Break*",
    "Hit any key to return to system",
    "Illegal function call", "Out of memory", "Subscript out of range",
    "Out of string space", "Device timeout", "Device fault", "Out of paper",
    "Bad file name or number", "File not found", "Bad file mode",
    "File already open", "Device I/O error", "Disk full",
    "Input past end of file", "Bad file name", "Too many files",
    "Device unavailable", "Permission denied", "Disk not ready",
    "Disk-media error", "Path/File access error", "Path not found",
    "Feature removed", "String space corrupt",
    "ZOLF_DRIVE_", "ZOLF_LPT1", "ZOLF_LPT2", "ZOLF_LPT3", "ZOLF_COM1", "ZOLF_COM2",
]
REPORT_LINE = "File not found in line No line number in module ZOLF     at address 1000:00F1"

TIMEOUT = 120


def build_tree():
    """The CMake build tree that holds $ZOLF_BIN, or skip."""
    zolf_bin = os.environ.get("ZOLF_BIN")
    if not zolf_bin:
        raise unittest.SkipTest("ZOLF_BIN is not set")
    tree = Path(zolf_bin).resolve().parent
    if not (tree / "CMakeCache.txt").is_file():
        raise unittest.SkipTest(f"{tree} is not a CMake build tree")
    return tree


def cache_value(tree, name):
    for line in (tree / "CMakeCache.txt").read_text().splitlines():
        match = re.match(rf"{re.escape(name)}:[A-Z]+=(.*)$", line)
        if match:
            return match.group(1)
    return None


def cmake_tool(tree, tool):
    """cmake or cpack from the installation that configured the tree."""
    cmake = cache_value(tree, "CMAKE_COMMAND")
    if cmake:
        candidate = Path(cmake).parent / tool
        if candidate.is_file():
            return str(candidate)
    found = shutil.which(tool)
    if not found:
        raise AssertionError(f"{tool} not found")
    return found


def program_env():
    """The caller's environment without any ZOLF_ setting, so that no drive,
    printer or port of the developer's shell leaks into a run."""
    return {k: v for k, v in os.environ.items() if not k.startswith("ZOLF_")}


def run_conversion(binary, *args):
    """Runs binary in a fresh directory holding in.txt, answers on a pipe and
    standard output into a file. Gives (return code, out.txt or None, log)."""
    with tempfile.TemporaryDirectory() as work:
        Path(work, "in.txt").write_bytes(INPUT)
        with open(Path(work, "log"), "wb") as log:
            proc = subprocess.run([str(binary), *args], input=ANSWERS, stdout=log,
                                  stderr=subprocess.PIPE, cwd=work, env=program_env(),
                                  timeout=TIMEOUT, start_new_session=True)
        out = Path(work, "out.txt")
        return (proc.returncode, out.read_bytes() if out.exists() else None,
                Path(work, "log").read_bytes())


def compiler_id(tree):
    """GNU, Clang, ...: the compiler that configured the tree."""
    for found in sorted((tree / "CMakeFiles").glob("*/CMakeCXXCompiler.cmake")):
        match = re.search(r'set\(CMAKE_CXX_COMPILER_ID "([^"]*)"\)', found.read_text())
        if match:
            return match.group(1)
    return None


def hardened(tree):
    """Whether the tree builds the program with the distribution's
    protections: an optimised build, not sanitized, hardening not turned off."""
    return (cache_value(tree, "ZOLF_HARDEN") != "OFF" and cache_value(tree, "ZOLF_SANITIZE") != "ON"
            and cache_value(tree, "CMAKE_BUILD_TYPE") in ("Release", "RelWithDebInfo", "MinSizeRel"))


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, **kwargs)


class ShippedFilesChecks:
    """Checks shared by the package and the install: mixed into TestCases."""

    def check_program(self, binary):
        self.assertTrue(binary.is_file(), f"{binary} missing")
        mode = binary.stat().st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o755, f"{binary} mode {oct(mode)}")

        code, out, log = run_conversion(binary)
        self.assertEqual(code, 0, f"log: {log!r}")
        self.assertEqual(out, FRAMED)
        self.assertEqual(log, DIALOGUE)

        # Arguments other than --help, -h and --version change nothing.
        self.assertEqual(run_conversion(binary, "extra"), (code, out, log))
        self.assertEqual(run([str(binary), "--version"]).stdout, b"zolf 1.0.0\n")

    def check_manual_page(self, page):
        self.assertTrue(page.is_file(), f"{page} missing")
        self.assertEqual(stat.S_IMODE(page.stat().st_mode), 0o644)
        raw = page.read_bytes()
        self.assertEqual(raw[:3], b"\x1f\x8b\x08", "not gzip")
        # gzip -n: no file name and no time stamp, so the bytes are reproducible.
        self.assertFalse(raw[3] & 0x08, "gzip header holds a file name")
        self.assertEqual(raw[4:8], b"\0\0\0\0", "gzip header holds a time stamp")
        source = gzip.decompress(raw)
        if MANUAL_SOURCE.is_file():
            self.assertEqual(source, MANUAL_SOURCE.read_bytes())

        env = dict(program_env(), MANWIDTH="80", MANPAGER="cat", PAGER="cat",
                   LC_ALL="C.UTF-8")
        for tool, package in (("man", "man-db"), ("groff", "groff-base")):
            if not shutil.which(tool):
                self.fail(f"{tool} not found: install the Debian package {package}")
        man = run(["man", "--warnings", "-l", str(page)], env=env)
        self.assertEqual((man.returncode, man.stderr.decode()), (0, ""))
        self.assertIn(b"ZOLF", man.stdout)
        groff = run(["groff", "-man", "-ww", "-z"], input=source, env=env)
        self.assertEqual((groff.returncode, groff.stderr.decode()), (0, ""))

        # Plain text without hyphenation and with long lines, to look for texts.
        text = run(["groff", "-man", "-Tutf8", "-rHY=0", "-rLL=200n",
                    "-P-c", "-P-b", "-P-o", "-P-u"], input=source, env=env)
        self.assertEqual(text.returncode, 0, text.stderr)
        rendered = text.stdout.decode()
        self.assertIn(REPORT_LINE, rendered)
        flat = " ".join(rendered.split())
        missing = [t for t in OPERATOR_TEXTS if t not in flat]
        self.assertEqual(missing, [], "texts the manual page does not explain")


class DebianPackage(ShippedFilesChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tree = build_tree()
        for tool in ("dpkg-deb", "dpkg-shlibdeps"):
            if not shutil.which(tool):
                raise AssertionError(f"{tool} not found: install the Debian package dpkg-dev")
        config = tree / "CPackConfig.cmake"
        if not config.is_file():
            raise AssertionError(f"{config} missing: the build tree has no packaging")
        cls.scratch = tempfile.TemporaryDirectory()
        scratch = Path(cls.scratch.name)
        made = run([cmake_tool(tree, "cpack"), "-G", "DEB", "--config", str(config),
                    "-B", str(scratch / "out")])
        if made.returncode != 0:
            raise AssertionError(f"cpack failed:\n{made.stdout.decode()}{made.stderr.decode()}")
        debs = list((scratch / "out").glob("*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"expected one .deb, found {debs}")
        cls.deb = debs[0]
        cls.root = scratch / "root"
        extract = run(["dpkg", "-x", str(cls.deb), str(cls.root)])
        if extract.returncode != 0:
            raise AssertionError(f"dpkg -x failed: {extract.stderr.decode()}")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name):
        got = run(["dpkg-deb", "--field", str(self.deb), name])
        self.assertEqual(got.returncode, 0, got.stderr)
        return got.stdout.decode().strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "zolf")
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        self.assertEqual(self.field("Architecture"), arch)
        self.assertTrue(self.field("Version").startswith("1."), self.field("Version"))
        self.assertTrue(self.field("Maintainer"))
        # Found from the binary by dpkg-shlibdeps, not written by hand.
        self.assertRegex(self.field("Depends"), r"(^|, )libc6 \(>= [0-9.]+\)")

    def test_contents_are_the_program_and_its_page_owned_by_root(self):
        listing = run(["dpkg-deb", "--contents", str(self.deb)])
        self.assertEqual(listing.returncode, 0, listing.stderr)
        files = {}
        for line in listing.stdout.decode().splitlines():
            perms, owner, _size, _date, _time, name = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not perms.startswith("d"):
                files[name] = perms
        self.assertEqual(files, {"./usr/bin/zolf": "-rwxr-xr-x",
                                 "./usr/share/man/man1/zolf.1.gz": "-rw-r--r--",
                                 "./usr/share/doc/zolf/copyright": "-rw-r--r--",
                                 "./usr/share/doc/zolf/changelog.Debian.gz": "-rw-r--r--",
                                 "./usr/share/lintian/overrides/zolf": "-rw-r--r--"})

    def test_licence_and_change_log(self):
        copyright_file = (self.root / "usr/share/doc/zolf/copyright").read_text()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("License: Expat", copyright_file)
        raw = (self.root / "usr/share/doc/zolf/changelog.Debian.gz").read_bytes()
        self.assertEqual(raw[4:8], b"\0\0\0\0", "gzip header holds a time stamp")
        version = self.field("Version")
        self.assertTrue(gzip.decompress(raw).decode().startswith(f"zolf ({version}) "))

    def test_distribution_checker_finds_nothing(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (.ci/run installs it and runs it)")
        # The package of the README is built with GCC. A clang build of
        # Debian 12 cannot be silent: glibc 2.36 gives clang no fortified
        # calls (hardening-no-fortify-functions), and clang's code happens to
        # hold byte runs that lintian reads as misspelt words.
        if compiler_id(build_tree()) != "GNU" or not hardened(build_tree()):
            self.skipTest("lintian is checked on the package that the README builds: GCC, optimised, hardened")
        # lintian leaves a cache file (mldbm-elf-*) in its TMPDIR: one of the
        # test's own, removed with it.
        with tempfile.TemporaryDirectory() as scratch:
            checked = run(["lintian", "-I", "--pedantic", str(self.deb)],
                          env=dict(os.environ, LC_ALL="C.UTF-8", TMPDIR=scratch))
        self.assertEqual((checked.returncode, checked.stdout.decode()), (0, ""))

    def test_two_packages_of_one_tree_are_the_same_bytes(self):
        # No SOURCE_DATE_EPOCH given: the time of the last commit stands for it.
        tree = build_tree()
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        with tempfile.TemporaryDirectory() as again:
            made = run([cmake_tool(tree, "cpack"), "-G", "DEB", "--config", str(tree / "CPackConfig.cmake"),
                        "-B", again], env=env)
            self.assertEqual(made.returncode, 0, made.stderr)
            second = next(Path(again).glob("*.deb"))
            self.assertEqual(second.read_bytes(), self.deb.read_bytes())

    def test_program_is_hardened(self):
        tree = build_tree()
        if not hardened(tree):
            self.skipTest("not a hardened build")
        if not shutil.which("readelf"):
            self.fail("readelf not found: install the Debian package binutils")
        program = str(self.root / "usr/bin/zolf")
        dynamic = run(["readelf", "-d", "-W", program]).stdout.decode()
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags: NOW PIE")
        headers = run(["readelf", "-l", "-W", program]).stdout.decode()
        self.assertIn("GNU_RELRO", headers)
        self.assertRegex(headers, r"GNU_STACK.* RW  ")
        symbols = run(["readelf", "--dyn-syms", "-W", program]).stdout.decode()
        self.assertIn("__stack_chk_fail", symbols)
        # Fortified calls: where the compiler and the C library give them to
        # a program built the same way (glibc 2.36 gives clang none).
        if self.toolchain_fortifies(tree):
            self.assertRegex(symbols, r"__\w+_chk\b(?<!__stack_chk)")
        sections = run(["readelf", "-S", "-W", program]).stdout.decode()
        self.assertNotIn(".comment", sections)
        # CET marking: given by the linker only when every object it links
        # carries it, the C library's start files included. Where the
        # toolchain marks a program built the same way, zolf must be marked.
        if self.toolchain_marks_cet(tree):
            notes = run(["readelf", "-n", "-W", program]).stdout.decode()
            self.assertRegex(notes, r"x86 feature: IBT, SHSTK")

    @staticmethod
    def toolchain_fortifies(tree):
        compiler = cache_value(tree, "CMAKE_CXX_COMPILER")
        if not compiler:
            return False
        with tempfile.TemporaryDirectory() as work:
            source = Path(work, "t.cc")
            source.write_text("#include <cstdio>\n"
                              "int main(int argc, char** argv) {\n"
                              "  char text[8];\n"
                              "  std::snprintf(text, static_cast<unsigned>(argc) * 4, \"%s\", argv[0]);\n"
                              "  return text[0];\n"
                              "}\n")
            built = run([compiler, "-O2", "-D_FORTIFY_SOURCE=2", str(source), "-o", str(Path(work, "t"))])
            if built.returncode != 0:
                return False
            return b"__snprintf_chk" in run(["readelf", "--dyn-syms", "-W", str(Path(work, "t"))]).stdout

    @staticmethod
    def toolchain_marks_cet(tree):
        compiler = cache_value(tree, "CMAKE_CXX_COMPILER")
        if not compiler or run(["uname", "-m"]).stdout.strip() != b"x86_64":
            return False
        with tempfile.TemporaryDirectory() as work:
            source = Path(work, "t.cc")
            source.write_text("int main() { return 0; }\n")
            built = run([compiler, "-O2", "-fcf-protection", str(source), "-o", str(Path(work, "t"))])
            if built.returncode != 0:
                return False
            return b"IBT, SHSTK" in run(["readelf", "-n", "-W", str(Path(work, "t"))]).stdout

    def test_program_is_stripped(self):
        if not shutil.which("readelf"):
            self.skipTest("readelf not found")
        sections = run(["readelf", "-S", "-W", str(self.root / "usr/bin/zolf")])
        self.assertEqual(sections.returncode, 0, sections.stderr)
        self.assertNotIn(b".symtab", sections.stdout)
        self.assertNotIn(b".debug_info", sections.stdout)

    def test_manual_page(self):
        self.check_manual_page(self.root / "usr/share/man/man1/zolf.1.gz")

    def test_installed_program_converts_a_file(self):
        self.check_program(self.root / "usr/bin/zolf")


class CMakeInstall(ShippedFilesChecks, unittest.TestCase):
    def test_install_into_destdir(self):
        tree = build_tree()
        cmake = cmake_tool(tree, "cmake")
        configured = cache_value(tree, "CMAKE_INSTALL_PREFIX")
        # None: the prefix the tree was configured with.
        for prefix in (None, "/usr", "/opt/zolf"):
            with self.subTest(prefix=prefix), tempfile.TemporaryDirectory() as destdir:
                cmd = [cmake, "--install", str(tree)]
                if prefix:
                    cmd += ["--prefix", prefix]
                done = run(cmd, env=dict(os.environ, DESTDIR=destdir))
                self.assertEqual(done.returncode, 0, done.stderr)
                root = Path(destdir + (prefix or configured))
                installed = sorted(str(p.relative_to(destdir)) for p in Path(destdir).rglob("*")
                                   if not p.is_dir())
                self.assertEqual(installed, sorted(str(p.relative_to(destdir)) for p in
                                                   (root / "bin/zolf",
                                                    root / "share/man/man1/zolf.1.gz",
                                                    root / "share/doc/zolf/copyright",
                                                    root / "share/doc/zolf/changelog.Debian.gz",
                                                    root / "share/lintian/overrides/zolf")))
                self.check_manual_page(root / "share/man/man1/zolf.1.gz")
                self.check_program(root / "bin/zolf")


if __name__ == "__main__":
    unittest.main()
