#!/usr/bin/env python3
"""Checks every #include of src/ against the layering of docs/architecture.md.

The page's "Layering" section holds the table this reads: each folder of
src/ (and main.cpp) and the folders it may include. Its section "The folders"
holds the tree of src/, which must show every folder there is and no other.
A file includes its own folder freely. A test (*_test.cc) may include what its
folder may, the doubles of testing/ and the POSIX folders (it may build the
host as main.cpp does); nothing else may include testing/.
Which files use the operating system is a rule of folders too: only a folder
named posix, or one inside it (posix/, posix/dos/, testing/posix/), and the
tests include its headers. Every other file includes only headers of the C++
standard library, and no header outside the POSIX folders (the contracts of
ports/ first) reaches a header of the operating system through the headers it
includes, however deep.

Usage: check_includes.py SRC_DIR ARCHITECTURE_MD
Prints one line per wrong include and exits 1 when there is any.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
BACKTICKED = re.compile(r'`([^`]+)`')
MAIN = 'main.cpp'
TESTING = 'testing'
# The name of the folders that use the operating system.
POSIX = 'posix'


def section(text, heading):
    """The lines of a '## heading' section."""
    lines = text.splitlines()
    try:
        start = lines.index('## ' + heading) + 1
    except ValueError:
        raise SystemExit(f'architecture page: no section "## {heading}"')
    end = next((i for i in range(start, len(lines)) if lines[i].startswith('## ')), len(lines))
    return lines[start:end]


def room_name(text):
    """A folder of the table ('runtime/'), or main.cpp."""
    return text.strip().rstrip('/')


def shown(room):
    return room if room == MAIN else room + '/'


def read_rules(doc_path):
    text = pathlib.Path(doc_path).read_text(encoding='utf-8')
    lines = section(text, 'Layering')
    may = {}
    for line in lines:
        cells = [c.strip() for c in line.strip().strip('|').split('|')] if line.startswith('|') else []
        if len(cells) >= 2 and cells[0].startswith('`'):
            room = room_name(BACKTICKED.findall(cells[0])[0])
            may[room] = {room_name(r) for r in BACKTICKED.findall(cells[1])}
    tree = read_tree(section(text, 'The folders'))
    if not may:
        raise SystemExit('architecture page: the Layering section lacks its table')
    if not tree:
        raise SystemExit('architecture page: the section "The folders" lacks the tree of src/')
    return may, tree


def read_tree(lines):
    """The folders of the fenced tree that starts with 'src/'."""
    folders, inside, stack = set(), False, []
    for line in lines:
        if line.strip().startswith('```'):
            if inside:
                break
            continue
        if line.strip() == 'src/':
            inside = True
            continue
        if not inside or not line.strip():
            continue
        depth = (len(line) - len(line.lstrip(' '))) // 2
        name = line.split()[0]
        if not name.endswith('/'):
            continue
        del stack[depth - 1:]
        stack.append(name.rstrip('/'))
        folders.add('/'.join(stack))
    return folders


def of_the_system(header):
    """Whether <header> is of the operating system, not of the C++ library."""
    return '.' in header or '/' in header or header == 'csignal'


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


def room_of(relative):
    """The room of a file of src/: its folder, or main.cpp."""
    parent = relative.parent.as_posix()
    return MAIN if parent == '.' else parent


def uses_the_system(room):
    """Whether a folder is one of the POSIX folders, which use the system."""
    return POSIX in room.split('/')


def check(src_dir, doc_path):
    src = pathlib.Path(src_dir)
    may, tree = read_rules(doc_path)
    faults = []
    folders = {p.relative_to(src).as_posix() for p in src.rglob('*') if p.is_dir()}
    for folder in sorted(folders - tree):
        faults.append(f'{folder}/: a folder of src/ that the tree of the architecture page does not show')
    for folder in sorted(tree - folders):
        faults.append(f'{folder}/: shown in the tree of the architecture page but not in src/')
    known = {p.relative_to(src).as_posix() for p in src.rglob('*') if p.is_file()}
    posix_rooms = {room for room in may if uses_the_system(room)}
    for header in sorted(h for h in known if h.endswith('.h') and not uses_the_system(room_of(pathlib.PurePosixPath(h)))):
        for reached, chain, number in system_headers_reached(src, header):
            if len(chain) > 1:
                faults.append(f'{header}: a header outside the POSIX folders reaches <{reached}> of the operating '
                              f'system ({" -> ".join(chain)}:{number})')
    for path in sorted(p for p in src.rglob('*') if p.suffix in ('.h', '.cc', '.cpp')):
        relative = path.relative_to(src)
        room = room_of(relative)
        is_test = path.name.endswith('_test.cc')
        if room not in may:
            faults.append(f'{relative}: {shown(room)} is not in the layering table')
            continue
        allowed = may[room] | {room} | ({TESTING} | posix_rooms if is_test else set())
        system_allowed = uses_the_system(room) or is_test
        for number, kind, header in includes_of(path):
            where = f'{relative}:{number}'
            if kind == '<':
                if not system_allowed and of_the_system(header):
                    faults.append(f'{where}: <{header}> is of the operating system; only the POSIX folders use it')
                continue
            if header not in known:
                faults.append(f'{where}: "{header}" is no header of src/')
                continue
            target = room_of(pathlib.PurePosixPath(header))
            if target == room:
                continue
            if target not in allowed:
                faults.append(f'{where}: {shown(room)} may not include {shown(target)} ("{header}")')
    return faults


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    faults = check(argv[1], argv[2])
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} wrong include(s); the rules are in the Layering section of {argv[2]}')
        return 1
    print('every include keeps to the layering')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
