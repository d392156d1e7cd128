"""What is shipped: the Debian package that CPack makes from the build tree,
`cmake --install` into a DESTDIR, the release tarball, and the Debian package
once installed (/usr/bin/zolf as $ZOLF_BIN, as debian/tests runs it). Each
must hold the program and its manual page, the page must render without a
warning, the installed program must convert a file, and every place that
names the version must name the project's.

The build tree is the directory of $ZOLF_BIN (the program is linked at the top
of the build tree); cpack and cmake are the ones that configured it. The
checks of an installed package run where $ZOLF_BIN belongs to the installed
package zolf.
"""

import email.utils
import gzip
import io
import os
import re
import shlex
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
CHANGELOG = SOURCE_DIR / "debian" / "changelog"
CONTROL = SOURCE_DIR / "debian" / "control"
NEWS = SOURCE_DIR / "NEWS"
CHANGELOG_TIME = SOURCE_DIR / "packaging" / "changelog_time.cmake"
# What a source tarball holds that the build of the program and its package
# reads (the tests, benchmarks and fuzz targets aside).
PROGRAM_SOURCES = ("CMakeLists.txt", "LICENSE", "README.md", "NEWS", "cmake", "src", "packaging", "doc",
                   "debian")
# Left out of the release tarball (.gitattributes): what only the project's
# CI and git need.
NOT_RELEASED = (".ci", ".gitignore", ".gitattributes")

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


# The sections of a manual page that man-pages(7) names, in the order it
# gives them; DIAGNOSTICS, the program's error reports, stands where ERRORS
# stands for a function. A page's own sections may come between them.
MAN_PAGES_ORDER = ["NAME", "LIBRARY", "SYNOPSIS", "CONFIGURATION", "DESCRIPTION", "OPTIONS",
                   "EXIT STATUS", "RETURN VALUE", "ERRORS", "DIAGNOSTICS", "ENVIRONMENT", "FILES",
                   "ATTRIBUTES", "VERSIONS", "STANDARDS", "HISTORY", "NOTES", "CAVEATS", "BUGS",
                   "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"]
# The ones this page must have.
MAN_PAGE_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "DIAGNOSTICS",
                     "ENVIRONMENT", "FILES", "BUGS", "EXAMPLES", "AUTHORS", "SEE ALSO"]
# Addresses that stand for none.
PLACEHOLDER_ADDRESS = re.compile(r"\bexample\.(org|com|net)\b|@example\b")


def source_version():
    """The project's version, where it is kept: project(zolf VERSION ...) of
    CMakeLists.txt."""
    match = re.search(r"^project\(zolf VERSION ([0-9.]+)[ )]", (SOURCE_DIR / "CMakeLists.txt").read_text(), re.M)
    assert match, "CMakeLists.txt has no project(zolf VERSION ...)"
    return match.group(1)


def debian_version():
    """The version of the newest entry of debian/changelog, and its upstream
    part (before the last hyphen)."""
    match = re.match(r"zolf \(([^)]+)\) ", CHANGELOG.read_text())
    assert match, "debian/changelog does not start with an entry of zolf"
    return match.group(1), match.group(1).rsplit("-", 1)[0]


def news_version():
    """The version of the newest entry of NEWS."""
    match = re.search(r"^zolf (\S+) ", NEWS.read_text(), re.M)
    assert match, "NEWS has no entry"
    return match.group(1)


def control_field(name, stanza=1):
    """A field of debian/control (stanza 0 the source, 1 the binary package)
    with its continuation lines, as dpkg gives it."""
    text = re.split(r"\n[ \t]*\n", CONTROL.read_text())[stanza]
    match = re.search(rf"^{name}:[ ]*(.*(?:\n[ \t].*)*)", text, re.M)
    return match.group(1) if match else None


def manual_page_header(text):
    """The fields of the .TH line of a manual page."""
    for line in text.splitlines():
        if line.startswith(".TH "):
            return shlex.split(line[4:])
    raise AssertionError("the manual page has no .TH line")


