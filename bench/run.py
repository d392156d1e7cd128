#!/usr/bin/env python3
"""Benchmarks, printed as figures of one run (not tests):

(a) full conversions of the largest inputs the string store holds (and of
    2000 empty lines), both standard streams redirected, against cat of the
    same file: median wall time of many paired runs (the two commands
    alternating) as a ratio, and the peak resident memory of each;
(a') the instructions of the whole process under valgrind's callgrind for
    the same conversions (from the dialogue and from the command line,
    zolf --load IN --save OUT) and for cat of the same files, for the longest line
    the store holds, and for a conversion in a folder of 10,000 other files
    (when valgrind is there), and for an empty file;
(b) the string store's worst compaction, (c) a paste of 255 characters into
    the line editor: Google Benchmark programs, with their peak memory.

    bench/run.py [--build DIR] [--runs N] [--zolf PATH] [--only-conversions] [--plain]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def build(build_dir: Path, hardened: bool) -> None:
    # The optimised build is hardened as the package is (cmake/Hardening.cmake);
    # the option is given either way, so that the tree's cache never keeps the
    # other choice from an earlier run.
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DZOLF_BENCH=ON", "-DBUILD_TESTING=OFF", f"-DZOLF_HARDEN={'ON' if hardened else 'OFF'}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir)], check=True, stdout=subprocess.DEVNULL)


PEAK_RSS = None  # the launcher that measures a command's own peak memory


def run_once(argv, stdin_path: Path, stdout_path: Path, cwd: Path, cut_output_in_time: bool = False):
    """Wall time in seconds and return code of one run. The redirected files
    are opened (and stdout cut) before the clock starts and closed after it
    stops, as a shell would do it around the command; with
    cut_output_in_time, opening and cutting standard output and closing it
    are timed too. cat is timed that way, since its standard output is the
    copy: cutting a file that holds data and closing it again costs the
    filesystem more than writing 48 KB into it (ext4 starts writing the new
    data out at that close), and zolf pays the same for its output file."""
    if cut_output_in_time:
        start = time.perf_counter()
        with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
            code = subprocess.run(argv, stdin=fin, stdout=fout, stderr=subprocess.DEVNULL, cwd=cwd).returncode
        return time.perf_counter() - start, code
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
        start = time.perf_counter()
        code = subprocess.run(argv, stdin=fin, stdout=fout, stderr=subprocess.DEVNULL, cwd=cwd).returncode
        return time.perf_counter() - start, code


def peak_memory(argv, stdin_path: Path, stdout_path: Path, cwd: Path) -> int:
    """Peak resident memory in KiB (ru_maxrss), measured by bench/peak_rss:
    a child forked from this Python process would count Python's pages."""
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
        done = subprocess.run([str(PEAK_RSS)] + argv, stdin=fin, stdout=fout, stderr=subprocess.PIPE, cwd=cwd)
    for line in done.stderr.decode().splitlines():
        if line.startswith("peak_rss_kib "):
            return int(line.split()[1])
    sys.exit(f"no peak memory for {argv}")


MIN_RUNS = 30  # the fewest paired runs whose median is worth reading

# The inputs of (a): DOS name, line count, line length.
CONVERSIONS = (("l2000x22.txt", 2000, 22), ("l1613x30.txt", 1613, 30), ("e2000.txt", 2000, 0))


def make_input(work: Path, name: str, count: int, length: int):
    """Writes the input file and the answers; gives the expected output."""
    lines = [(b"%0*d" % (length, i))[:length] for i in range(count)]
    data = b"".join(line + b"\r\n" for line in lines)
    (work / name).write_bytes(data)
    answers = work / f"{name}.answers"
    answers.write_bytes(name.encode() + b"\rout.txt\r")
    return data, answers, b"\x02\r\n" + data + b"\x05\r\n"


# The longest line of (a'): one line of this many bytes (the store holds
# 25,836 beside the names in.txt and out.txt).
LONGEST_LINE = 25800
# The folder of (a'): this many other files beside a conversion of 50 lines,
# its input named exactly as it stands and its output new.
FOLDER_FILES = 10000
FOLDER_LINES = 50


def make_folder(work: Path):
    """A folder of FOLDER_FILES empty files and in.txt; gives the answers."""
    folder = work / "folder"
    folder.mkdir(exist_ok=True)
    for i in range(FOLDER_FILES):
        (folder / f"f{i:05d}.txt").touch()
    data = b"".join(b"%022d\r\n" % i for i in range(FOLDER_LINES))
    (folder / "in.txt").write_bytes(data)
    answers = work / "folder.answers"
    answers.write_bytes(b"in.txt\rout.txt\r")
    return folder, answers


def instructions(argv, stdin_path: Path, cwd: Path) -> int:
    """Instructions executed by the whole process (loader and start-up
    included), counted by callgrind."""
    with open(stdin_path, "rb") as fin:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                              stdin=fin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd)
    found = re.search(r"Collected\s*:\s*(\d+)", done.stderr.decode())
    if done.returncode != 0 or not found:
        sys.exit(f"callgrind of {argv} failed:\n{done.stderr.decode()}")
    return int(found.group(1))


