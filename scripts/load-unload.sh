#!/usr/bin/env bash
# Loads and unloads "zk chord.dll" under Wine from a Microsoft-ABI host, N times
# with a machine made, run and destroyed in each cycle, then N/10 times with the
# status window opened and closed too, and checks that handles, TLS slots and
# committed private memory stay flat (tests/load_unload/load_unload_host.cpp).
# Builds the Windows build (build/win32) when needed.
#
#   scripts/load-unload.sh [--cycles N]    default 10000
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cycles=10000
while [ $# -gt 0 ]; do
  case "$1" in
    --cycles) cycles="$2"; shift 2 ;;
    *) echo "usage: $0 [--cycles N]" >&2; exit 2 ;;
  esac
done

mingw_prefix="$("$root/scripts/build-mingw-deps.sh" | tail -n 1)"
# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
build=build/win32
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZKCHORD_MINGW_PREFIX="$mingw_prefix" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zkchord_plugin load_unload_host

echo "== load/unload: ${cycles} cycles, $((cycles / 10)) with the status window"
cd "$build/bin"
xvfb-run -a wine load_unload_host.exe --cycles "$cycles" --window-cycles "$((cycles / 10))"
