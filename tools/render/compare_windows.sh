#!/usr/bin/env bash
# Renders the same input with the native tool and, under Wine, with the
# Windows tool, and prints for each setting how far the Windows output lies
# from the native one: the energy of the difference over the energy of the
# native output, in dB (bit-identical outputs say so).
#
# Usage: tools/render/compare_windows.sh [--max-db DB] [IN.wav]
#   IN.wav defaults to the built-in demo input, made by the native tool.
#   --max-db DB fails (exit 1) when any setting's difference lies above DB.
#   NATIVE_BUILD and WIN32_BUILD name the build folders (default build/native
#   and build/win32 of this checkout); both must have zkchord-render built.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
max_db=""
if [ "${1:-}" = "--max-db" ]; then
  max_db="$2"
  shift 2
fi
native="${NATIVE_BUILD:-$root/build/native}/bin/zkchord-render"
windows="${WIN32_BUILD:-$root/build/win32}/bin/zkchord-render.exe"
for tool in "$native" "$windows"; do
  [ -x "$tool" ] || [ -f "$tool" ] || { echo "missing $tool: build it first" >&2; exit 1; }
done
# shellcheck source=/dev/null
source "$root/scripts/wine-env.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
  cp "$1" "$work/in.wav"
else
  "$native" --out-dir "$work/demo" >/dev/null
  cp "$work/demo/demo-input.wav" "$work/in.wav"
fi

# Settings to compare, one per line.
settings=(
  ""
  "--scale Harm.Minor --root A --shift 2 --notes C5,E5,G5,B5"
  "--mode pitchshift --notes C5,G5 --detune 1=+10 --velocity 2=96"
  "--detect off --base-note A3 --notes E5,G5"
  "--stereo --block 1000"
)

energy_ratio() {
  python3 - "$1" "$2" "$max_db" <<'PY'
import array, math, struct, sys

def samples(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
        elif tag == b"data":
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    assert fmt is not None and fmt[0] == 3 and fmt[5] == 32, "expected 32-bit float WAV: " + path
    values = array.array("f")
    values.frombytes(body)
    return values

reference, other = samples(sys.argv[1]), samples(sys.argv[2])
assert len(reference) == len(other), "lengths differ"
signal = sum(x * x for x in reference)
difference = sum((x - y) ** 2 for x, y in zip(reference, other))
peak = max(abs(x - y) for x, y in zip(reference, other))
if difference == 0.0:
    print("bit-identical")
else:
    db = 10.0 * math.log10(difference / signal)
    print("%.1f dB (largest sample difference %.3g of full scale)" % (db, peak))
    if sys.argv[3] and db > float(sys.argv[3]):
        print("above the allowed %s dB" % sys.argv[3])
        sys.exit(1)
PY
}

win_in="$(winepath -w "$work/in.wav")"
win_out="$(winepath -w "$work/windows.wav")"
for setting in "${settings[@]}"; do
  # shellcheck disable=SC2086
  "$native" $setting "$work/in.wav" "$work/native.wav" >/dev/null
  # shellcheck disable=SC2086
  wine "$windows" $setting "$win_in" "$win_out" >/dev/null
  result="$(energy_ratio "$work/native.wav" "$work/windows.wav")" || failed=1
  printf '%-66s %s\n' "${setting:-(defaults)}" "$result"
done
exit "${failed:-0}"
