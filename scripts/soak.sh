#!/usr/bin/env bash
# Streams audio at 44.1 kHz through one machine of the native plug-in library
# (build/native, built here when needed) with parameters changing every block,
# and checks the output and the memory; see tools/soak/soak.cpp. Then renders
# a generated stereo file of the same length with zkchord-render and checks
# that its peak memory is that of a 10 s file (the file goes to the system's
# temporary folder: about 20 MiB per minute, in and out, removed afterwards).
#
#   scripts/soak.sh [--minutes N] [--seed N] [--load-cycles N]
#     N minutes of audio (default 60); N load/unload cycles of the Windows DLL
#     under Wine (default 10000, 0 to skip; scripts/load-unload.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

minutes=60
seed=20240601
load_cycles=10000
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --load-cycles) load_cycles="$2"; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--seed N] [--load-cycles N]" >&2; exit 2 ;;
  esac
done

build=build/native
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZKCHORD_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zkchord-soak zkchord_plugin zkchord-render zkchord_render_tests

echo "== soak: ${minutes} minutes of audio through one machine, its status window never pumped"
"$build/bin/zkchord-soak" --minutes "$minutes" --seed "$seed" --unpumped-window

echo "== render tool: ${minutes} minutes of stereo through zkchord-render, peak memory against 10 s"
ZKCHORD_RENDER_LONG_MINUTES="$minutes" "$build/bin/zkchord_render_tests" \
  --gtest_filter='RenderProcess.MemoryDoesNotGrowWithTheFileLength'

if [ "$load_cycles" -gt 0 ]; then
  bash "$root/scripts/load-unload.sh" --cycles "$load_cycles"
fi
