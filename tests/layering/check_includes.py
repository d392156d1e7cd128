#!/usr/bin/env python3
"""Checks every #include of src/ against the layering of its folders.

The layering is stated once, here, in LAYERING: each folder of src/ (and
main.cpp), the folders it may include besides its own, and whether it uses the
operating system. The check reads the folders of src/ as they are on disk and
reads no document: a folder that LAYERING does not know fails, and so does a
rule for a folder that src/ lacks. A file includes its own folder freely. A test
(*_test.cc) may include what its folder may, the doubles of testing/ and the
POSIX folders (it may build the host as main.cpp does), but posix/dos/ and
posix/terminal/ never include each other, not even in a test; nothing else may
include testing/.
Only the POSIX folders (and the tests) include headers of the operating system.
Every other file includes only headers of the C++ standard library, and no
header outside the POSIX folders (the contracts of ports/ first) reaches a
header of the operating system through the headers it includes, however deep.

Usage: check_includes.py SRC_DIR
Prints one line per wrong include and exits 1 when there is any.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
MAIN = 'main.cpp'
TESTING = 'testing'
SOURCES = ('.h', '.cc', '.cpp')

# The layering, lowest first: each folder of src/ (main.cpp stands for the
# files at the top of src/), the folders it may include besides its own
# headers, and whether it uses the operating system (True: the POSIX folders).
# ports/ holds the host's contracts and shared/ the types every subsystem
# speaks; both include nothing else. The POSIX host fulfils the contracts:
# posix/ and its two sides, which never include each other. Above the
# contracts the program's folders, which reach the host through ports/ only,
# and at the top the wiring and main.cpp, the one file that builds the host.
# testing/ holds the doubles, which only tests include.
PROGRAM = ['shared', 'ports']
LAYERING = {
    'ports': ([], False),
    'shared': ([], False),
    'posix': (['ports'], True),
    'posix/dos': (['ports', 'posix'], True),
    'posix/terminal': (['ports', 'posix'], True),
    'files': (PROGRAM, False),
    'console': (PROGRAM + ['files'], False),
    'runtime': (PROGRAM + ['files', 'console'], False),
    'program': (PROGRAM + ['files', 'console', 'runtime'], False),
    'wiring': (PROGRAM + ['files', 'console', 'runtime', 'program'], False),
    MAIN: (PROGRAM + ['posix', 'posix/dos', 'posix/terminal', 'files', 'console', 'runtime', 'program',
                      'wiring'], False),
    TESTING: (PROGRAM + ['files', 'console', 'runtime', 'program'], False),
    'testing/posix': (PROGRAM + ['files', 'console', 'runtime', 'program', TESTING], True),
}
# The two sides of the POSIX host: neither includes the other, in a test either.
APART = {'posix/dos': 'posix/terminal', 'posix/terminal': 'posix/dos'}


def of_the_system(header):
    """Whether <header> is of the operating system, not of the C++ library:
    the C++ library's headers have no '.' and no '/' in their names; its
    <csignal> counts as the system's, as signals are."""
    return '.' in header or '/' in header or header == 'csignal'


def shown(folder):
    return folder if folder == MAIN else folder + '/'


def may_include(folder):
    return set(LAYERING[folder][0])


def uses_the_system(folder):
    return LAYERING.get(folder, ([], False))[1]


def includes_of(path):
    """The (line number, kind, header) of each #include of a file."""
    found = []
    for number, line in enumerate(path.read_text(encoding='utf-8', errors='replace').splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            found.append((number, *match.groups()))
    return found


def system_headers_reached(src, start):
    """Each header of the operating system that a header reaches, with the
    chain of headers of src/ that leads there and the line of the last."""
    reached, seen, todo = [], {start}, [(start, [start])]
    while todo:
        header, chain = todo.pop(0)
        path = src / header
        if not path.is_file():
            continue
        for number, kind, included in includes_of(path):
            if kind == '<':
                if of_the_system(included):
                    reached.append((included, chain, number))
            elif included not in seen:
                seen.add(included)
                todo.append((included, chain + [included]))
    return reached


def folder_of(relative):
    """The folder of a file of src/, or main.cpp for a file at its top."""
    parent = relative.parent.as_posix()
    return MAIN if parent == '.' else parent


def folder_faults(src):
    """A folder of src/ that the layering does not know, and a rule for a
    folder that src/ lacks."""
    faults = []
    on_disk = {p.relative_to(src).as_posix() for p in src.rglob('*') if p.is_dir()}
    ruled = set(LAYERING) - {MAIN}
    for folder in sorted(on_disk - ruled):
        faults.append(f'{folder}/: a folder of src/ without a rule of the layering; give it one in LAYERING '
                      f'of tests/layering/check_includes.py (the folders it may include, whether it uses '
                      f'the operating system)')
    for folder in sorted(ruled - on_disk):
        faults.append(f'{folder}/: a rule of the layering for a folder that src/ lacks')
    return faults


def check(src_dir):
    src = pathlib.Path(src_dir)
    if not src.is_dir():
        raise SystemExit(f'{src_dir}: no such folder')
    faults = folder_faults(src)
    known = {p.relative_to(src).as_posix() for p in src.rglob('*') if p.is_file()}
    posix_folders = {folder for folder in LAYERING if uses_the_system(folder)}
    for header in sorted(h for h in known
                         if h.endswith('.h') and not uses_the_system(folder_of(pathlib.PurePosixPath(h)))):
        for reached, chain, number in system_headers_reached(src, header):
            if len(chain) > 1:
                faults.append(f'{header}: a header outside the POSIX folders reaches <{reached}> of the operating '
                              f'system ({" -> ".join(chain)}:{number})')
    for path in sorted(p for p in src.rglob('*') if p.suffix in SOURCES and p.is_file()):
        relative = path.relative_to(src)
        folder = folder_of(relative)
        if folder not in LAYERING:
            continue  # named once, by folder_faults
        is_test = path.name.endswith('_test.cc')
        allowed = may_include(folder) | {folder}
        if is_test:
            allowed |= ({TESTING} | posix_folders) - {APART.get(folder)}
        system_allowed = uses_the_system(folder) or is_test
        for number, kind, header in includes_of(path):
            where = f'{relative}:{number}'
            if kind == '<':
                if not system_allowed and of_the_system(header):
                    faults.append(f'{where}: <{header}> is of the operating system; only the POSIX folders use it')
                continue
            if header not in known:
                faults.append(f'{where}: "{header}" is no header of src/')
                continue
            target = folder_of(pathlib.PurePosixPath(header))
            if target != folder and target not in allowed:
                faults.append(f'{where}: {shown(folder)} may not include {shown(target)} ("{header}")')
    return faults


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} wrong include(s) or folder(s); the layering is LAYERING in {pathlib.Path(__file__).name}')
        return 1
    print('every include keeps to the layering')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