def conversion(zolf: Path, work: Path, name: str, count: int, length: int, runs: int) -> dict:
    data, answers, expected = make_input(work, name, count, length)

    zolf_times, cat_times = [], []
    for _ in range(runs):  # alternated, so that both meet the same machine
        t, code = run_once([str(zolf)], answers, work / "dialogue.txt", work)
        if code != 0 or (work / "out.txt").read_bytes() != expected:
            sys.exit(f"conversion of {name} failed (return code {code})")
        zolf_times.append(t)
        t, code = run_once(["cat", name], work / name, work / "cat.txt", work, cut_output_in_time=True)
        cat_times.append(t)
    zolf_rss = max(peak_memory([str(zolf)], answers, work / "dialogue.txt", work) for _ in range(5))
    cat_rss = max(peak_memory(["cat", name], work / name, work / "cat.txt", work) for _ in range(5))
    zolf_median = statistics.median(zolf_times)
    cat_median = statistics.median(cat_times)
    return {
        "input": f"{count} lines of {length} bytes ({len(data)} bytes)",
        "zolf_ms": zolf_median * 1000,
        "cat_ms": cat_median * 1000,
        "ratio": zolf_median / cat_median,
        "zolf_kib": zolf_rss,
        "cat_kib": cat_rss,
    }


def google_benchmark(binary: Path) -> None:
    done = subprocess.run([str(PEAK_RSS), str(binary), "--benchmark_repetitions=5",
                           "--benchmark_report_aggregates_only=true"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"{binary.name} failed:\n{done.stdout.decode()}{done.stderr.decode()}")
    for line in done.stdout.decode().splitlines():
        if line.startswith(("BM_", "Benchmark")) and "_stddev" not in line and "_cv" not in line:
            print("  " + line)
    rss = [line.split()[1] for line in done.stderr.decode().splitlines() if line.startswith("peak_rss_kib ")]
    print(f"  peak memory of {binary.name}: {rss[0]} KiB")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--zolf", type=Path, help="measure this binary in (a) instead of the build's")
    parser.add_argument("--only-conversions", action="store_true", help="leave out (b) and (c)")
    parser.add_argument("--plain", action="store_true", help="configure the build without the hardening flags")
    args = parser.parse_args()
    if args.runs < MIN_RUNS:
        sys.exit(f"--runs must be at least {MIN_RUNS}")
    build(args.build, not args.plain)
    global PEAK_RSS
    PEAK_RSS = (args.build / "bench" / "peak_rss").resolve()
    zolf = (args.zolf or args.build / "zolf").resolve()

    print(f"(a) full conversions, median of {args.runs} paired runs each, both streams redirected")
    work = Path(tempfile.mkdtemp(prefix="zolf-bench-"))
    try:
        for name, count, length in CONVERSIONS:
            r = conversion(zolf, work, name, count, length, args.runs)
            print(f"  {r['input']}: zolf {r['zolf_ms']:.2f} ms, cat {r['cat_ms']:.2f} ms, "
                  f"ratio {r['ratio']:.2f}; peak memory zolf {r['zolf_kib']} KiB, cat {r['cat_kib']} KiB")
        if shutil.which("valgrind"):
            print("(a') instructions of the whole process (callgrind)")
            for name, count, length in CONVERSIONS:
                _, answers, expected = make_input(work, name, count, length)
                zolf_ir = instructions([str(zolf)], answers, work)
                cat_ir = instructions(["cat", name], work / name, work)
                # The same copy asked for on the command line, no dialogue.
                (work / "out.txt").unlink()
                cli_ir = instructions([str(zolf), "--load", name, "--save", "out.txt"], Path(os.devnull), work)
                if (work / "out.txt").read_bytes() != expected:
                    sys.exit(f"conversion of {name} from the command line failed")
                print(f"  {count} lines of {length} bytes: zolf {zolf_ir:,}, cat {cat_ir:,} "
                      f"({zolf_ir / (count * (length + 2)) if length else zolf_ir / count:.1f} a "
                      f"{'byte' if length else 'line'}); zolf --load/--save {cli_ir:,}")
            _, answers, expected = make_input(work, "long.txt", 1, LONGEST_LINE)
            zolf_ir = instructions([str(zolf)], answers, work)
            if (work / "out.txt").read_bytes() != expected:
                sys.exit("conversion of the longest line failed")
            cat_ir = instructions(["cat", "long.txt"], work / "long.txt", work)
            print(f"  one line of {LONGEST_LINE} bytes: zolf {zolf_ir:,}, cat {cat_ir:,}")
            # A file with no line: what a run costs before and after its lines.
            _, answers, expected = make_input(work, "empty.txt", 0, 0)
            zolf_ir = instructions([str(zolf)], answers, work)
            if (work / "out.txt").read_bytes() != expected:
                sys.exit("conversion of the empty file failed")
            cat_ir = instructions(["cat", "empty.txt"], work / "empty.txt", work)
            print(f"  an empty file: zolf {zolf_ir:,}, cat {cat_ir:,}")
            folder, answers = make_folder(work)
            (folder / "out.txt").unlink(missing_ok=True)
            zolf_ir = instructions([str(zolf)], answers, folder)
            if not (folder / "out.txt").exists():
                sys.exit("conversion in the folder failed")
            cat_ir = instructions(["cat", "in.txt"], folder / "in.txt", folder)
            print(f"  {FOLDER_LINES} lines beside {FOLDER_FILES:,} files (input named exactly, output new): "
                  f"zolf {zolf_ir:,}, cat {cat_ir:,}")
        else:
            print("(a') instructions: valgrind not found, left out")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if args.only_conversions:
        return
    print("(b) string store: compaction forced by a large text (and plain allocation)")
    google_benchmark(args.build / "bench" / "bench_string_store")
    print("(c) line editor: a paste of 255 characters, then Enter")
    google_benchmark(args.build / "bench" / "bench_line_editor")


if __name__ == "__main__":
    main()
