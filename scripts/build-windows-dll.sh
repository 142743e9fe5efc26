#!/usr/bin/env bash
# Builds only the Windows machine, "zk chord.dll" (PE32, i386), as the studio
# host loads it: the same nested DLL-only build the Windows tests use, with
# nothing else of the Windows build. Installs what is missing first; safe to
# run again. Writes build/dll/bin/zk chord.dll with the licence beside it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
mingw_prefix="$("$root/scripts/build-mingw-deps.sh" | tail -n 1)"
cmake -S . -B build/dll -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686-win32threads.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZKCHORD_MINGW_PREFIX="$mingw_prefix" -DZKCHORD_DLL_ONLY=ON >/dev/null
cmake --build build/dll -j"${ZKCHORD_JOBS:-$(nproc)}" --target zkchord_plugin
cp LICENSE build/dll/bin/LICENSE
echo "built: $root/build/dll/bin/zk chord.dll (copy it, with LICENSE, where the studio host keeps its machines)"
