#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz.sh [SECONDS]
# Fuzzes the rewriting rules with libFuzzer for SECONDS (default 60): builds
# fuzz/font_rules_fuzzer with clang into ./build-fuzz (or $BUILD_DIR), runs
# it on a fresh copy of fuzz/corpus made there, and prints the figures of the
# run.  Exits non-zero on any finding: a crash, a sanitizer report, a failed
# property check or a timeout; the input is then saved under
# $BUILD_DIR/fuzz-findings/.  Extra libFuzzer options go in $FUZZ_OPTIONS.
set -eu
seconds=${1:-60}
case $seconds in
  '' | *[!0-9]* | 0)
    echo "usage: $0 [SECONDS]  (a positive whole number; default 60)" >&2
    exit 2
    ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
"$root/scripts/install-deps.sh" build fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTESSARY_BUILD_FUZZ=ON \
  -DTESSARY_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target font_rules_fuzzer -j2 >/dev/null

corpus=$build/fuzz-corpus
findings=$build/fuzz-findings
log=$build/fuzz.log
rm -rf "$corpus"
mkdir -p "$corpus" "$findings"
cp "$root"/fuzz/corpus/* "$corpus/"
touch "$build/fuzz-start"

# -timeout: seconds for one input (its own check in the target is far
# tighter); inputs up to 8 KB.
status=0
started=$(date +%s)
# shellcheck disable=SC2086
"$build/fuzz/font_rules_fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=2 \
  -report_slow_units=1 -dict="$root/fuzz/font_rules.dict" -print_final_stats=1 \
  -artifact_prefix="$findings/" ${FUZZ_OPTIONS:-} "$corpus" >"$log" 2>&1 || status=$?
elapsed=$(($(date +%s) - started))

# The last status line: "#RUNS DONE cov: C ft: F corp: N/SIZE ... exec/s: E ..."
last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
cov=$(printf '%s\n' "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
ft=$(printf '%s\n' "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
corp=$(printf '%s\n' "$last" | sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p')
echo "fuzz: $last"
echo "fuzz: ${runs:-?} executions in $elapsed s (${rate:-?} exec/s), cov: ${cov:-?}," \
  "ft: ${ft:-?}, corpus: ${corp:-?} (units/bytes)"
if [ "$status" -ne 0 ]; then
  grep -E -A 12 '^\*\*\* font rules property failed|ERROR: (libFuzzer|AddressSanitizer)|runtime error' \
    "$log" | head -n 60 >&2 || true
  echo "fuzz: FINDING (libFuzzer status $status); the input:" >&2
  find "$findings" -type f -newer "$build/fuzz-start" >&2
  echo "fuzz: full log in $log" >&2
  exit 1
fi
echo "fuzz: no findings; log in $log"
