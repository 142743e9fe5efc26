#!/usr/bin/env bash
# Sets up what is missing, builds the native plug-in and its render tool, and
# harmonizes the built-in demo input with the default chord (Harmonizer,
# "Diatonic", root C, tracks C5 E5 G5). Writes out/demo/ with both WAV files
# and a spectrogram of each.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

"$root/scripts/setup.sh" >/dev/null
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j"$(nproc)" --target zkchord-render zkchord_plugin

out="$root/out/demo"
mkdir -p "$out"
build/native/bin/zkchord-render --status --out-dir "$out"
for name in demo-input demo-output; do
  # Up to 3 kHz, where the input's and the voices' fundamentals lie.
  sox -V1 "$out/$name.wav" -n remix 1 rate 6k spectrogram -x 1200 -y 513 -z 90 -t "$name" \
    -o "$out/$name.png"
done
echo "Wrote $out: demo-input.wav, demo-output.wav and their spectrograms (.png)."
