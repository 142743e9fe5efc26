#!/usr/bin/env bash
# Builds the MinGW dependencies from Debian's own source packages, once, into a
# cache folder outside the checkout, and prints that folder (the prefix) last:
#   build-mingw-deps.sh [--arch i686|x86_64]
# i686 (the default): FFTW 3 (single precision, SSE2), libsndfile and libsamplerate.
# x86_64: FFTW and libsamplerate, what the 64-bit VST3 and CLAP plug-ins link.
set -euo pipefail

arch=i686
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="${2:-}"; shift 2 ;;
    *) echo "build-mingw-deps.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
case "$arch" in
  i686|x86_64) ;;
  *) echo "build-mingw-deps.sh: --arch is i686 or x86_64, not '$arch'" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

host="$arch-w64-mingw32"
compiler_version="$("$host-gcc-posix" -dumpversion)"
cache_root="${ZKCHORD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zkchord}"
prefix="$cache_root/mingw-$arch-gcc$compiler_version"
jobs="${ZKCHORD_JOBS:-$(nproc)}"  # ZKCHORD_JOBS: fewer parallel jobs on a shared machine
# The i686 build folders keep their first names; other architectures' are suffixed.
build_suffix=""
if [ "$arch" != i686 ]; then build_suffix="-$arch"; fi
# Both architectures compute in SSE2, never in x87 (on x86_64 it is the default anyway).
sse_flags="-msse2 -mfpmath=sse"

enable_source_entries() {
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && $SUDO sed -i -E 's/^Types: deb$/Types: deb deb-src/' "$f"
    done
    $SUDO apt-get update -qq
  fi
}

fetch_source() { # package -> prints the unpacked source folder
  local pkg="$1" work="$cache_root/src-$1"
  if [ ! -d "$work" ] || [ -z "$(find "$work" -mindepth 1 -maxdepth 1 -type d)" ]; then
    enable_source_entries
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get source -qq "$pkg" >/dev/null 2>&1)
  fi
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

if [ ! -f "$prefix/.fftw-done" ]; then
  src="$(fetch_source fftw3)"
  build="$cache_root/build-fftw3$build_suffix"
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" && "$src/configure" --host="$host" CC="$host-gcc-posix" \
      --enable-float --enable-sse2 --disable-fortran --enable-static --disable-shared \
      --with-our-malloc --disable-doc --prefix="$prefix" >/dev/null \
    && make -j"$jobs" >/dev/null && make install >/dev/null)
  touch "$prefix/.fftw-done"
fi

# The render tool's WAV files: only the i686 Windows build has one.
if [ "$arch" = i686 ] && [ ! -f "$prefix/.sndfile-done" ]; then
  src="$(fetch_source libsndfile)"
  build="$cache_root/build-sndfile"
  rm -rf "$build"
  cmake -S "$src" -B "$build" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=i686-w64-mingw32-g++-posix \
    -DCMAKE_RC_COMPILER=i686-w64-mingw32-windres -DBUILD_SHARED_LIBS=OFF -DENABLE_EXTERNAL_LIBS=OFF \
    -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
  touch "$prefix/.sndfile-done"
fi
if [ ! -f "$prefix/.samplerate-done" ]; then
  src="$(fetch_source libsamplerate)"
  build="$cache_root/build-samplerate$build_suffix"
  rm -rf "$build"
  cmake -S "$src" -B "$build" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER="$host-gcc-posix" -DCMAKE_C_FLAGS="$sse_flags" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" >/dev/null
  touch "$prefix/.samplerate-done"
fi
echo "$prefix"
