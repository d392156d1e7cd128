#!/usr/bin/env python3
"""Checks every #include of src/ against the layering of docs/architecture.md.

The page's "Layering" section holds the rules this reads:
  - the table of folders: each folder of src/ (and main.cpp) and the folders
    it may include;
  - the shared headers, which every folder above host/ may include;
  - host's interfaces, the only headers of host/ that the folders above it
    include (main.cpp, which builds the host, and the tests may use more).
Its section "The folders" holds the tree of src/, which must show every
folder there is and no other. A row of the table may also name one module,
as `runtime/startup.*`: its header, its source and its test are then a room
of their own, apart from the rest of their folder. A file includes its own
room freely. A test (*_test.cc) may include what its
room may, and the doubles of testing/; nothing else may include testing/.
Outside host/, the program includes only headers of the C++ standard library:
nothing of the operating system.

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
    """A folder ('runtime/') or a module ('runtime/startup.*') of the table."""
    return text.strip().rstrip('/').removesuffix('.*')


def shown(room, modules):
    return room + ('.*' if room in modules else '/')


def read_rules(doc_path):
    text = pathlib.Path(doc_path).read_text(encoding='utf-8')
    lines = section(text, 'Layering')
    may, modules = {}, set()
    for line in lines:
        cells = [c.strip() for c in line.strip().strip('|').split('|')] if line.startswith('|') else []
        if len(cells) >= 2 and cells[0].startswith('`'):
            named = BACKTICKED.findall(cells[0])[0]
            room = room_name(named)
            may[room] = {room_name(r) for r in BACKTICKED.findall(cells[1])}
            if named.endswith('.*'):
                modules.add(room)
    shared, interfaces = set(), set()
    for line in lines:
        if line.startswith('Shared headers'):
            shared = set(BACKTICKED.findall(line.split(':', 1)[1]))
        if line.startswith("Host's interfaces"):
            interfaces = set(BACKTICKED.findall(line.split(':', 1)[1]))
    tree = read_tree(section(text, 'The folders'))
    if not may or not shared or not interfaces:
        raise SystemExit("architecture page: the Layering section lacks its table, shared headers or host's interfaces")
    if not tree:
        raise SystemExit('architecture page: the section "The folders" lacks the tree of src/')
    return may, shared, interfaces, tree, modules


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


def room_of(relative, modules):
    """The room of a file of src/: its module where the table names it, else its folder."""
    parent = relative.parent.as_posix()
    module = (relative.parent / relative.name.split('.')[0].removesuffix('_test')).as_posix()
    if module in modules:
        return module
    return MAIN if parent == '.' else parent


def check(src_dir, doc_path):
    src = pathlib.Path(src_dir)
    may, shared, interfaces, tree, modules = read_rules(doc_path)
    faults = []
    folders = {p.relative_to(src).as_posix() for p in src.rglob('*') if p.is_dir()}
    for folder in sorted(folders - tree):
        faults.append(f'{folder}/: a folder of src/ that the tree of the architecture page does not show')
    for folder in sorted(tree - folders):
        faults.append(f'{folder}/: shown in the tree of the architecture page but not in src/')
    known = {p.relative_to(src).as_posix() for p in src.rglob('*') if p.is_file()}
    for path in sorted(p for p in src.rglob('*') if p.suffix in ('.h', '.cc', '.cpp')):
        relative = path.relative_to(src)
        room = room_of(relative, modules)
        is_test = path.name.endswith('_test.cc')
        if room not in may:
            faults.append(f'{relative}: {shown(room, modules)} is not in the layering table')
            continue
        allowed = may[room] | {room} | ({TESTING} if is_test else set())
        in_host = room == 'host' or (room.startswith('host/') and room not in modules)
        for number, line in enumerate(path.read_text(encoding='utf-8', errors='replace').splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            where = f'{relative}:{number}'
            kind, header = match.groups()
            if kind == '<':
                if not in_host and not is_test and ('.' in header or '/' in header or header == 'csignal'):
                    faults.append(f'{where}: <{header}> is of the operating system; only host/ uses it')
                continue
            if header not in known:
                faults.append(f'{where}: "{header}" is no header of src/')
                continue
            target = room_of(pathlib.PurePosixPath(header), modules)
            if target == room:
                continue
            if header in shared and room != 'host' and not room.startswith('host/'):
                continue
            if target not in allowed:
                faults.append(f'{where}: {shown(room, modules)} may not include {shown(target, modules)}'
                              f' ("{header}")')
                continue
            exempt = in_host or is_test or room in (MAIN, TESTING)
            if (target == 'host' or target.startswith('host/')) and not exempt and header not in interfaces:
                faults.append(f'{where}: "{header}" is inside host/; the rooms above it use only '
                              f"host's interfaces")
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
