#!/usr/bin/env bash
# Full conversions under valgrind memcheck: the largest input the store holds
# (2000 lines of 22 bytes), one with long lines, and two that end in an error
# report. Any memory error or leak fails, and so does a wrong output file.
#   tests/memcheck/run.sh [ZOLF_BINARY]
set -euo pipefail
binary="$(realpath "${1:-build/zolf}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

memcheck() {  # expected return code, answers
  local expected=$1 answers=$2 code=0
  printf '%b' "$answers" | valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --track-fds=no "$binary" >stdout.txt 2>valgrind.txt || code=$?
  if [ "$code" != "$expected" ]; then
    echo "memcheck: return code $code, expected $expected, for answers '$answers'"
    cat valgrind.txt
    exit 1
  fi
}

python3 - <<'PY'
lines = [b"%021d|" % i for i in range(2000)]
open("full.txt", "wb").write(b"".join(l + b"\r\n" for l in lines))
open("full.expected", "wb").write(b"\x02\r\n" + b"".join(l + b"\r\n" for l in lines) + b"\x05\r\n")
long_lines = [bytes([65 + i % 26]) * (300 + 257 * i) for i in range(12)]
open("long.txt", "wb").write(b"\n\r".join(long_lines) + b"\r\x00\x1a")
# One line of about 20 KB (LF CR stays inside a line), then the empty line of the NUL.
open("long.expected", "wb").write(b"\x02\r\n" + b"\n\r".join(long_lines) + b"\r\n\r\n\x05\r\n")
PY
memcheck 0 'full.txt\rout.txt\r'
cmp out.txt full.expected
memcheck 0 'long.txt\rlong.out\r'
cmp long.out long.expected
memcheck 255 'missing.txt\rout2.txt\r'
memcheck 255 'full.txt\r'
echo "memcheck: 4 runs clean"
