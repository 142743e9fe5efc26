#!/usr/bin/env bash
# Renders a fixed matrix of settings and signals with two builds of the render
# tool (each loading the plug-in library beside it) and, where both folders
# hold one, two LV2 bundles through lv2file, and fails unless every output is
# bit-identical. Used to prove that a change keeps every output sample.
#   bash scripts/bit-identity.sh --before DIR [--after DIR] [--before-lv2 BUNDLE] [--after-lv2 BUNDLE]
#                                [--exe SUFFIX] [--work DIR]
# DIR holds zkchord-render and its library (the default --after is
# build/native/bin); BUNDLE is a zkchord.lv2 folder alone in its parent folder;
# --exe .exe runs the Windows tools under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
before="" after="$root/build/native/bin" before_lv2="" after_lv2="" exe="" work="$root/out/bit-identity"
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$2"; shift 2 ;;
    --after) after="$2"; shift 2 ;;
    --before-lv2) before_lv2="$2"; shift 2 ;;
    --after-lv2) after_lv2="$2"; shift 2 ;;
    --exe) exe="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$before" ] || { echo "--before DIR is required" >&2; exit 2; }
run=()
if [ "$exe" = ".exe" ]; then
  # shellcheck source=scripts/wine-env.sh
  source "$root/scripts/wine-env.sh"
  run=(wine)
fi
mkdir -p "$work/in"
in="$work/in"
sox -n -r 44100 -b 16 "$in/sine16.wav" synth 3 sine 220 gain -6
sox -n -r 48000 -b 24 -c 2 "$in/saw24.wav" synth 3 sawtooth 330 sawtooth 165 gain -9
sox -n -r 44100 -b 32 -e floating-point "$in/pink.wav" synth 3 pinknoise gain -12
# Above 48 kHz the machine runs between rate converters (or, --native-rate, without).
sox -n -r 88200 -b 24 -c 2 "$in/saw88.wav" synth 3 sawtooth 196 sawtooth 247 gain -9
signals=(sine16 saw24 pink saw88)

# name|flags: both modes, 1 to 16 voices, detector and Vonk's hack off, block
# sizes, stereo, raw, levels with the dry signal.
settings=(
  "defaults|"
  "pitchshift|--mode pitchshift --notes A4,E5"
  "sixteen|--notes C4,D4,E4,F4,G4,A4,B4,C5,D5,E5,F5,G5,A5,B5,C6,D6 --block 7"
  "fixed|--detect off --base-note A3 --vonk off --notes C5,G5 --block 1000"
  "minor|--scale Harm.Minor --root A --shift 2 --notes E5,G5 --detune 1=-6 --block 4096"
  "stereo|--stereo --notes C5,E5"
  "raw|--raw --velocity 2=90"
  "levels|--input-gain 6 --output-gain -3 --dry -12"
  "native|--native-rate --block 300"
)
# What only the native library offers (its extension tables): the Windows tool refuses these.
native_settings=(
  "panned|--pan 1=-100 --pan 2=30 --dry -6 --block 333"
  "panned-sum|--pan 3=100 --input-mix sum --notes C5,E5,G5,C6"
  "natural|--detector periodicity --formants preserve --stereo"
)
[ "$exe" = ".exe" ] || settings+=("${native_settings[@]}")
# The samples' bytes (the WAV files' data chunks), not the whole files:
# libsndfile's float WAV header holds a time stamp.
same_samples() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
def data(path):
    raw = open(path, "rb").read()
    at = 12
    while at + 8 <= len(raw):
        kind, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        if kind == b"data":
            return raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    sys.exit(2)
sys.exit(0 if data(sys.argv[1]) == data(sys.argv[2]) else 1)
PY
}
failures=0
count=0
for signal in "${signals[@]}"; do
  for entry in "${settings[@]}"; do
    name="${entry%%|*}"
    read -r -a flags <<< "${entry#*|}"
    for side in before after; do
      dir="$before"; [ "$side" = after ] && dir="$after"
      "${run[@]}" "$dir/zkchord-render$exe" "${flags[@]}" "$in/$signal.wav" "$work/$side-$signal-$name.wav" >/dev/null
    done
    count=$((count + 1))
    if ! same_samples "$work/before-$signal-$name.wav" "$work/after-$signal-$name.wav"; then
      echo "DIFFERS: $signal with $name (${entry#*|})"
      failures=$((failures + 1))
    fi
  done
done
if [ -n "$before_lv2" ] && [ -n "$after_lv2" ]; then
  # name|signal|plug-in|controls: the mono and the stereo plug-in, at 44.1/48 kHz and converted.
  lv2_runs=(
    "mono-sine|sine16|urn:zkchord:harmonizer|-p scale:1 -p root:9"
    "mono-pink|pink|urn:zkchord:harmonizer|-p scale:1 -p root:9"
    "mono-88k|saw88|urn:zkchord:harmonizer|-p dry_level:-6"
    "stereo|saw24|urn:zkchord:harmonizer-stereo|-p input_mix:1 -p pan_2:-100 -p dry_level:-12"
    "stereo-88k|saw88|urn:zkchord:harmonizer-stereo|-p detector:1"
  )
  for entry in "${lv2_runs[@]}"; do
    IFS='|' read -r name signal uri controls <<< "$entry"
    read -r -a flags <<< "$controls"
    for bundle_side in before after; do
      bundle="$before_lv2"; [ "$bundle_side" = after ] && bundle="$after_lv2"
      # The machine's detector and full output level first: the plug-ins' own
      # defaults may differ between the builds; the run's controls follow.
      LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" lv2file -i "$in/$signal.wav" -o "$work/lv2-$bundle_side-$name.wav" \
        -p detector:0 -p output_gain:0 "${flags[@]}" "$uri" >/dev/null 2>&1
    done
    count=$((count + 1))
    if ! same_samples "$work/lv2-before-$name.wav" "$work/lv2-after-$name.wav"; then
      echo "DIFFERS: the LV2 run $name through lv2file ($uri $controls)"
      failures=$((failures + 1))
    fi
  done
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures of $count renders differ" >&2
  exit 1
fi
echo "ok: $count renders bit-identical"
