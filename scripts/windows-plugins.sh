#!/usr/bin/env bash
# The Windows VST3 and CLAP plug-ins against the Linux ones: a sung-like test
# signal at 44.1 and 48 kHz, under chord settings and MIDI notes, through each
# Linux plug-in in its native probe and through each Windows one (x86_64, x86)
# in its cross-built probe under Wine. For every case it prints the signal-to-noise
# ratio of the Windows output against the Linux output and fails (exit 1)
# below --min-snr dB, when a latency differs, when a probe's state round trip
# fails, or when the Linux output is silent. Close, not
# bit-identical: Debian's FFTW has AVX code, the Windows builds' SSE2 only
# (with an SSE2-only FFTW the Linux CLAP's samples were the x86_64 one's bit
# for bit), and a pitch or peak decision near its threshold can go the other
# way on a last-bit difference: midi_chord at 48 kHz measured 80.0 dB over the
# file, about 70 dB over the 0.2 s around such a decision, 110 dB and more
# elsewhere. The live engine's case came out bit-identical.
#   scripts/windows-plugins.sh [--native-build DIR] [--min-snr DB]
# Builds the Windows plug-ins (scripts/build-windows-plugins.sh) and the
# native plug-ins and probes in DIR (default build/native, the native preset).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${ZKCHORD_JOBS:-$(nproc)}"
native_build="$root/build/native"
min_snr=80
while [ $# -gt 0 ]; do
  case "$1" in
    --native-build) native_build="$(cd "$2" && pwd)"; shift 2 ;;
    --min-snr) min_snr="$2"; shift 2 ;;
    *) echo "usage: $0 [--native-build DIR] [--min-snr DB]" >&2; exit 2 ;;
  esac
done

staging="$("$root/scripts/build-windows-plugins.sh" | tail -n 1)"
if [ ! -f "$native_build/CMakeCache.txt" ]; then cmake --preset native >/dev/null; fi
cmake --build "$native_build" -j"$jobs" --target zkchord_dpf-clap zkchord_dpf-vst3 zkchord_clap_probe zkchord_vst3_probe
# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
if grep -q '^#arch=win32' "$WINEPREFIX/system.reg"; then
  echo "$WINEPREFIX is a 32-bit Wine prefix (made before wine64 was installed):" \
       "remove it, and a 64-bit one that runs both architectures is made" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A sung-like phrase: three notes with glides between them, vibrato after each
# onset, twelve harmonics under vowel formants, a little breath noise (seeded);
# the right channel a softer, slightly later copy.
make_input() { # rate, file
  python3 - "$1" "$2" <<'PY'
import array, math, random, sys
rate, path = int(sys.argv[1]), sys.argv[2]
random.seed(7)
notes = [(0.0, 57), (1.2, 60), (2.4, 64)]  # start seconds, MIDI note
seconds, glide = 3.6, 0.08
formants = [(730.0, 90.0), (1090.0, 110.0), (2440.0, 170.0)]
def note_at(t):
    current = notes[0][1]
    for start, note in notes:
        if t >= start + glide:
            current = note
        elif t >= start:
            return current + (note - current) * (t - start) / glide
    return current
def since_onset(t):
    return t - max(start for start, _ in notes if start <= t)
def weight(hz):
    return 0.15 + sum(1.0 / (1.0 + ((hz - f) / b) ** 2) for f, b in formants)
phase, left = 0.0, []
for i in range(int(rate * seconds)):
    t = i / rate
    onset = since_onset(t)
    vibrato = 0.25 * math.sin(2 * math.pi * 5.5 * t) * min(1.0, max(0.0, (onset - 0.3) / 0.3))
    f0 = 440.0 * 2.0 ** ((note_at(t) + vibrato - 69) / 12)
    phase += 2 * math.pi * f0 / rate
    envelope = min(1.0, onset / 0.03) * min(1.0, (seconds - t) / 0.1)
    voice = sum(weight(k * f0) * math.sin(k * phase) / k for k in range(1, 13) if k * f0 < rate / 2)
    left.append(0.12 * envelope * voice + 0.002 * random.uniform(-1.0, 1.0))
delay = int(rate * 0.0004)
frames = array.array("f")
for i, value in enumerate(left):
    frames.append(value)
    frames.append(0.8 * left[i - delay] if i >= delay else 0.0)
open(path, "wb").write(frames.tobytes())
PY
}

# The signal-to-noise ratio of TEST against REFERENCE in dB ("identical" when
# bit-identical), or a failure when the reference is silent.
snr() { # reference, test
  python3 - "$1" "$2" <<'PY'
import array, math, sys
def read(path):
    samples = array.array("f")
    samples.frombytes(open(path, "rb").read())
    return samples
reference, test = read(sys.argv[1]), read(sys.argv[2])
if len(reference) != len(test):
    sys.exit(f"{len(test)} samples against {len(reference)}")
signal = sum(x * x for x in reference)
if math.sqrt(signal / len(reference)) < 1e-3:
    sys.exit("the Linux output is (nearly) silent")
noise = sum((x - y) ** 2 for x, y in zip(reference, test))
print("identical" if noise == 0 else f"{10 * math.log10(signal / noise):.2f}")
PY
}