def installed_manual_page(version):
    """The manual page as it is installed: the source with the version in the
    header's fourth field."""
    source = MANUAL_SOURCE.read_text()
    header = next(line for line in source.splitlines() if line.startswith(".TH "))
    fields = shlex.split(header[4:])
    assert fields[3] == "zolf", f"the source page's header names a version: {header}"
    return source.replace(header, header.replace(' "zolf" ', f' "zolf {version}" ', 1), 1).encode()


def dpkg_owner(path):
    """The installed package that holds path, or None."""
    if not shutil.which("dpkg-query"):
        return None
    found = run(["dpkg-query", "--search", str(path)])
    if found.returncode != 0:
        return None
    return found.stdout.decode().split(":", 1)[0]


def toolchain_fortifies(compiler):
    """Whether the compiler and the C library give a program built with
    _FORTIFY_SOURCE the checked calls (glibc 2.36 gives clang none)."""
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


def toolchain_marks_cet(compiler):
    """Whether the toolchain marks a program built with -fcf-protection (the
    linker does only when every object it links carries the mark, the C
    library's start files included)."""
    if not compiler or run(["uname", "-m"]).stdout.strip() != b"x86_64":
        return False
    with tempfile.TemporaryDirectory() as work:
        source = Path(work, "t.cc")
        source.write_text("int main() { return 0; }\n")
        built = run([compiler, "-O2", "-fcf-protection", str(source), "-o", str(Path(work, "t"))])
        if built.returncode != 0:
            return False
        return b"IBT, SHSTK" in run(["readelf", "-n", "-W", str(Path(work, "t"))]).stdout


PAGE = 0x1000
# With stack clash protection, x86-64 code grows the stack by a page at a
# time and touches each page: sub $0x1000,%rsp, then orq $0x0,(%rsp) (GCC)
# or movq $0x0,(%rsp) (clang).
STACK_GROWTH = re.compile(r"^\s*[0-9a-f]+:\s+sub\s+\$0x([0-9a-f]+),%rsp$")
PAGE_PROBE = re.compile(r"^\s*[0-9a-f]+:\s+(orq|movq)\s+\$0x0,\(%rsp\)$")


def stack_growth_by_pages(program):
    """(probed, unprobed): how often the x86-64 code of program grows its
    stack by a page or more in one fixed step with the page touched after it,
    and without."""
    listing = run(["objdump", "-d", "--no-show-raw-insn", str(program)]).stdout.decode().splitlines()
    probed = unprobed = 0
    for number, line in enumerate(listing):
        match = STACK_GROWTH.match(line)
        # (sub $0xffffffffffffff80,%rsp is GCC's short form of add $0x80:
        # an immediate with its top bit set is negative and gives stack back.)
        size = int(match.group(1), 16) if match else 0
        if size < PAGE or size >= 1 << 63:
            continue
        following = listing[number + 1] if number + 1 < len(listing) else ""
        if size == PAGE and PAGE_PROBE.match(following):
            probed += 1
        else:
            unprobed += 1
    return probed, unprobed


