#!/usr/bin/env bash
# Builds the machine fuzzer with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over the plug-in's code and the stand-in host) in
# build/fuzz, and runs it for a bounded time, starting from the committed seeds
# in fuzz/corpus. New inputs go to build/fuzz/corpus; a failing input is kept
# in build/fuzz/artifacts/ and the script exits non-zero.
#
#   scripts/fuzz.sh [--seconds N] [--workers N]   fuzz for N seconds (default 60)
#                                                 in N processes (default 1)
#   scripts/fuzz.sh --replay FILE...              run the given inputs once each
#   scripts/fuzz.sh --write-seeds                 rewrite fuzz/corpus
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=60
workers=1
mode=fuzz
replay=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --write-seeds) mode=seeds; shift ;;
    --replay) mode=replay; shift; replay=("$@"); break ;;
    *) echo "usage: $0 [--seconds N] [--workers N] | --replay FILE... | --write-seeds" >&2; exit 2 ;;
  esac
done

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing; run scripts/setup.sh" >&2
  exit 1
fi

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZKCHORD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zkchord_fuzzer zkchord_fuzz_seeds

fuzzer="$build/bin/zkchord_fuzzer"
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

case "$mode" in
  seeds)
    rm -f fuzz/corpus/*
    "$build/bin/zkchord_fuzz_seeds" fuzz/corpus
    exit 0 ;;
  replay)
    ZKCHORD_FUZZ_VERBOSE=1 "$fuzzer" "${replay[@]}"
    exit 0 ;;
esac

mkdir -p "$build/corpus" "$build/artifacts"
log="$build/fuzz.log"
options=(-max_total_time="$seconds" -max_len=4096 -timeout=25 -rss_limit_mb=2048
         -print_final_stats=1 -artifact_prefix="$build/artifacts/")
if [ "$workers" -gt 1 ]; then options+=(-fork="$workers"); fi

echo "== fuzzing the machine for ${seconds} s (${workers} process(es)), seeds in fuzz/corpus"
start=$(date +%s)
status=0
"$fuzzer" "${options[@]}" "$build/corpus" fuzz/corpus >"$log" 2>&1 || status=$?
elapsed=$(( $(date +%s) - start ))

if [ "$status" -ne 0 ]; then
  echo "fuzz: FAILED (exit $status); the end of $log:"
  tail -n 60 "$log"
  ls -l "$build/artifacts" || true
  exit 1
fi
# The executions: the final statistics in one process, the last status line in fork mode.
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
if [ -z "$runs" ]; then runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#'); fi
coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
inputs=$(find "$build/corpus" -type f | wc -l)
echo "fuzz: passed: ${runs:-?} inputs run in ${elapsed} s, coverage ${coverage:-?} edges," \
     "${inputs} inputs kept in $build/corpus"
