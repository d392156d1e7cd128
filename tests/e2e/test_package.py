"""What is shipped: the Debian package that CPack makes from the build tree and
`cmake --install` into a DESTDIR. Each must hold the program as bin/zolf and
its manual page as share/man/man1/zolf.1.gz; the page must render without a
warning, and the installed program must convert a file.

The build tree is the directory of $ZOLF_BIN (the program is linked at the top
of the build tree); cpack and cmake are the ones that configured it.
"""

import email.utils
import gzip
import io
import os
import re
import shutil
import stat
import subprocess
import tarfile
import tempfile
import time
import unittest
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
MANUAL_SOURCE = SOURCE_DIR / "doc" / "zolf.1"
CHANGELOG = SOURCE_DIR / "packaging" / "changelog.Debian"
CHANGELOG_TIME = SOURCE_DIR / "packaging" / "changelog_time.cmake"
# What a source tarball holds that the build of the program and its package
# reads (the tests, benchmarks and fuzz targets aside).
PROGRAM_SOURCES = ("CMakeLists.txt", "LICENSE", "cmake", "src", "packaging", "doc")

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
# Configuring and building the program in a tree of the test's own.
BUILD_TIMEOUT = 480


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


OPTIMISED_BUILD_TYPES = ("Release", "RelWithDebInfo", "MinSizeRel")

# Set by CI for the build that the README makes (the shipped one): the
# checks of its hardening and of lintian must run there, never skip.
REQUIRE_PACKAGE_CHECKS = os.environ.get("ZOLF_REQUIRE_PACKAGE_CHECKS") == "1"


def unhardened_by(tree):
    """Why the tree builds the program without the distribution's
    protections, or None when it builds it with them: only a choice made at
    configure time turns them off (the default build is hardened)."""
    if cache_value(tree, "ZOLF_SANITIZE") == "ON":
        return "ZOLF_SANITIZE=ON (the sanitizers bring their own checks)"
    if cache_value(tree, "ZOLF_FUZZ") == "ON":
        return "ZOLF_FUZZ=ON"
    if cache_value(tree, "ZOLF_HARDEN") == "OFF":
        return "ZOLF_HARDEN=OFF"
    build_type = cache_value(tree, "CMAKE_BUILD_TYPE")
    if build_type and build_type not in OPTIMISED_BUILD_TYPES:
        return f"CMAKE_BUILD_TYPE={build_type}, not an optimised build"
    return None


def skip_unless_required(test, reason):
    """Skips the test, or fails it where CI asks for every package check."""
    if REQUIRE_PACKAGE_CHECKS:
        test.fail(f"{reason}, and ZOLF_REQUIRE_PACKAGE_CHECKS=1 asks for this check")
    test.skipTest(reason)


def without_source_date():
    """The caller's environment without SOURCE_DATE_EPOCH."""
    return {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, **kwargs)


def changelog_time(text):
    """The time of the newest entry of a Debian change log, in seconds since
    the epoch, read as dpkg-parsechangelog reads it (the date of the first
    trailer line, RFC 5322)."""
    for line in text.splitlines():
        if line.startswith(" -- ") and ">  " in line:
            return int(email.utils.parsedate_to_datetime(line.split(">  ", 1)[1]).timestamp())
    return None


AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60
AR_MTIME = slice(16, 28)
AR_SIZE = slice(48, 58)


