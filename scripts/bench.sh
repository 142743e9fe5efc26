#!/usr/bin/env bash
# Builds and runs the benchmarks and prints their tables (docs/PERFORMANCE.md
# explains them):
#   1. the agreement checks: the machine's stages against the plain versions,
#      natively and in the Windows build under Wine (both fail the script if
#      they fail: figures of a machine that computes something else mean nothing);
#   2. zkchord_bench (Google Benchmark, native): the whole machine per hop
#      through its exports, each stage, the floor kernel and the peer
#      libraries, with a summary of medians and target ratios at the end;
#   3. zkchord_hop_timer natively and as the Windows build under Wine, and the
#      ratio of the two per configuration.
#
#   scripts/bench.sh [--quick] [--repetitions=N] [--no-windows]
#
# --quick runs every benchmark for one short iteration (for CI): it shows that
# everything builds and runs; it asserts nothing about time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

quick=0
repetitions=9
windows=1
for argument in "$@"; do
  case "$argument" in
    --quick) quick=1 ;;
    --repetitions=*) repetitions="${argument#--repetitions=}" ;;
    --no-windows) windows=0 ;;
    *) echo "usage: $0 [--quick] [--repetitions=N] [--no-windows]" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup.sh" >/dev/null
mingw_prefix="$("$root/scripts/build-mingw-deps.sh" | tail -n 1)"

echo "== native build (build/bench)"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZKCHORD_WERROR=ON -DZKCHORD_BENCHMARKS=ON >/dev/null
cmake --build build/bench -j"$jobs" --target zkchord_plugin zkchord_bench zkchord_hop_timer \
  zkchord_tests zkchord_baseline_tests

# The same checks run in the test command (tests/agreement_test.cpp).
echo "== agreement with the plain versions, native"
build/bench/bin/zkchord_tests --gtest_filter='*Agreement.*' --gtest_brief=1
build/bench/bin/zkchord_baseline_tests --gtest_brief=1

if [ "$windows" -eq 1 ]; then
  echo "== Windows build (build/win32-bench)"
  # shellcheck source=scripts/wine-env.sh
  source "$root/scripts/wine-env.sh"
  cmake -S . -B build/win32-bench -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZKCHORD_MINGW_PREFIX="$mingw_prefix" -DZKCHORD_BENCHMARKS=ON >/dev/null
  cmake --build build/win32-bench -j"$jobs" --target zkchord_plugin zkchord_hop_timer \
    zkchord_tests zkchord_baseline_tests
  echo "== agreement with the plain versions, Windows build under Wine"
  (cd build/win32-bench/bin && wine zkchord_tests.exe --gtest_filter='*Agreement.*' --gtest_brief=1 &&
     wine zkchord_baseline_tests.exe --gtest_brief=1)
fi

echo "== zkchord_bench (Google Benchmark, native)"
if [ "$quick" -eq 1 ]; then
  build/bench/bin/zkchord_bench --quick
else
  # Repetitions interleaved at random, so that slow drifts of the machine's speed hit every
  # benchmark alike; the summary compares medians.
  build/bench/bin/zkchord_bench --repetitions="$repetitions" --benchmark_enable_random_interleaving=true
fi

# The two builds run alternately, three times each in a full run, and each figure is the
# median of its three medians: a drift of the machine's speed then hits both builds alike.
timer_arguments=()
passes=3
if [ "$quick" -eq 1 ]; then timer_arguments=(--quick); passes=1; fi
timer_dir="$(mktemp -d)"
trap 'rm -rf "$timer_dir"' EXIT
for pass in $(seq "$passes"); do
  echo "== zkchord_hop_timer, native (pass $pass of $passes)"
  build/bench/bin/zkchord_hop_timer "${timer_arguments[@]}" | tee "$timer_dir/native-$pass"
  if [ "$windows" -eq 1 ]; then
    echo "== zkchord_hop_timer, Windows build under Wine (pass $pass of $passes)"
    (cd build/win32-bench/bin && wine zkchord_hop_timer.exe "${timer_arguments[@]}") | tr -d '\r' |
      tee "$timer_dir/windows-$pass"
  fi
done
if [ "$windows" -eq 1 ]; then
  echo "== Windows DLL under Wine against the native library (us per hop, wall time)"
  awk 'function median(list,   n, parts, i, j, t) {
         n = split(list, parts, " ")
         for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (parts[j] + 0 < parts[i] + 0) { t = parts[i]; parts[i] = parts[j]; parts[j] = t }
         return parts[int((n + 1) / 2)]
       }
       $1 == "hop" { key = (FILENAME ~ /windows-/ ? "windows" : "native") SUBSEP $2; times[key] = times[key] " " $3; if (!($2 in seen)) { seen[$2] = 1; order[++count] = $2 } }
       END {
         for (i = 1; i <= count; ++i) {
           name = order[i]; n = median(times["native" SUBSEP name]); w = median(times["windows" SUBSEP name])
           printf "%-36s native %9.2f  windows %9.2f  windows/native %5.2f\n", name, n, w, w / n
         }
       }' "$timer_dir"/native-* "$timer_dir"/windows-*
fi
if [ "$quick" -eq 1 ]; then
  echo "Quick run: every benchmark ran once; the figures above mean nothing."
fi
