#!/usr/bin/env bash
# Proves the VST3 and CLAP builds (dpf/) in a host nobody here wrote: the
# modules' exports, Ardour 7's VST3 scanner (MIDI input, two audio ins and
# outs), and an Ardour 7 headless session (dummy backend) with the VST3 on a
# mono track: Ardour reads and compensates the latency, the voices sit where
# their pans put them, and after saving and reloading the session the
# parameters are the ones set, and both exports are bit-identical to each
# other and to lv2file's render through the stereo LV2 plug-in. The CLAP
# plug-in's samples against the LV2 plug-in's are CTest's
# (zkchord_clap_host_tests). Called from the lv2-hosts stage of scripts/test.sh;
# with --unpacked, the modules and the scanner only, on the VST3 bundle and CLAP
# file at the top of an unpacked release archive (the package stage).
#   bash scripts/plugin-hosts.sh [--build DIR] [--unpacked DIR]   (DIR: build/native)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build="build/native" unpacked=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --unpacked) unpacked="$(cd "$2" && pwd)"; shift 2 ;;
    *) echo "plugin-hosts.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
build="$(cd "$build" && pwd)"
vst3_parent="${unpacked:-$build/lib/vst3}"
vst3="$vst3_parent/zk chord.vst3"
vst3_module="$vst3/Contents/x86_64-linux/zk chord.so"
clap="${unpacked:-$build/lib/clap}/zk chord.clap"
probe="$build/bin/zkchord_wav_probe"
lv2_parent="$build/lib/lv2"
scanner=/usr/lib/ardour7/ardour-vst3-scanner
version="$("$root/scripts/version.sh")"
needed=("$vst3_module" "$clap" "$scanner")
[ -n "$unpacked" ] || needed+=("$probe" "$lv2_parent/zkchord.lv2/zkchord.so")
for f in "${needed[@]}"; do
  [ -e "$f" ] || { echo "plugin-hosts.sh: $f is missing: build $build first (with dpf-source and ardour installed)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }
holds() { awk -v a="$1" -v b="$3" "BEGIN { exit !(a $2 b) }"; }
# Ardour keeps its configuration, caches and plug-in index in a home of this run's own.
home="$work/ardour-home"
mkdir -p "$home/.config/ardour7/export"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" VST3_PATH="$vst3_parent"
# A float WAV export (Ardour's own BWAV 32float format), so that the samples are the plug-in's.
float_preset="5a1c0e6e-0d1f-4c3b-9a7e-7a6b0c2d9f31"
cat > "$home/.config/ardour7/export/zkchord-float.preset" <<PRESET
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$float_preset" name="zk chord float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="timespan" enabled="1"/>
  </ExportFilename>
</ExportPreset>
PRESET

modules_step() {
  echo "== the VST3 and CLAP modules"
  local exported
  exported="$(nm -D --defined-only "$vst3_module" | awk '{ print $3 }' | sort | tr '\n' ' ')"
  [ "$exported" = "GetPluginFactory ModuleEntry ModuleExit " ] || fail "the VST3 module exports: $exported"
  exported="$(nm -D --defined-only "$clap" | awk '{ print $3 }' | tr '\n' ' ')"
  [ "$exported" = "clap_entry " ] || fail "the CLAP module exports: $exported"
  if ldd "$vst3_module" "$clap" | grep -q fftw; then fail "a module links FFTW dynamically"; fi
  pass "the VST3 module exports only its three entries, the CLAP module clap_entry; both carry their own FFTW"
}

scanner_step() {
  echo "== Ardour's VST3 scanner"
  local out
  out="$(LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 "$scanner" -v -f "$vst3" 2>&1)" || fail "the scanner: $out"
  grep -q 'name="zk chord"' <<<"$out" || fail "the scanner lists no zk chord: $out"
  grep -q 'n_inputs="2" n_outputs="2"' <<<"$out" || fail "the scanner's audio ins and outs: $out"
  grep -q 'n_midi_inputs="1"' <<<"$out" || fail "the scanner lists no MIDI input: $out"
  grep -q " version=\"$version\" " <<<"$out" || fail "the scanner's version is not $version: $out"
  pass "the scanner lists zk chord $version with two audio inputs, two outputs and a MIDI input"
}

# One headless Ardour run of tests/dpf/ardour_vst3.lua: PHASE insert or reload;
# Ardour 7.3's headless export sometimes ends in a double free of its own
# (scripts/lv2-hosts.sh): up to four attempts, each on a fresh copy of the session.
ardour_run() { # phase from-session
  local attempt status
  for attempt in 1 2 3 4; do
    rm -rf "$work/session" "$work/export"
    cp -r "$2" "$work/session"
    mkdir -p "$work/export"
    status=0
    (ulimit -c 0; ZK_PHASE="$1" ZK_SESSION_DIR="$work/session" ZK_EXPORT_DIR="$work/export" \
      ZK_EXPORT_PRESET="$float_preset" timeout 120 ardour7-lua "$root/tests/dpf/ardour_vst3.lua" \
      > "$work/ardour.log" 2>&1) || status=$?
    if [ "$status" -eq 0 ] && grep -q "^exported" "$work/ardour.log"; then
      exported="$(find "$work/export" -name '*.wav' | head -n 1)"
      [ -n "$exported" ] || fail "no exported file"
      return 0
    fi
    echo "   note: attempt $attempt: ardour7-lua ended with status $status: $(tail -n 1 "$work/ardour.log")"
  done
  fail "Ardour $1: $(grep -v 'Ignored automation' "$work/ardour.log" | tail -n 5)"
}

# The export's two sides: aligned with the input (the dry signal at 0 dB shows
# where it lies), the third (C4, voice 2) hard left only, the fifth (E4, voice 3) hard right only.
check_export() { # what
  local side lag left right
  for side in 1 2; do
    sox "$exported" "$work/side-$side.wav" remix "$side" 2>/dev/null
    lag="$("$probe" lag "$work/in.wav" "$work/side-$side.wav" 2100)"
    [ "$lag" = "0" ] || fail "$1: side $side of the export lies $lag samples off the input"
  done
  mapfile -t left < <("$probe" levels "$work/side-1.wav" 0.5 1.9 261.63 329.63)
  mapfile -t right < <("$probe" levels "$work/side-2.wav" 0.5 1.9 261.63 329.63)
  holds "${left[0]}" ">" 0.05 && holds "${left[1]}" "<" 0.005 && holds "${right[1]}" ">" 0.05 &&
    holds "${right[0]}" "<" 0.005 ||
    fail "$1: the voices are not where their pans put them (left C4 ${left[0]} E4 ${left[1]}, right C4 ${right[0]} E4 ${right[1]})"
  pass "$1: both sides aligned (lag 0); C4 on the left (${left[0]}, right ${right[0]}), E4 on the right (${right[1]}, left ${left[1]})"
}

# The stereo LV2 plug-in through lv2file on what Ardour feeds the VST3, to
# compare the exports with bit for bit. Ardour runs the plug-in from its
# activation over silence, whole 1024-sample periods of its idling engine
# (134144 to 518144 samples in our runs), and starts the export without a
# reset; after enough silence (1536 samples do) in whole 256-sample hops the
# plug-in's state is the same whatever its length, so lv2file's fresh start
# on the input's leading silence is the same start. Ardour reads the region
# ahead by the latency, so the plug-in never gets its first 2048 samples
# (silence here), and feeds a mono track to the left input, silence to the
# right: lv2file gets the input on the left and 2048 more samples of silence
# at the end, and its frame 2048 + n is the export's frame n.
lv2file_reference() { # lv2file -p arguments...
  sox "$work/in.wav" -c 2 -b 32 -e floating-point "$work/lv2-in.wav" remix 1 0 pad 0 2048s 2>/dev/null
  LV2_PATH="$lv2_parent" timeout 60 lv2file -i "$work/lv2-in.wav" -o "$work/lv2-out.wav" "$@" \
    urn:zkchord:harmonizer-stereo > "$work/lv2file.log" 2>&1 || fail "lv2file: $(tail -n 3 "$work/lv2file.log")"
}

# Every sample of the export, both sides, against lv2file's (from its 2048th frame) and, given, another export.
check_identical() { # what [other-export]
  local result
  mapfile -t result < <("$probe" same "$exported" 0 "$work/lv2-out.wav" 2048)
  [ "${result[0]:-}" = "$frames" ] && [ "${result[1]:-}" = "0" ] ||
    fail "$1: ${result[1]:-?} of ${result[0]:-?} frames differ from lv2file's (the first at frame ${result[2]:-?})"
  if [ -n "${2:-}" ]; then
    mapfile -t result < <("$probe" same "$exported" 0 "$2" 0)
    [ "${result[0]:-}" = "$frames" ] && [ "${result[1]:-}" = "0" ] ||
      fail "$1: ${result[1]:-?} of ${result[0]:-?} frames differ from the first session's (the first at frame ${result[2]:-?})"
    pass "$1: all $frames frames of both sides bit-identical to lv2file's and to the first session's export"
  else
    pass "$1: all $frames frames of both sides bit-identical to lv2file's (the stereo LV2 plug-in, the same settings)"
  fi
}

ardour_step() {
  echo "== Ardour 7 headless: the VST3 on a mono track, saved and reloaded"
  local takes take
  ZK_SESSION_DIR="$work/recorded" ZK_SECONDS=4 ZK_CHANNELS=1 timeout 120 ardour7-lua \
    "$root/tests/lv2/ardour_record.lua" > "$work/record.log" 2>&1 || fail "ardour7-lua recording: $(tail -n 5 "$work/record.log")"
  mapfile -t takes < <(find "$work/recorded/interchange" -name '*.wav')
  [ "${#takes[@]}" -eq 1 ] || fail "Ardour recorded ${#takes[@]} files on a mono track"
  frames="$(soxi -s "${takes[0]}" 2>/dev/null)"
  # A steady A3 (for the chord), then a glide (for an unambiguous alignment),
  # between silences that take what Ardour does around the plug-in: the
  # export's gain ramp over its first 4096 samples, the region's fades of 64.
  sox -n -r 48000 -c 1 -b 32 -e floating-point "$work/steady.wav" synth 96000s sine 220 vol 0.5 2>/dev/null
  sox -n -r 48000 -c 1 -b 32 -e floating-point "$work/glide.wav" synth "$((frames - 110400))s" sine 220-440 vol 0.5 2>/dev/null
  sox "$work/steady.wav" "$work/glide.wav" -b 32 -e floating-point "$work/in.wav" pad 12000s 2400s 2>/dev/null
  for take in "${takes[@]}"; do cp "$work/in.wav" "$take"; done
  rm -rf "$work/recorded/peaks/"*
  # Set by name (the VST3's parameters are Ardour's in DPF's order), and read
  # back. Ardour keeps a VST3's values normalized, in floats: values whose
  # (value - minimum) / range is exact there (2.5 dB of -40..40: 17/32) reach
  # the plug-in exactly (0 dB of the dry level came as 3.2e-6, -6 dB of gain as -5.99999905).
  local settings=("Dry level|dry_level|-4.5" "Pan 2|pan_2|-100" "Pan 3|pan_3|100" "Output gain|output_gain|-5"
    "Input gain|input_gain|2.5")
  local setting name symbol value set="" lv2args=()
  for setting in "${settings[@]}"; do
    IFS='|' read -r name symbol value <<<"$setting"
    set+="${set:+;}$name=$value"
    lv2args+=(-p "$symbol:$value")
  done
  export ZK_PARAMS="$set" ZK_SHOW="Dry level;Pan 2;Pan 3;Output gain;Input gain;Note 1;Scale"
  ardour_run insert "$work/recorded"
  grep -q "^plugin zk chord type VST3$" "$work/ardour.log" || fail "Ardour did not load the VST3: $(tail -n 5 "$work/ardour.log")"
  grep -q "^audio inputs 2 midi inputs 1$" "$work/ardour.log" || fail "Ardour's plug-in inputs: $(grep '^audio' "$work/ardour.log")"
  grep -q "^audio outputs 2$" "$work/ardour.log" || fail "Ardour's plug-in outputs"
  grep -q "^plugin latency 2048$" "$work/ardour.log" || fail "Ardour did not read the latency 2048: $(grep latency "$work/ardour.log")"
  grep -q "^track latency 2048$" "$work/ardour.log" || fail "Ardour's track latency"
  pass "Ardour loads the VST3 (two audio ins and outs, MIDI in) and reads its latency: 2048 samples"
  check_export "the first session"
  lv2file_reference "${lv2args[@]}"
  check_identical "the first session"
  cp "$exported" "$work/first.wav"
  cp -r "$work/session" "$work/saved"
  ardour_run reload "$work/saved"
  # The saved values come back exactly, the MIDI-CC values DPF replays on reload changing none of them.
  local pairs pair got
  IFS=';' read -r -a pairs <<<"$set;Note 1=72;Scale=0"
  for pair in "${pairs[@]}"; do
    got="$(sed -n "s/^param ${pair%%=*}=//p" "$work/ardour.log")"
    [ -n "$got" ] && holds "$got" "==" "${pair#*=}" || fail "after reloading, ${pair%%=*} is '$got', not ${pair#*=}"
  done
  grep -q "^plugin latency 2048$" "$work/ardour.log" || fail "the reloaded session's latency"
  pass "after saving and reloading: $(grep '^param' "$work/ardour.log" | sed 's/^param //' | tr '\n' ' ')"
  check_export "the reloaded session"
  check_identical "the reloaded session" "$work/first.wav"
}

modules_step
scanner_step
if [ -n "$unpacked" ]; then
  echo "VST3 and CLAP modules in $unpacked: passed."
  exit 0
fi
ardour_step
echo "VST3 and CLAP hosts: all passed."
