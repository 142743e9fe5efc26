#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over the code they drive) in build/fuzz, and runs
# them for a bounded time, each from its committed seeds:
#   machine  the machine through its tables and the status extension   fuzz/corpus
#   lv2      the two LV2 plug-ins through lv2_descriptor               fuzz/corpus-lv2
#   rate     the rate converter                                        fuzz/corpus-rate
# New inputs go to build/fuzz/corpus[-TARGET]; a failing input is kept in
# build/fuzz/artifacts/ and the script exits non-zero.
#
#   scripts/fuzz.sh [--seconds N] [--workers N] [--target T]
#                        fuzz for N seconds in all (default 60), split between
#                        the targets (machine 2/5, lv2 2/5, rate 1/5), or all
#                        of them on target T; in N processes each (default 1)
#   scripts/fuzz.sh [--target T] --replay FILE...   run the given inputs once each
#                                                   (default target: machine)
#   scripts/fuzz.sh --write-seeds                   rewrite the committed seeds
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=60
workers=1
mode=fuzz
target=all
replay=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --target) target="$2"; shift 2 ;;
    --write-seeds) mode=seeds; shift ;;
    --replay) mode=replay; shift; replay=("$@"); break ;;
    *) echo "usage: $0 [--seconds N] [--workers N] [--target machine|lv2|rate] | --replay FILE... | --write-seeds" >&2
       exit 2 ;;
  esac
done
case "$target" in
  all|machine|lv2|rate) ;;
  *) echo "fuzz: unknown target $target (machine, lv2 or rate)" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing; run scripts/setup.sh" >&2
  exit 1
fi

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZKCHORD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZKCHORD_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zkchord_fuzzer zkchord_lv2_fuzzer zkchord_rate_fuzzer \
  zkchord_fuzz_seeds zkchord_lv2_fuzz_seeds

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# Each target's binary, committed seeds and working corpus.
fuzzer_of() { case "$1" in machine) echo "$build/bin/zkchord_fuzzer" ;; *) echo "$build/bin/zkchord_$1_fuzzer" ;; esac; }
seeds_of() { case "$1" in machine) echo fuzz/corpus ;; *) echo "fuzz/corpus-$1" ;; esac; }
corpus_of() { case "$1" in machine) echo "$build/corpus" ;; *) echo "$build/corpus-$1" ;; esac; }

case "$mode" in
  seeds)
    rm -f fuzz/corpus/* fuzz/corpus-lv2/* fuzz/corpus-rate/*
    mkdir -p fuzz/corpus-lv2 fuzz/corpus-rate
    "$build/bin/zkchord_fuzz_seeds" fuzz/corpus
    "$build/bin/zkchord_lv2_fuzz_seeds" fuzz/corpus-lv2 fuzz/corpus-rate
    exit 0 ;;
  replay)
    [ "$target" = all ] && target=machine
    ZKCHORD_FUZZ_VERBOSE=1 "$(fuzzer_of "$target")" "${replay[@]}"
    exit 0 ;;
esac

# The seconds of each target: all of them to one, or split 2:2:1 (at least one each).
if [ "$target" = all ]; then
  rate_seconds=$(( seconds / 5 > 0 ? seconds / 5 : 1 ))
  lv2_seconds=$(( 2 * seconds / 5 > 0 ? 2 * seconds / 5 : 1 ))
  machine_seconds=$(( seconds - lv2_seconds - rate_seconds > 0 ? seconds - lv2_seconds - rate_seconds : 1 ))
  plan=("machine $machine_seconds" "lv2 $lv2_seconds" "rate $rate_seconds")
else
  plan=("$target $seconds")
fi

mkdir -p "$build/artifacts"
failed=0
for entry in "${plan[@]}"; do
  read -r name budget <<<"$entry"
  fuzzer="$(fuzzer_of "$name")"
  seeds="$(seeds_of "$name")"
  corpus="$(corpus_of "$name")"
  log="$build/fuzz-$name.log"
  mkdir -p "$corpus"
  options=(-max_total_time="$budget" -max_len=4096 -timeout=25 -rss_limit_mb=2048
           -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-")
  if [ "$workers" -gt 1 ]; then options+=(-fork="$workers"); fi

  echo "== fuzzing $name for ${budget} s (${workers} process(es)), seeds in $seeds"
  start=$(date +%s)
  status=0
  "$fuzzer" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))

  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name FAILED (exit $status); the end of $log:"
    tail -n 60 "$log"
    ls -l "$build/artifacts" || true
    failed=1
    continue
  fi
  # The executions: the final statistics in one process, the last status line in fork mode.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ -z "$runs" ]; then runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#'); fi
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  inputs=$(find "$corpus" -type f | wc -l)
  echo "fuzz: $name passed: ${runs:-?} inputs run in ${elapsed} s, coverage ${coverage:-?} edges," \
       "${inputs} inputs kept in $corpus"
done
exit "$failed"