def deb_time_stamps(deb):
    """Every time stamp in a .deb: of its ar members and of every entry of the
    archives among them."""
    assert deb.startswith(AR_MAGIC), "not an ar archive"
    stamps = []
    pos = len(AR_MAGIC)
    while pos < len(deb):
        header = deb[pos:pos + AR_HEADER]
        stamps.append(int(header[AR_MTIME]))
        size = int(header[AR_SIZE])
        body = deb[pos + AR_HEADER:pos + AR_HEADER + size]
        if header.startswith((b"control.tar", b"data.tar")):
            with tarfile.open(fileobj=io.BytesIO(body), mode="r:*") as archive:
                stamps += [int(member.mtime) for member in archive.getmembers()]
        pos += AR_HEADER + size + size % 2
    return stamps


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

        # An argument that is no option changes nothing.
        self.assertEqual(run_conversion(binary, "extra"), (code, out, log))
        self.assertEqual(run([str(binary), "--version"]).stdout, b"zolf 1.0.0\n")
        # The same copy asked for on the command line, with no dialogue.
        with tempfile.TemporaryDirectory() as work:
            Path(work, "in.txt").write_bytes(INPUT)
            done = run([str(binary), "--load", "in.txt", "--save", "out.txt"], cwd=work, env=program_env(),
                       stdin=subprocess.DEVNULL)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
            self.assertEqual(Path(work, "out.txt").read_bytes(), FRAMED)

    def check_completion(self, script):
        """The options, then file names after an option that takes one."""
        self.assertTrue(script.is_file(), f"{script} missing")
        self.assertEqual(stat.S_IMODE(script.stat().st_mode), 0o644)
        if not shutil.which("bash"):
            self.skipTest("bash is not installed")
        cases = [
            (["zolf", ""], ["--load", "--save", "--lf", "--help", "--version"]),
            (["zolf", "--l"], ["--load", "--lf"]),
            (["zolf", "--load", "in.txt", "--s"], ["--save"]),
            (["zolf", "--load", "i"], ["in.txt", "inner"]),
            (["zolf", "-l", "in.txt", "-s", ""], ["in.txt", "inner", "out.txt"]),
            (["zolf", "--save", "=", "o"], ["out.txt"]),
            (["zolf", "--save=o"], ["out.txt"]),
        ]
        with tempfile.TemporaryDirectory() as work:
            for name in ("in.txt", "out.txt"):
                Path(work, name).touch()
            Path(work, "inner").mkdir()
            for words, offered in cases:
                with self.subTest(words=words):
                    shell = ('source "$1"; shift; complete -p zolf >/dev/null || exit 3; '
                             'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zolf; printf "%s\\n" "${COMPREPLY[@]}"')
                    done = run(["bash", "--norc", "--noprofile", "-c", shell, "bash", str(script), *words], cwd=work)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(sorted(filter(None, done.stdout.decode().split("\n"))), sorted(offered))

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
        # Without SOURCE_DATE_EPOCH, whatever the caller's: the time stamps
        # then come from the source tree (its last commit, or without git
        # history the change log), and another package made so must match.
        made = run([cmake_tool(tree, "cpack"), "-G", "DEB", "--config", str(config),
                    "-B", str(scratch / "out")], env=without_source_date())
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
                                 "./usr/share/lintian/overrides/zolf": "-rw-r--r--",
                                 "./usr/share/bash-completion/completions/zolf": "-rw-r--r--"})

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
        tree = build_tree()
        if not shutil.which("lintian"):
            skip_unless_required(self, "needs lintian (the Debian package lintian)")
        # The package of the README is built with GCC. A clang build of
        # Debian 12 cannot be silent: glibc 2.36 gives clang no fortified
        # calls (hardening-no-fortify-functions), and clang's code happens to
        # hold byte runs that lintian reads as misspelt words.
        compiler = compiler_id(tree)
        if compiler != "GNU":
            skip_unless_required(self, f"needs a GCC build, as the README's; this tree is built with {compiler}")
        if reason := unhardened_by(tree):
            skip_unless_required(self, f"needs a hardened build, as the README's; this tree has {reason}")
        # lintian leaves a cache file (mldbm-elf-*) in its TMPDIR: one of the
        # test's own, removed with it.
        with tempfile.TemporaryDirectory() as scratch:
            checked = run(["lintian", "-I", "--pedantic", str(self.deb)],
                          env=dict(os.environ, LC_ALL="C.UTF-8", TMPDIR=scratch))
        self.assertEqual((checked.returncode, checked.stdout.decode()), (0, ""))

    def test_two_packages_of_one_tree_are_the_same_bytes(self):
        # No SOURCE_DATE_EPOCH given, for either: the source tree's time
        # stands for it.
        tree = build_tree()
        env = without_source_date()
        with tempfile.TemporaryDirectory() as again:
            made = run([cmake_tool(tree, "cpack"), "-G", "DEB", "--config", str(tree / "CPackConfig.cmake"),
                        "-B", again], env=env)
            self.assertEqual(made.returncode, 0, made.stderr)
            second = next(Path(again).glob("*.deb"))
            self.assertEqual(second.read_bytes(), self.deb.read_bytes())

    def test_build_type_is_kept_in_the_cache(self):
        # Where the tools and these checks read it; the default is optimised.
        build_type = cache_value(build_tree(), "CMAKE_BUILD_TYPE")
        self.assertTrue(build_type, "CMAKE_BUILD_TYPE is empty in CMakeCache.txt")

    def test_program_is_hardened(self):
        tree = build_tree()
        if reason := unhardened_by(tree):
            skip_unless_required(self, f"needs a hardened build, as the README's; this tree has {reason}")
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

    def test_bash_completion(self):
        self.check_completion(self.root / "usr/share/bash-completion/completions/zolf")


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
                                                    root / "share/lintian/overrides/zolf",
                                                    root / "share/bash-completion/completions/zolf")))
                self.check_manual_page(root / "share/man/man1/zolf.1.gz")
                self.check_completion(root / "share/bash-completion/completions/zolf")
                self.check_program(root / "bin/zolf")


