#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, from the seed
# corpus of fuzz/corpus/ (new inputs go to BUILD/fuzz-corpus/, which may be
# kept between runs). A crash or a mismatch with the model leaves its input in
# BUILD/fuzz-artifacts/ and makes this script fail.
#   fuzz/run.sh [BUILD_DIR [SECONDS_PER_TARGET]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build-fuzz}" && pwd)"
seconds="${2:-20}"

declare -A max_len=(
  [fuzz_read_lines]=20000   # long lines and many 512-byte reads
  [fuzz_name_rules]=300
  [fuzz_scan_item]=255      # an edit line holds at most 255 bytes
  [fuzz_key_decoder]=512
  [fuzz_string_store]=4096
)

passed=0
failed=0
mkdir -p "$build/fuzz-artifacts"
for target in "${!max_len[@]}"; do
  binary="$build/fuzz/$target"
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "== $target (${seconds}s)"
  if "$binary" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
       "$corpus" "$here/corpus/$target" >"$build/fuzz-artifacts/$target.log" 2>&1; then
    passed=$((passed + 1))
    grep -E '^Done' "$build/fuzz-artifacts/$target.log" || true
  else
    failed=$((failed + 1))
    echo "FAILED: $target; its log:"
    grep -vE '^#[0-9]+' "$build/fuzz-artifacts/$target.log" | tail -40
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