class ShippedFilesChecks:
    """Checks shared by the packages and the install: mixed into TestCases."""

    def check_program(self, binary, version):
        self.assertTrue(binary.is_file(), f"{binary} missing")
        mode = binary.stat().st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o755, f"{binary} mode {oct(mode)}")

        code, out, log = run_conversion(binary)
        self.assertEqual(code, 0, f"log: {log!r}")
        self.assertEqual(out, FRAMED)
        self.assertEqual(log, DIALOGUE)

        # An argument that is no option changes nothing.
        self.assertEqual(run_conversion(binary, "extra"), (code, out, log))
        self.assertEqual(run([str(binary), "--version"]).stdout, f"zolf {version}\n".encode())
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

    def check_manual_page(self, page, version):
        self.assertTrue(page.is_file(), f"{page} missing")
        self.assertEqual(stat.S_IMODE(page.stat().st_mode), 0o644)
        raw = page.read_bytes()
        self.assertEqual(raw[:3], b"\x1f\x8b\x08", "not gzip")
        # gzip -n: no file name and no time stamp, so the bytes are reproducible.
        self.assertFalse(raw[3] & 0x08, "gzip header holds a file name")
        self.assertEqual(raw[4:8], b"\0\0\0\0", "gzip header holds a time stamp")
        source = gzip.decompress(raw)
        # The source page with the version in its header.
        if MANUAL_SOURCE.is_file():
            self.assertEqual(source, installed_manual_page(version))
        self.assertEqual(manual_page_header(source.decode())[3], f"zolf {version}")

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
        # The footer names the version.
        self.assertIn(f"zolf {version}", rendered.rstrip().splitlines()[-1])
        flat = " ".join(rendered.split())
        missing = [t for t in OPERATOR_TEXTS if t not in flat]
        self.assertEqual(missing, [], "texts the manual page does not explain")

    def check_hardening(self, program, compiler):
        """The protections of a hardened build, read from the program.
        compiler: the one that built it, or None when not known (the
        fortified calls are then required, as a distribution's GCC gives
        them, and the CET marking is not looked for)."""
        if not shutil.which("readelf") or not shutil.which("objdump"):
            self.fail("readelf or objdump not found: install the Debian package binutils")
        program = str(program)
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
        if compiler is None or toolchain_fortifies(compiler):
            self.assertRegex(symbols, r"__\w+_chk\b(?<!__stack_chk)")
        sections = run(["readelf", "-S", "-W", program]).stdout.decode()
        self.assertNotIn(".comment", sections)
        # CET marking: given by the linker only when every object it links
        # carries it, the C library's start files included. Where the
        # toolchain marks a program built the same way, zolf must be marked.
        if toolchain_marks_cet(compiler):
            notes = run(["readelf", "-n", "-W", program]).stdout.decode()
            self.assertRegex(notes, r"x86 feature: IBT, SHSTK")
        # Stack clash protection: every frame of a page or more is grown a
        # page at a time, each page touched.
        with self.subTest("stack clash protection"):
            if run(["uname", "-m"]).stdout.strip() != b"x86_64":
                self.skipTest("the stack probes are read on x86-64 only")
            probed, unprobed = stack_growth_by_pages(program)
            self.assertEqual(unprobed, 0, "frames of a page or more grown without touching each page")
            if not probed:
                self.skipTest("no frame of a page or more: nothing for the protection to probe")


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
        cls.version = cache_value(tree, "CMAKE_PROJECT_VERSION")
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
        # The Debian source package's: its version, maintainer, section,
        # priority and description.
        self.assertEqual(self.field("Version"), debian_version()[0])
        for name in ("Maintainer", "Section", "Priority"):
            self.assertEqual(self.field(name), control_field(name) or control_field(name, stanza=0))
        self.assertEqual(self.field("Description"), control_field("Description"))
        # Found from the binary by dpkg-shlibdeps, not written by hand.
        self.assertRegex(self.field("Depends"), r"(^|, )libc6 \(>= [0-9.]+\)")

    def test_contents_are_the_program_its_page_and_documents_owned_by_root(self):
        listing = run(["dpkg-deb", "--contents", str(self.deb)])
        self.assertEqual(listing.returncode, 0, listing.stderr)
        files = {}
        for line in listing.stdout.decode().splitlines():
            perms, owner, _size, _date, _time, name = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not perms.startswith("d"):
                files[name] = perms
        # Not LICENSE: its text is in the copyright file.
        self.assertEqual(files, {"./usr/bin/zolf": "-rwxr-xr-x",
                                 "./usr/share/man/man1/zolf.1.gz": "-rw-r--r--",
                                 "./usr/share/doc/zolf/README.md": "-rw-r--r--",
                                 "./usr/share/doc/zolf/NEWS": "-rw-r--r--",
                                 "./usr/share/doc/zolf/copyright": "-rw-r--r--",
                                 "./usr/share/doc/zolf/changelog.Debian.gz": "-rw-r--r--",
                                 "./usr/share/bash-completion/completions/zolf": "-rw-r--r--"})

    def test_licence_and_change_log(self):
        doc = self.root / "usr/share/doc/zolf"
        copyright_file = (doc / "copyright").read_text()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("License: Expat", copyright_file)
        self.assertEqual(copyright_file, (SOURCE_DIR / "debian/copyright").read_text())
        raw = (doc / "changelog.Debian.gz").read_bytes()
        self.assertEqual(raw[4:8], b"\0\0\0\0", "gzip header holds a time stamp")
        self.assertEqual(gzip.decompress(raw), CHANGELOG.read_bytes())
        self.assertEqual((doc / "NEWS").read_bytes(), NEWS.read_bytes())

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
        # test's own, removed with it. Every tag shown, experimental ones too.
        with tempfile.TemporaryDirectory() as scratch:
            checked = run(["lintian", "-I", "-E", "--pedantic", str(self.deb)],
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
        self.check_hardening(self.root / "usr/bin/zolf", cache_value(tree, "CMAKE_CXX_COMPILER"))

    def test_program_is_stripped(self):
        if not shutil.which("readelf"):
            self.skipTest("readelf not found")
        sections = run(["readelf", "-S", "-W", str(self.root / "usr/bin/zolf")])
        self.assertEqual(sections.returncode, 0, sections.stderr)
        self.assertNotIn(b".symtab", sections.stdout)
        self.assertNotIn(b".debug_info", sections.stdout)

    def test_manual_page(self):
        self.check_manual_page(self.root / "usr/share/man/man1/zolf.1.gz", self.version)

    def test_installed_program_converts_a_file(self):
        self.check_program(self.root / "usr/bin/zolf", self.version)

    def test_bash_completion(self):
        self.check_completion(self.root / "usr/share/bash-completion/completions/zolf")


class CMakeInstall(ShippedFilesChecks, unittest.TestCase):
    def test_install_into_destdir_holds_the_program_its_page_and_documents(self):
        tree = build_tree()
        cmake = cmake_tool(tree, "cmake")
        version = cache_value(tree, "CMAKE_PROJECT_VERSION")
        configured = cache_value(tree, "CMAKE_INSTALL_PREFIX")
        # The directories GNUInstallDirs gives, as the tree was configured.
        directories = {name: cache_value(tree, f"CMAKE_INSTALL_{name}") or default
                       for name, default in (("BINDIR", "bin"), ("MANDIR", "share/man"),
                                             ("DOCDIR", "share/doc/zolf"))}
        # None: the prefix the tree was configured with.
        for prefix in (None, "/usr", "/opt/zolf"):
            with self.subTest(prefix=prefix), tempfile.TemporaryDirectory() as destdir:
                cmd = [cmake, "--install", str(tree)]
                if prefix:
                    cmd += ["--prefix", prefix]
                done = run(cmd, env=dict(os.environ, DESTDIR=destdir))
                self.assertEqual(done.returncode, 0, done.stderr)
                root = Path(destdir + (prefix or configured))
                installed = sorted(str(p.relative_to(root)) for p in Path(destdir).rglob("*")
                                   if not p.is_dir())
                # Nothing of the Debian package's own: no copyright file in
                # Debian's form, no Debian change log, no lintian overrides.
                self.assertEqual(installed, sorted([f"{directories['BINDIR']}/zolf",
                                                    f"{directories['MANDIR']}/man1/zolf.1.gz",
                                                    f"{directories['DOCDIR']}/README.md",
                                                    f"{directories['DOCDIR']}/NEWS",
                                                    f"{directories['DOCDIR']}/LICENSE",
                                                    "share/bash-completion/completions/zolf"]))
                docs = root / directories["DOCDIR"]
                for name in ("README.md", "NEWS", "LICENSE"):
                    self.assertEqual((docs / name).read_bytes(), (SOURCE_DIR / name).read_bytes(), name)
                self.check_manual_page(root / directories["MANDIR"] / "man1/zolf.1.gz", version)
                self.check_completion(root / "share/bash-completion/completions/zolf")
                self.check_program(root / directories["BINDIR"] / "zolf", version)


class InstalledPackage(ShippedFilesChecks, unittest.TestCase):
    """The Debian package as installed, where $ZOLF_BIN is its program (the
    autopkgtest of debian/tests runs the tests so, with /usr/bin/zolf)."""

    @classmethod
    def setUpClass(cls):
        zolf_bin = os.environ.get("ZOLF_BIN")
        if not zolf_bin:
            raise unittest.SkipTest("ZOLF_BIN is not set")
        cls.program = Path(zolf_bin).resolve()
        if dpkg_owner(cls.program) != "zolf":
            raise unittest.SkipTest(f"{cls.program} is not the program of an installed package zolf")

    def installed_files(self):
        listed = run(["dpkg-query", "--listfiles", "zolf"])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        return {name for name in listed.stdout.decode().splitlines() if name and Path(name).is_file()}

    def test_files(self):
        files = self.installed_files()
        for name in ("/usr/bin/zolf", "/usr/share/man/man1/zolf.1.gz", "/usr/share/doc/zolf/copyright",
                     "/usr/share/doc/zolf/changelog.Debian.gz"):
            self.assertIn(name, files)
        # The documents compressed or not, as the package's builder chose;
        # LICENSE not among them (the copyright file carries it).
        for name in ("README.md", "NEWS"):
            self.assertTrue(files & {f"/usr/share/doc/zolf/{name}", f"/usr/share/doc/zolf/{name}.gz"}, files)
        self.assertEqual(sorted(name for name in files
                                if not name.startswith(("/usr/bin/", "/usr/share/man/", "/usr/share/doc/zolf/",
                                                        "/usr/share/bash-completion/completions/zolf"))
                                or "LICENSE" in name), [])

    def test_versions_agree(self):
        version = run(["dpkg-query", "--showformat=${Version}", "--show", "zolf"]).stdout.decode()
        self.assertEqual(version.rsplit("-", 1)[0], source_version())
        self.assertEqual(version, debian_version()[0])

    def test_program_converts_a_file(self):
        self.check_program(self.program, source_version())

    def test_bash_completion(self):
        self.check_completion(Path("/usr/share/bash-completion/completions/zolf"))

    def test_manual_page(self):
        self.check_manual_page(Path("/usr/share/man/man1/zolf.1.gz"), source_version())

    def test_program_is_hardened(self):
        # Built as the distribution builds (dpkg-buildflags), with the
        # distribution's compiler.
        self.check_hardening(self.program, None)


class Versions(unittest.TestCase):
    """The version is kept once, in project(zolf VERSION ...); the program,
    the manual page, the packages, NEWS and the tarball take it from there,
    and the Debian change log names it."""

    def test_every_place_names_the_project_version(self):
        version = source_version()
        self.assertEqual(news_version(), version)
        full, upstream = debian_version()
        self.assertEqual(upstream, version)
        tree = build_tree()
        self.assertEqual(cache_value(tree, "CMAKE_PROJECT_VERSION"), version)
        self.assertEqual(run([os.environ["ZOLF_BIN"], "--version"]).stdout, f"zolf {version}\n".encode())
        page = gzip.decompress((tree / "man/zolf.1.gz").read_bytes()).decode()
        self.assertEqual(manual_page_header(page)[3], f"zolf {version}")
        # (DebianPackage checks the package's version, Release the
        # tarball's, InstalledPackage the installed package's.)

    def test_no_version_is_written_twice_by_hand(self):
        # The documents name none, the source manual page neither: the
        # installed copy of the page gets it at build time.
        version = re.escape(source_version())
        for name in ("README.md", "docs/install.md", "doc/zolf.1"):
            with self.subTest(name=name):
                lines = [line for line in (SOURCE_DIR / name).read_text().splitlines()
                         if re.search(rf"(?<![0-9.]){version}(?![0-9])", line)]
                self.assertEqual(lines, [])

    def test_upstream_revision_is_below_a_debian_upload(self):
        # A real upload of the same version (revision 1) supersedes the
        # upstream package, and never meets one of the same version.
        if not shutil.which("dpkg"):
            self.skipTest("dpkg is not installed")
        full, upstream = debian_version()
        self.assertEqual(run(["dpkg", "--compare-versions", full, "lt", f"{upstream}-1"]).returncode, 0,
                         f"{full} is not below {upstream}-1")


class ManualPageSections(unittest.TestCase):
    def headings(self):
        return [line[4:].strip().strip('"') for line in MANUAL_SOURCE.read_text().splitlines()
                if line.startswith(".SH ")]

    def test_sections_in_the_conventional_order(self):
        headings = self.headings()
        for name in MAN_PAGE_SECTIONS:
            self.assertIn(name, headings)
        standard = [name for name in headings if name in MAN_PAGES_ORDER]
        self.assertEqual(standard, sorted(standard, key=MAN_PAGES_ORDER.index))
        # The page's own sections (THE DIALOGUE, KEYS, ...) stand between
        # OPTIONS and EXIT STATUS, where they explain what the options do not.
        own = [index for index, name in enumerate(headings) if name not in MAN_PAGES_ORDER]
        self.assertTrue(own, headings)
        self.assertEqual(own, list(range(headings.index("OPTIONS") + 1, headings.index("EXIT STATUS"))))

    def test_no_placeholder_address(self):
        # The project has no contact: the documents say so and name none.
        for name in ("README.md", "doc/zolf.1", "debian/control", "debian/copyright", "debian/changelog",
                     "debian/upstream/metadata", "NEWS", "cmake/Package.cmake"):
            with self.subTest(name=name):
                self.assertIsNone(PLACEHOLDER_ADDRESS.search((SOURCE_DIR / name).read_text()))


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


class SourceCopy(ShippedFilesChecks, unittest.TestCase):
    """A source tree without git history, as a tarball unpacks, configured
    with directories of its own: the package is the same bytes every time,
    without SOURCE_DATE_EPOCH, its time stamps the time of the change log's
    newest entry; the install follows the directories given."""

    DIRECTORIES = {"BINDIR": "programs", "MANDIR": "manuals", "DOCDIR": "share/doc/zolf-documents"}

    @classmethod
    def setUpClass(cls):
        tree = build_tree()
        cls.cmake, cls.cpack = cmake_tool(tree, "cmake"), cmake_tool(tree, "cpack")
        cls.version = cache_value(tree, "CMAKE_PROJECT_VERSION")
        cls.env = {k: v for k, v in without_source_date().items() if not k.startswith("ZOLF_")}
        cls.scratch = tempfile.TemporaryDirectory()
        work = Path(cls.scratch.name)
        source, cls.build = work / "zolf-source", work / "build"
        source.mkdir()
        for name in PROGRAM_SOURCES:
            if (SOURCE_DIR / name).is_dir():
                shutil.copytree(SOURCE_DIR / name, source / name)
            else:
                shutil.copy2(SOURCE_DIR / name, source / name)
        # The program alone, unoptimised: the time stamps and the places are
        # what counts.
        configure = [cls.cmake, "-S", str(source), "-B", str(cls.build), "-DBUILD_TESTING=OFF",
                     "-DCMAKE_BUILD_TYPE=Debug"]
        configure += [f"-DCMAKE_INSTALL_{name}={value}" for name, value in cls.DIRECTORIES.items()]
        for name, option in (("CMAKE_GENERATOR", "-G"), ("CMAKE_MAKE_PROGRAM", "-DCMAKE_MAKE_PROGRAM="),
                             ("CMAKE_CXX_COMPILER", "-DCMAKE_CXX_COMPILER=")):
            if value := cache_value(tree, name):
                configure += [option, value] if option == "-G" else [option + value]
        for step in (configure, [cls.cmake, "--build", str(cls.build)]):
            done = subprocess.run(step, capture_output=True, env=cls.env, timeout=BUILD_TIMEOUT)
            if done.returncode != 0:
                cls.scratch.cleanup()
                raise AssertionError(done.stdout.decode()[-4000:] + done.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_two_packages_a_second_apart_are_the_same_bytes(self):
        work = Path(self.scratch.name)
        packages = []
        for name in ("first", "second"):
            if packages:
                # The second one in a later second of the clock than the first.
                deadline = time.monotonic() + TIMEOUT
                while int(time.time()) <= made_at and time.monotonic() < deadline:
                    time.sleep(0.05)
            made = run([self.cpack, "-G", "DEB", "--config", str(self.build / "CPackConfig.cmake"),
                        "-B", str(work / name)], env=self.env)
            self.assertEqual(made.returncode, 0, made.stdout.decode() + made.stderr.decode())
            made_at = int(time.time())
            packages.append(next((work / name).glob("*.deb")).read_bytes())
        self.assertEqual(set(deb_time_stamps(packages[0])), {changelog_time(CHANGELOG.read_text())})
        self.assertEqual(packages[0], packages[1])

    def test_install_follows_the_directories_given(self):
        for prefix in ("/usr", "/opt/zolf"):
            with self.subTest(prefix=prefix), tempfile.TemporaryDirectory() as destdir:
                done = run([self.cmake, "--install", str(self.build), "--prefix", prefix],
                           env=dict(self.env, DESTDIR=destdir))
                self.assertEqual(done.returncode, 0, done.stderr)
                root = Path(destdir + prefix)
                installed = sorted(str(p.relative_to(root)) for p in Path(destdir).rglob("*") if not p.is_dir())
                self.assertEqual(installed, sorted(["programs/zolf", "manuals/man1/zolf.1.gz",
                                                    "share/doc/zolf-documents/README.md",
                                                    "share/doc/zolf-documents/NEWS",
                                                    "share/doc/zolf-documents/LICENSE",
                                                    "share/bash-completion/completions/zolf"]))
                self.check_manual_page(root / "manuals/man1/zolf.1.gz", self.version)
                self.check_program(root / "programs/zolf", self.version)


class Release(unittest.TestCase):
    """The release command, run on a commit of this tree's files: a tarball
    zolf-VERSION.tar.gz whose every entry is under zolf-VERSION/, without
    what only CI and git need, its checksum beside it, the same bytes each
    time; a tree with changes that are not committed is refused."""

    @classmethod
    def setUpClass(cls):
        tree = build_tree()
        git = shutil.which("git")
        if not git:
            raise unittest.SkipTest("git is not installed: a release is made from a git work tree")
        top = run([git, "-C", str(SOURCE_DIR), "rev-parse", "--show-toplevel"])
        if top.returncode != 0 or Path(top.stdout.decode().strip()).resolve() != SOURCE_DIR:
            raise unittest.SkipTest(f"{SOURCE_DIR} is no git work tree of its own (a tarball): "
                                    "a release is made from one")
        listed = run([git, "-C", str(SOURCE_DIR), "ls-files", "-z", "--cached", "--others", "--exclude-standard"])
        if listed.returncode != 0:
            raise AssertionError(listed.stderr.decode())
        cls.cmake = cmake_tool(tree, "cmake")
        cls.version = source_version()
        cls.scratch = tempfile.TemporaryDirectory()
        work = Path(cls.scratch.name)
        cls.repo, cls.build = work / "repo", work / "build"
        # What a commit of this tree would hold, committed in a repository of
        # the test's own.
        cls.files = sorted(name for name in listed.stdout.decode().split("\0")
                           if name and (SOURCE_DIR / name).is_file())
        for name in cls.files:
            (cls.repo / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(SOURCE_DIR / name, cls.repo / name)
        cls.git_env = dict(os.environ, GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@zolf.local",
                           GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@zolf.local",
                           GIT_AUTHOR_DATE="2026-12-25T12:00:00Z", GIT_COMMITTER_DATE="2026-12-25T12:00:00Z",
                           GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
        configure = [cls.cmake, "-S", str(cls.repo), "-B", str(cls.build), "-DBUILD_TESTING=OFF"]
        if generator := cache_value(tree, "CMAKE_GENERATOR"):
            configure += ["-G", generator]
        if compiler := cache_value(tree, "CMAKE_CXX_COMPILER"):
            configure += [f"-DCMAKE_CXX_COMPILER={compiler}"]
        for step in ([git, "init", "-q", str(cls.repo)], [git, "-C", str(cls.repo), "add", "-A"],
                     [git, "-C", str(cls.repo), "commit", "-q", "-m", "release"]):
            done = run(step, env=cls.git_env)
            if done.returncode != 0:
                cls.scratch.cleanup()
                raise AssertionError(f"{step}: {done.stderr.decode()}")
        # Configured once the commit is made: the build tree is outside it.
        done = subprocess.run(configure, capture_output=True, timeout=BUILD_TIMEOUT)
        if done.returncode != 0:
            cls.scratch.cleanup()
            raise AssertionError(done.stdout.decode()[-4000:] + done.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def release(self):
        """Runs the release target: (the command's result, the tarball)."""
        tarball = self.build / f"zolf-{self.version}.tar.gz"
        for made in (tarball, Path(f"{tarball}.sha256")):
            made.unlink(missing_ok=True)
        done = subprocess.run([self.cmake, "--build", str(self.build), "--target", "release"],
                              capture_output=True, timeout=BUILD_TIMEOUT, env=self.git_env)
        return done, tarball

    def test_tarball_and_checksum(self):
        done, tarball = self.release()
        self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
        prefix = f"zolf-{self.version}/"
        with tarfile.open(tarball, mode="r:gz") as archive:
            members = archive.getmembers()
            self.assertEqual([m.name for m in members if not (m.name + "/").startswith(prefix)], [])
            files = sorted(m.name[len(prefix):] for m in members if m.isfile())
            project = archive.extractfile(prefix + "CMakeLists.txt").read().decode()
        self.assertIn(f"project(zolf VERSION {self.version} ", project)
        expected = [name for name in self.files if name.split("/", 1)[0] not in NOT_RELEASED]
        self.assertEqual(files, expected)
        self.assertTrue({"debian/control", "NEWS", "README.md", "LICENSE"} <= set(files))
        # The checksum, in the form sha256sum -c reads, beside the tarball.
        checksum = Path(f"{tarball}.sha256").read_text()
        self.assertRegex(checksum, rf"^[0-9a-f]{{64}}  {re.escape(tarball.name)}\n$")
        if shutil.which("sha256sum"):
            checked = run(["sha256sum", "--check", "--strict", f"{tarball.name}.sha256"], cwd=self.build)
            self.assertEqual(checked.returncode, 0, checked.stdout.decode() + checked.stderr.decode())
        # The same commit, the same bytes.
        first = tarball.read_bytes()
        again, tarball = self.release()
        self.assertEqual(again.returncode, 0, again.stderr.decode())
        self.assertEqual(tarball.read_bytes(), first)

    def test_a_tree_with_changes_not_committed_is_refused(self):
        for change in ("untracked.txt", "NEWS"):
            with self.subTest(change=change):
                path = self.repo / change
                before = path.read_bytes() if path.exists() else None
                path.write_bytes((before or b"") + b"a change\n")
                try:
                    done, tarball = self.release()
                finally:
                    if before is None:
                        path.unlink()
                    else:
                        path.write_bytes(before)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(b"not clean", done.stdout + done.stderr)
                self.assertFalse(tarball.exists())


if __name__ == "__main__":
    unittest.main()
