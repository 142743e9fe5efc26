#!/usr/bin/env bash
# Sets up everything that is missing, then builds and runs the tests in stages
# (all of them by default, in this order; `--list` lists them):
#   native       the native Release build and its CTest tests
#   stack-usage  every function's stack and the deepest processing path (scripts/stack-usage.sh)
#   lv2-hosts    the LV2 plug-in in real hosts, the VST3 in Ardour
#   package      the Linux release archive, unpacked and its plug-ins and tool in use
#   asan         native under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan         native under ThreadSanitizer
#   fuzz         a bounded fuzzing run
#   soak         a short soak
#   valgrind     memcheck
#   bench        one quick benchmark pass
#   windows      the Windows build under Wine (with a virtual display for the
#                status window), its render tool against the native one, and
#                the Windows VST3 and CLAP plug-ins (x86_64, x86) against the
#                Linux ones, and the Windows release archive
# The builds are the presets of CMakePresets.json, warnings as errors. At the
# end it prints each stage's wall time, and on a failure which stage failed.
#   bash scripts/test.sh [--list] [STAGE...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${ZKCHORD_JOBS:-$(nproc)}"  # ZKCHORD_JOBS: fewer parallel jobs on a shared machine

stages=(native stack-usage lv2-hosts package asan tsan fuzz soak valgrind bench windows)

preset_build() { # preset (its folder is build/PRESET, build/win32 for windows), extra cmake arguments...
  local preset="$1"; shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
}

stage_native() {
  preset_build native
  ctest --preset native -j"$jobs"
}

stage_stack-usage() { bash "$root/scripts/stack-usage.sh"; }

stage_lv2-hosts() {
  preset_build native  # nothing to do after the native stage
  bash "$root/scripts/lv2-hosts.sh" --build build/native
  bash "$root/scripts/plugin-hosts.sh" --build build/native
}

stage_package() {
  preset_build native  # the test hosts the unpacked files go through
  ZKCHORD_JOBS="$jobs" bash "$root/scripts/package.sh" --linux
  bash "$root/tests/package_test.sh" "dist/zk-chord-$("$root/scripts/version.sh")-linux-x86_64.tar.gz" build/native
}

stage_asan() {
  preset_build asan
  ctest --preset asan -j"$jobs"
}

stage_tsan() {
  preset_build tsan
  ctest --preset tsan -j"$jobs"
}

stage_fuzz() { bash "$root/scripts/fuzz.sh" --seconds 60; }

# The load/unload loop runs in the Windows tests.
stage_soak() { bash "$root/scripts/soak.sh" --minutes 2 --load-cycles 0; }

stage_valgrind() { bash "$root/scripts/valgrind.sh"; }

# Asserts nothing about time.
stage_bench() { bash "$root/scripts/bench.sh" --quick --no-windows; }

stage_windows() {
  local mingw_prefix
  mingw_prefix="$("$root/scripts/build-mingw-deps.sh" | tail -n 1)"
  # shellcheck source=scripts/wine-env.sh
  source "$root/scripts/wine-env.sh"
  preset_build windows -DZKCHORD_MINGW_PREFIX="$mingw_prefix"
  xvfb-run -a ctest --preset windows -j"$jobs"
  # The Windows render tool against the native one: different FFTW code paths
  # and maths libraries, so close but not bit-identical.
  cmake --preset native >/dev/null
  cmake --build --preset native -j"$jobs" --target zkchord-render zkchord_plugin
  bash "$root/tools/render/compare_windows.sh" --max-db -60
  bash "$root/scripts/windows-plugins.sh" --native-build build/native
  ZKCHORD_JOBS="$jobs" bash "$root/tests/windows_package_test.sh"
}

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${stages[@]}"
  exit 0
fi
selected=("$@")
if [ "${#selected[@]}" -eq 0 ]; then selected=("${stages[@]}"); fi
for stage in "${selected[@]}"; do
  if ! printf '%s\n' "${stages[@]}" | grep -qxF -- "$stage"; then
    echo "test.sh: no stage '$stage'; the stages are: ${stages[*]}" >&2
    exit 2
  fi
done

timed_names=()
timed_seconds=()
current=""
current_start=""
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }
report() {
  local status=$?
  if [ -n "$current" ]; then
    timed_names+=("$current (failed)")
    timed_seconds+=("$(since "$current_start")")
  fi
  if [ "${#timed_names[@]}" -gt 0 ]; then
    echo "== wall time per stage"
    local i
    for i in "${!timed_names[@]}"; do
      printf '  %-21s %8.1f s\n' "${timed_names[$i]}" "${timed_seconds[$i]}"
    done
  fi
  if [ "$status" -ne 0 ] && [ -n "$current" ]; then
    echo "FAILED in stage '$current' (exit $status); rerun it with: bash scripts/test.sh $current"
  fi
}
trap report EXIT

# Runs one step and notes its wall time; a failing step ends the script (set -e),
# and the EXIT trap names it.
timed() { # name, command...
  current="$1"; shift
  current_start="$EPOCHREALTIME"
  "$@"
  timed_names+=("$current")
  timed_seconds+=("$(since "$current_start")")
  current=""
}

timed setup "$root/scripts/setup.sh"
for stage in "${selected[@]}"; do
  echo "== $stage"
  timed "$stage" "stage_$stage"
done
if [ "${#selected[@]}" -eq "${#stages[@]}" ]; then
  echo "All tests passed."
else
  echo "Passed: ${selected[*]}."
fi