# Cases: a name, then the probe's arguments with RATE standing for the rate
# (MIDI frames are written as seconds and turned into frames per rate).
cases=(
  "midi_chord|voice_source=1 scale=1 root=9 --midi 0:0x90:64:100 --midi 0:0x90:67:90 --midi 1.3:0x80:64:0 --midi 1.3:0x90:65:110 --midi 2.6:0x90:72:80 --midi 3.2:0xB0:123:0"
  "minor_panned_dry|scale=1 root=9 note_2=69 pan_2=-100 pan_3=100 detune_2=-6 dry_level=-12 input_mix=1 output_gain=-3"
  "live_engine_midi|engine=1 voice_source=1 --midi 0:0x90:60:127 --midi 0:0x90:69:100 --midi 1.8:0x80:60:0 --midi 1.8:0x90:62:96"
)

plugin_file() { # format (clap, vst3), arch (native, x86_64, x86)
  case "$1-$2" in
    clap-native) echo "$native_build/lib/clap/zk chord.clap" ;;
    vst3-native) echo "$native_build/lib/vst3/zk chord.vst3/Contents/x86_64-linux/zk chord.so" ;;
    clap-*) echo "$staging/$2/zk chord.clap" ;;
    vst3-*) echo "$staging/zk chord.vst3/Contents/$2-win/zk chord.vst3" ;;
  esac
}

run_probe() { # format, arch, rate, input, output, arguments...
  local format="$1" arch="$2" rate="$3" input="$4" output="$5"
  shift 5
  case "$arch" in
    native) "$native_build/bin/zkchord_${format}_probe" "$(plugin_file "$format" "$arch")" \
              "$rate" "$input" "$output" "$@" ;;
    *) wine "$root/build/windows-plugins/$arch/bin/zkchord_${format}_probe.exe" "$(plugin_file "$format" "$arch")" \
         "$rate" "$input" "$output" "$@" | tr -d '\r' ;;
  esac
}

failures=0
printf '%-5s %-18s %6s  %-7s %8s  %s\n' format case rate arch latency "SNR against Linux (dB)"
for rate in 44100 48000; do
  make_input "$rate" "$work/in-$rate.f32"
  for entry in "${cases[@]}"; do
    name="${entry%%|*}"
    args=()
    previous=""
    for word in ${entry#*|}; do
      if [ "$previous" = --midi ] && [[ "$word" =~ ^([0-9.]+):(.*)$ ]]; then
        word="$(awk -v s="${BASH_REMATCH[1]}" -v r="$rate" 'BEGIN { printf "%d", s * r }'):${BASH_REMATCH[2]}"
      fi
      args+=("$word")
      previous="$word"
    done
    for format in clap vst3; do
      declare -A latency=()
      for arch in native x86_64 x86; do
        out="$work/$format-$name-$rate-$arch.f32"
        if ! report="$(run_probe "$format" "$arch" "$rate" "$work/in-$rate.f32" "$out" "${args[@]}")"; then
          echo "$format $name at $rate Hz, $arch: the probe failed" >&2
          failures=$((failures + 1))
          continue
        fi
        latency[$arch]="$(sed -n 's/^latency //p' <<<"$report")"
        if ! grep -qx 'state ok' <<<"$report"; then
          echo "$format $name at $rate Hz, $arch: no 'state ok'" >&2
          failures=$((failures + 1))
        fi
        if [ "$arch" = native ]; then
          printf '%-5s %-18s %6s  %-7s %8s\n' "$format" "$name" "$rate" "$arch" "${latency[$arch]}"
          continue
        fi
        if [ "${latency[$arch]}" != "${latency[native]:-}" ]; then
          echo "$format $name at $rate Hz, $arch: latency ${latency[$arch]}, Linux ${latency[native]:-?}" >&2
          failures=$((failures + 1))
        fi
        if ! ratio="$(snr "$work/$format-$name-$rate-native.f32" "$out")"; then
          failures=$((failures + 1))
          continue
        fi
        printf '%-5s %-18s %6s  %-7s %8s  %s\n' "$format" "$name" "$rate" "$arch" "${latency[$arch]}" "$ratio"
        if [ "$ratio" != identical ] && awk -v r="$ratio" -v m="$min_snr" 'BEGIN { exit !(r < m) }'; then
          echo "$format $name at $rate Hz, $arch: SNR $ratio dB, below $min_snr dB" >&2
          failures=$((failures + 1))
        fi
      done
      unset latency
    done
  done
done
if [ "$failures" -gt 0 ]; then
  echo "windows-plugins: $failures failure(s)" >&2
  exit 1
fi
echo "windows-plugins: every Windows VST3 and CLAP within $min_snr dB of the Linux one, same latency, state ok"
