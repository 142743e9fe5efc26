#!/usr/bin/env bash
# valgrind memcheck over the native build's life-cycle tests and a few seconds
# of the soak through the loaded library (load, create, init, parameters,
# processing, reset, destroy, unload). Any memcheck error or definite or
# indirect leak fails the script.
#
#   scripts/valgrind.sh [--filter GTEST_FILTER] [--soak-seconds N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

filter='MachineBoundary.*:Streaming.*:ParameterIntake.*:BadInput.*:Descriptor.*:ValueTexts.*'
soak_seconds=10
while [ $# -gt 0 ]; do
  case "$1" in
    --filter) filter="$2"; shift 2 ;;
    --soak-seconds) soak_seconds="$2"; shift 2 ;;
    *) echo "usage: $0 [--filter GTEST_FILTER] [--soak-seconds N]" >&2; exit 2 ;;
  esac
done

if ! command -v valgrind >/dev/null; then
  echo "valgrind: not installed; run scripts/setup.sh" >&2
  exit 1
fi

build=build/native
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZKCHORD_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zkchord_tests zkchord-soak zkchord_plugin zkchord_lv2_ui_tests

mkdir -p "$build/valgrind"
memcheck=(valgrind --tool=memcheck --error-exitcode=1 --leak-check=full
          --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect)

run() { # name, command...
  local name="$1"; shift
  local log="$build/valgrind/$name.log"
  echo "== valgrind memcheck: $name"
  if ! "${memcheck[@]}" --log-file="$log" "$@" >"$build/valgrind/$name.out" 2>&1; then
    echo "valgrind: FAILED: $name"; tail -n 40 "$build/valgrind/$name.out"; tail -n 60 "$log"
    exit 1
  fi
  grep -h "ERROR SUMMARY" "$log"
  tail -n 3 "$build/valgrind/$name.out"
}

run tests "$build/bin/zkchord_tests" --gtest_filter="$filter"
# valgrind itself grows the resident size by a few hundred KiB: the memory
# figures of the soak are taken from its native run (scripts/soak.sh).
run soak "$build/bin/zkchord-soak" --seconds "$soak_seconds" --margin-kib 8192
# The LV2 status UI opened and closed 100 times on a virtual display.
memcheck=(xvfb-run -a "${memcheck[@]}" --suppressions="$root/tests/lv2/status_ui.valgrind.supp")
run lv2-ui "$build/bin/zkchord_lv2_ui_tests"
echo "valgrind: passed"
