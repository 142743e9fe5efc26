#!/usr/bin/env bash
# Sets up everything that is missing, then builds and runs every test: native
# (with the LV2 plug-in in real hosts), native under AddressSanitizer+UBSan and
# ThreadSanitizer, a bounded fuzzing run, a short soak, valgrind memcheck, one
# quick benchmark pass, and the Windows build under Wine (with a virtual display
# for the status window).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

"$root/scripts/setup.sh"
mingw_prefix="$("$root/scripts/build-mingw-deps.sh" | tail -n 1)"

native_build() { # folder, extra cmake arguments...
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== native"
native_build build/native -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/native -j"$jobs" --output-on-failure
bash "$root/scripts/lv2-hosts.sh" --build build/native
echo "== stack usage"
bash "$root/scripts/stack-usage.sh"

echo "== native, AddressSanitizer + UndefinedBehaviorSanitizer"
native_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZKCHORD_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j"$jobs" --output-on-failure

echo "== native, ThreadSanitizer"
native_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZKCHORD_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j"$jobs" --output-on-failure

echo "== fuzzing, a soak and memcheck"
bash "$root/scripts/fuzz.sh" --seconds 60
# The load/unload loop runs in the Windows tests below.
bash "$root/scripts/soak.sh" --minutes 2 --load-cycles 0
bash "$root/scripts/valgrind.sh"

echo "== benchmarks, one short iteration (asserts nothing about time)"
bash "$root/scripts/bench.sh" --quick --no-windows

echo "== Windows build under Wine"
# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZKCHORD_MINGW_PREFIX="$mingw_prefix" >/dev/null
cmake --build build/win32 -j"$jobs"
xvfb-run -a ctest --test-dir build/win32 -j"$jobs" --output-on-failure
# The Windows render tool against the native one: different FFTW code paths
# and maths libraries, so close but not bit-identical.
bash "$root/tools/render/compare_windows.sh" --max-db -60
echo "All tests passed."
