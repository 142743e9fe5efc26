#!/usr/bin/env bash
# Installs every Debian package the project needs, then builds the MinGW-only
# dependencies (FFTW, libsndfile, libsamplerate; FFTW and libsamplerate for x86_64 too, for
# the 64-bit plug-ins) from Debian's source packages into a cache outside the checkout.
# Safe to run again: each step is skipped when done.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  libfftw3-dev libsndfile1-dev libsamplerate0-dev googletest libgtest-dev libbenchmark-dev
  clang lld libclang-rt-14-dev
  wine wine32:i386 xvfb xauth imagemagick sox
  librubberband-dev libsoundtouch-dev valgrind
  aubio-tools timidity freepats python3
  lv2-dev lilv-utils liblilv-dev sordi lv2file jalv jackd2 jack-tools ardour x42-plugins rubberband-lv2
  libx11-dev libxext-dev libcairo2-dev x11-utils
  dpf-source zip unzip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

"$here/build-mingw-deps.sh"
"$here/build-mingw-deps.sh" --arch x86_64
