#!/usr/bin/env python3
"""What a copy drawn on the terminal costs: the program saves a file of
2000 lines of 22 bytes to SCRN: on a pseudo-terminal of 80 by 25 whose
other side this script reads at full speed, as a terminal emulator does.

Reported, for each binary given, beside cat of the same file to a terminal
of the same size (its whole run, from its start to the last byte read):

- the wall time from the Enter of the second answer until the terminal has
  read the last byte of the run (the copy drawn, the terminal handed back),
  and that of the whole run, from its start, the medians of many runs, each
  also as a ratio to cat's;
- the write calls of the whole run as the kernel counts them (syscw of
  /proc/PID/io, read once the program has ended), and the write calls and
  the bytes they carried in one more run under strace (when strace is
  there; strace slows every call, so more of the lines go out on the time
  bound of a batch).

Usage: bench/terminal_copy.py [--runs N] [--lines N] [--length N] [ZOLF ...]
(ZOLF defaults to build/zolf; give two binaries to compare before and after).
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
QUERY = b"\033[6n"
LOAD = b"to load? "
SAVE = b"to save to? "
COLUMNS, ROWS = 80, 25


def make_input(work: Path, lines: int, length: int) -> None:
    body = b"".join((b"%05d" % i + b"x" * length)[:length] + b"\r\n" for i in range(lines))
    (work / "in.txt").write_bytes(body)


def start_on_terminal(argv, work: Path):
    """argv started on a fresh pseudo-terminal of COLUMNS by ROWS as its
    controlling terminal; gives the process and the terminal's side."""
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LC_ALL": "C.UTF-8", "HOME": str(work)}
    process = subprocess.Popen(argv, cwd=work, env=env, stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return process, master


def cat_run(work: Path):
    """cat of the input on a fresh pseudo-terminal, read at full speed; gives
    the seconds from its start to the last byte read."""
    start = time.perf_counter()
    process, master = start_on_terminal(["cat", "in.txt"], work)
    try:
        while True:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:  # every descriptor of the terminal's program side is closed
                break
            if not chunk:
                break
        elapsed = time.perf_counter() - start
    finally:
        os.close(master)
        code = process.wait()
    if code != 0:
        sys.exit(f"cat: return code {code}")
    return elapsed


def one_run(argv, work: Path, device: bytes):
    """Runs argv on a fresh pseudo-terminal, answers the cursor query and the
    two prompts, and reads everything; gives the seconds from the second
    answer's Enter to the last byte read, the return code, the write calls
    and the seconds of the whole run (from its start)."""
    whole_start = time.perf_counter()
    process, master = start_on_terminal(argv, work)
    seen, start, asked = b"", None, [QUERY, LOAD, SAVE]
    answers = {QUERY: b"\033[1;1R", LOAD: b"in.txt\r", SAVE: device + b"\r"}
    try:
        while True:
            if asked:
                select.select([master], [], [])
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:  # every descriptor of the terminal's program side is closed
                break
            if not chunk:
                break
            if asked:
                seen += chunk
                while asked and asked[0] in seen:
                    seen = seen[seen.index(asked[0]) + len(asked[0]):]
                    os.write(master, answers[asked[0]])
                    if asked.pop(0) == SAVE:
                        start = time.perf_counter()
        end = time.perf_counter()
        elapsed = end - start
        # Ended but not yet waited for: its counts are still there.
        wait_ended(process.pid)
        writes = syscw(process.pid)
    finally:
        os.close(master)
        code = process.wait()
    return elapsed, code, writes, end - whole_start


def wait_ended(pid):
    """Waits (without reaping it) until the process is a zombie."""
    while True:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                return
        time.sleep(0.001)


def syscw(pid):
    """The write calls the process made, as the kernel counts them (None
    where it does not show them)."""
    try:
        with open(f"/proc/{pid}/io") as f:
            return int(next(line for line in f if line.startswith("syscw:")).split()[1])
    except (OSError, StopIteration):
        return None


def write_calls(zolf: str, work: Path, device: bytes):
    """The write calls of one whole run under strace, and the bytes written."""
    trace = work / "trace"
    _, code, _, _ = one_run(["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", str(trace), zolf], work,
                      device)
    calls = bytes_ = 0
    for line in trace.read_text(errors="replace").splitlines():
        m = re.search(r"\)\s+=\s+(\d+)$", line)
        if line.startswith("write(") and m:
            calls += 1
            bytes_ += int(m.group(1))
    return calls, bytes_, code


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--lines", type=int, default=2000)
    parser.add_argument("--length", type=int, default=22)
    parser.add_argument("--device", default="scrn:")
    parser.add_argument("zolf", nargs="*", default=[str(ROOT / "build" / "zolf")])
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="zolf-terminal-copy-"))
    try:
        make_input(work, args.lines, args.length)
        device = args.device.encode()
        times = {z: [] for z in args.zolf}
        wholes = {z: [] for z in args.zolf}
        writes = {z: [] for z in args.zolf}
        cat_times = []
        for _ in range(args.runs):  # the binaries (and cat) alternate run by run
            for zolf in args.zolf:
                elapsed, code, calls, whole = one_run([str(Path(zolf).resolve())], work, device)
                if code != 0:
                    sys.exit(f"{zolf}: return code {code}")
                times[zolf].append(elapsed)
                wholes[zolf].append(whole)
                if calls is not None:
                    writes[zolf].append(calls)
            cat_times.append(cat_run(work))
        cat_median = statistics.median(cat_times)
        print(f"cat of the same file to the terminal: median {cat_median * 1000:.2f} ms (its whole run)")
        for zolf in args.zolf:
            line = (f"{zolf}: {args.lines} lines of {args.length} bytes to {args.device}, median "
                    f"{statistics.median(times[zolf]) * 1000:.2f} ms over {args.runs} runs "
                    f"(quartiles {statistics.quantiles(times[zolf], n=4)[0] * 1000:.2f} to "
                    f"{statistics.quantiles(times[zolf], n=4)[2] * 1000:.2f} ms); the whole run "
                    f"{statistics.median(wholes[zolf]) * 1000:.2f} ms, ratio to cat "
                    f"{statistics.median(wholes[zolf]) / cat_median:.2f} (from the Enter "
                    f"{statistics.median(times[zolf]) / cat_median:.2f})")
            if writes[zolf]:
                line += (f"; write calls (the kernel's count) median {statistics.median(writes[zolf]):.0f}, "
                         f"{min(writes[zolf])} to {max(writes[zolf])}")
            if shutil.which("strace"):
                calls, written, _ = write_calls(str(Path(zolf).resolve()), work, device)
                line += f"; under strace {calls} write calls, {written} bytes"
            print(line)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