class ChangeLogTime(unittest.TestCase):
    """packaging/changelog_time.cmake, which cpack reads in a source tree
    without git history, against the date as Python reads it."""

    def test_newest_entry_in_seconds(self):
        cmake = cmake_tool(build_tree(), "cmake")
        dates = [
            "Fri, 25 Dec 2026 12:00:00 +0000",
            "Thu, 01 Jan 1970 00:00:00 +0000",
            "Tue, 29 Feb 2000 23:59:59 -0930",   # a leap day, west of UTC
            "Mon, 09 Mar 2099 08:09:08 +1400",   # 08 and 09 as decimals
            "Wed,  5 Jan 2028 01:02:03 +0100",   # a one-digit day
            "Mon, 01 Mar 2100 00:00:00 +0000",   # 2100 has no leap day
        ]
        older = "\n -- Old <old@example.org>  Sat, 01 Jan 2000 00:00:00 +0000\n"
        with tempfile.TemporaryDirectory() as work:
            for date in dates:
                with self.subTest(date=date):
                    text = f"zolf (1.0.0-1) unstable; urgency=medium\n\n  * A change.\n\n -- A <a@example.org>  {date}\n"
                    Path(work, "changelog").write_text(text + older)
                    script = Path(work, "time.cmake")
                    script.write_text(f'include("{CHANGELOG_TIME}")\n'
                                      f'zolf_changelog_time("{work}/changelog" seconds)\n'
                                      'message("${seconds}")\n')
                    got = run([cmake, "-P", str(script)])
                    self.assertEqual(got.returncode, 0, got.stderr)
                    self.assertEqual(got.stderr.decode().strip(), str(changelog_time(text)))


class SourceTarball(unittest.TestCase):
    """A source tree without git history, as a tarball unpacks: the package is
    the same bytes every time, without SOURCE_DATE_EPOCH, its time stamps the
    time of the change log's newest entry."""

    def test_two_packages_a_second_apart_are_the_same_bytes(self):
        tree = build_tree()
        cmake, cpack = cmake_tool(tree, "cmake"), cmake_tool(tree, "cpack")
        env = {k: v for k, v in without_source_date().items() if not k.startswith("ZOLF_")}
        with tempfile.TemporaryDirectory() as work:
            source, build = Path(work, "zolf-1.0.0"), Path(work, "build")
            source.mkdir()
            for name in PROGRAM_SOURCES:
                if (SOURCE_DIR / name).is_dir():
                    shutil.copytree(SOURCE_DIR / name, source / name)
                else:
                    shutil.copy2(SOURCE_DIR / name, source / name)
            # The program alone, unoptimised: the time stamps are what counts.
            configure = [cmake, "-S", str(source), "-B", str(build), "-DBUILD_TESTING=OFF",
                         "-DCMAKE_BUILD_TYPE=Debug"]
            for name, option in (("CMAKE_GENERATOR", "-G"), ("CMAKE_MAKE_PROGRAM", "-DCMAKE_MAKE_PROGRAM="),
                                 ("CMAKE_CXX_COMPILER", "-DCMAKE_CXX_COMPILER=")):
                if value := cache_value(tree, name):
                    configure += [option, value] if option == "-G" else [option + value]
            for step in (configure, [cmake, "--build", str(build)]):
                done = subprocess.run(step, capture_output=True, env=env, timeout=BUILD_TIMEOUT)
                self.assertEqual(done.returncode, 0, done.stdout.decode()[-4000:] + done.stderr.decode())
            packages = []
            for name in ("first", "second"):
                if packages:
                    # The second one in a later second of the clock than the first.
                    deadline = time.monotonic() + TIMEOUT
                    while int(time.time()) <= made_at and time.monotonic() < deadline:
                        time.sleep(0.05)
                made = run([cpack, "-G", "DEB", "--config", str(build / "CPackConfig.cmake"),
                            "-B", str(Path(work, name))], env=env)
                self.assertEqual(made.returncode, 0, made.stdout.decode() + made.stderr.decode())
                made_at = int(time.time())
                packages.append(next(Path(work, name).glob("*.deb")).read_bytes())
            self.assertEqual(set(deb_time_stamps(packages[0])), {changelog_time(CHANGELOG.read_text())})
            self.assertEqual(packages[0], packages[1])


if __name__ == "__main__":
    unittest.main()
