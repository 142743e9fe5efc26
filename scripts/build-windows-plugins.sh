#!/usr/bin/env bash
# Builds the VST3 and CLAP plug-ins for 64-bit and 32-bit Windows with MinGW-w64
# (the runtime, FFTW and libsamplerate linked in: each module imports only
# KERNEL32 and msvcrt, checked at the link) and puts them in a staging folder,
# whose path is the last line printed. The folder holds exactly:
#   zk chord.vst3/Contents/x86_64-win/zk chord.vst3
#   zk chord.vst3/Contents/x86-win/zk chord.vst3
#   x86_64/zk chord.clap
#   x86/zk chord.clap
# Installs what is missing first; safe to run again. The builds themselves,
# with each architecture's CLAP probe in bin/, are build/windows-plugins/x86_64
# and build/windows-plugins/x86.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${ZKCHORD_JOBS:-$(nproc)}"  # ZKCHORD_JOBS: fewer parallel jobs on a shared machine
builds="$root/build/windows-plugins"

"$root/scripts/setup.sh"
for arch in x86_64 x86; do
  case "$arch" in
    x86_64) toolchain=mingw-x86_64.cmake deps_arch=x86_64 ;;
    x86) toolchain=mingw-i686.cmake deps_arch=i686 ;;
  esac
  mingw_prefix="$("$root/scripts/build-mingw-deps.sh" --arch "$deps_arch" | tail -n 1)"
  cmake -S . -B "$builds/$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DZKCHORD_WERROR=ON -DZKCHORD_PLUGINS_ONLY=ON \
    -DZKCHORD_MINGW_PREFIX="$mingw_prefix" >/dev/null
  cmake --build "$builds/$arch" -j"$jobs"
done

staging="$builds/staging"
rm -rf "$staging"
for arch in x86_64 x86; do
  mkdir -p "$staging/zk chord.vst3/Contents/$arch-win" "$staging/$arch"
  cp "$builds/$arch/lib/vst3/zk chord.vst3/Contents/$arch-win/zk chord.vst3" "$staging/zk chord.vst3/Contents/$arch-win/"
  cp "$builds/$arch/lib/clap/zk chord.clap" "$staging/$arch/"
done
echo "$staging"
