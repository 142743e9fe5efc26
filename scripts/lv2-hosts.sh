#!/usr/bin/env bash
# Proves the LV2 bundle in hosts that nobody here wrote: the schema validator,
# lv2ls/lv2info, lv2file and lv2apply against the render tool, jalv under a JACK server with
# the dummy driver and MIDI from jack_midiseq, the status UI in jalv.gtk3 on a
# virtual display, and Ardour 7 headless. Every step has a timeout and
# everything started here is stopped here.
#   bash scripts/lv2-hosts.sh [--build DIR]            the checks (DIR: build/native)
#   bash scripts/lv2-hosts.sh --performance [--build DIR]   CPU through lv2file against peers
#   bash scripts/lv2-hosts.sh --screenshot [--build DIR]    docs/lv2-controls.png from jalv's window
#   bash scripts/lv2-hosts.sh --ui-screenshot [--build DIR] docs/lv2-status-ui.png: the status UI on a held A4
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build="build/native"
action="check"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --performance) action="performance"; shift ;;
    --screenshot) action="screenshot"; shift ;;
    --ui-screenshot) action="ui-screenshot"; shift ;;
    *) echo "lv2-hosts.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
build="$(cd "$build" && pwd)"
bundle_parent="$build/lib/lv2"
bundle="$bundle_parent/zkchord.lv2"
render="$build/bin/zkchord-render"
# The plug-ins' defaults that are not the machine's, as the render tool's options.
plugin_defaults=(--detector periodicity --output-gain -8)
probe="$build/bin/zkchord_wav_probe"
uri="urn:zkchord:harmonizer"
stereo_uri="urn:zkchord:harmonizer-stereo"
for f in "$bundle/zkchord.so" "$bundle/manifest.ttl" "$render" "$probe"; do
  [ -e "$f" ] || { echo "lv2-hosts.sh: $f is missing: build $build first" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
# Every long-running tool is started under `timeout`, which makes its own
# process group: stopping that group stops the tool and its children.
stop() { # pid...: TERM, up to 5 s to end, then KILL
  local pid n
  for pid in "$@"; do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for ((n = 0; n < 50; n++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
cleanup() {
  # Clients before the server: a JACK client whose server went first can hang.
  local n
  for ((n = ${#pids[@]} - 1; n >= 0; n--)); do stop "${pids[n]}"; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }
# Hosts find only our bundle, or ours and the system's.
export LV2_PATH="$bundle_parent"

# Bit-exact comparison of the samples of two float WAV files of one length
# (the probe reads them as they are; sox's conversion drops the lowest bits).
same_samples() {
  local result
  mapfile -t result < <("$probe" same "$1" 0 "$2" 0)
  [ "${result[1]:-}" = "0" ] && [ "${result[0]}" = "$(soxi -s "$1" 2>/dev/null)" ] &&
    [ "${result[0]}" = "$(soxi -s "$2" 2>/dev/null)" ]
}
# Whether "$1 $2 $3" holds for two decimal numbers (e.g. "0.1 > 0.05").
holds() { awk -v a="$1" -v b="$3" "BEGIN { exit !(a $2 b) }"; }

# A sung-like test input: a gliding tone with harmonics, 48 kHz float.
make_input() { # file seconds
  sox -n -r 48000 -c 1 -b 32 -e floating-point "$1" synth "$2" sine 196-294 sine 392-588 remix 1,2v0.3 \
    vol 0.3 2>/dev/null
}

validate() {
  echo "== the shared object, sord_validate, lv2ls, lv2info"
  local exported
  exported="$(nm -D --defined-only "$bundle/zkchord.so" | awk '{ print $3 }')"
  [ "$exported" = "lv2_descriptor" ] || fail "zkchord.so exports: $exported"
  if ldd "$bundle/zkchord.so" | grep -q fftw; then fail "zkchord.so links FFTW dynamically"; fi
  pass "zkchord.so exports only lv2_descriptor and carries its own FFTW"
  mapfile -t schemas < <(dpkg -L lv2-dev | grep '\.ttl$' | grep -v -E '/(meta|manifest)\.ttl$')
  local out
  out="$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1)" || fail "sord_validate: $out"
  echo "$out" | tail -n 1
  grep -q "Found 0 errors" <<<"$out" || fail "sord_validate found errors"
  # The validator does check: a misspelt property must be caught.
  sed 's/lv2:minimum/lv2:minimun/' "$bundle/zkchord.ttl" > "$work/misspelt.ttl"
  if sord_validate "${schemas[@]}" "$work/misspelt.ttl" >/dev/null 2>&1; then
    fail "sord_validate accepted a misspelt property"
  fi
  pass "0 errors; a misspelt property is caught"
  local listed
  listed="$(timeout 30 lv2ls)"
  grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list $uri"
  local info
  info="$(LV2_PATH="$bundle_parent:/usr/lib/lv2" timeout 30 lv2info "$uri")"
  echo "$info" | grep -E "Class:|Has latency:" | sed 's/^\s*/   /'
  grep -q "Has latency:.*yes, reported by port 3" <<<"$info" || fail "lv2info shows no latency port"
  grep -q "Class:.*Pitch Shifter" <<<"$info" || fail "lv2info shows another class"
  pass "lv2ls lists the plug-in, lv2info shows the latency port 3"
}

lv2file_step() {
  echo "== lv2file against zkchord-render --raw"
  make_input "$work/in.wav" 4
  # settings for lv2file | the same settings for the render tool
  local cases=(
    "-b 512|"
    "-b 333 -p scale:1 -p root:9 -p note_1:76 -p note_2:79 -p note_3:11 -p detune_1:-6 -p level_2:96|--scale Harm.Minor --root A --notes E5,G5 --detune 1=-6 --velocity 2=96"
    "-b 1024 -p mode:0 -p pitch_detect:0 -p base_note:69 -p note_1:76 -p note_2:81 -p note_3:11 -p input_gain:6 -p dry_level:-6|--mode pitchshift --detect off --base-note A4 --notes E5,A5 --input-gain 6 --dry -6"
    "-P Octaver: an octave below|--mode pitchshift --detect off --base-note A4 --notes A4,A3 --output-gain -5"
    "-b 512 -p detector:1 -p formants:1|--detector periodicity --formants preserve"
    "-b 333 -p engine:1 -p lowest_pitch:120 -p note_3:69|--engine live --lowest-pitch 120 --notes C5,E5,A4"
    "-P Live thirds|--engine live --notes C5,E5,A4 --output-gain -10"
  )
  local c lv2args renderargs n=0
  for c in "${cases[@]}"; do
    n=$((n + 1))
    lv2args="${c%%|*}"
    renderargs="${c#*|}"
    if [[ "$lv2args" == -P* ]]; then
      timeout 60 lv2file -i "$work/in.wav" -o "$work/lv2-$n.wav" -P "${lv2args#-P }" "$uri" >/dev/null 2>&1 ||
        fail "lv2file $lv2args"
    else
      # shellcheck disable=SC2086
      timeout 60 lv2file -i "$work/in.wav" -o "$work/lv2-$n.wav" $lv2args "$uri" >/dev/null 2>&1 ||
        fail "lv2file $lv2args"
    fi
    # shellcheck disable=SC2086
    timeout 60 "$render" --raw "${plugin_defaults[@]}" $renderargs "$work/in.wav" "$work/render-$n.wav" >/dev/null ||
      fail "zkchord-render $renderargs"
    same_samples "$work/lv2-$n.wav" "$work/render-$n.wav" || fail "lv2file $lv2args differs from the render tool"
    local rms
    rms="$("$probe" rms "$work/lv2-$n.wav" 0.5 4)"
    holds "$rms" ">" 0.02 || fail "lv2file $lv2args: output RMS $rms"
    pass "lv2file $lv2args: bit-identical to zkchord-render --raw $renderargs"
  done
  # The stereo plug-in on a stereo file: lv2file maps the channels to in_l and in_r.
  sox -n -r 48000 -c 1 -b 32 -e floating-point "$work/second.wav" synth 4 sine 330 vol 0.2 2>/dev/null
  sox -M "$work/in.wav" "$work/second.wav" "$work/stereo.wav" 2>/dev/null
  local stereo_cases=(
    "-b 512|--pan 1=0 --pan 2=-50 --pan 3=50"
    "-b 333 -p pan_1:-100 -p pan_2:100 -p pan_3:-30 -p input_mix:1 -p dry_level:-6|--pan 1=-100 --pan 2=100 --pan 3=-30 --input-mix sum --dry -6"
    "-b 700 -p engine:1 -p pan_1:-100 -p dry_level:-6|--engine live --pan 1=-100 --pan 2=-50 --pan 3=50 --dry -6"
  )
  for c in "${stereo_cases[@]}"; do
    n=$((n + 1))
    lv2args="${c%%|*}"
    renderargs="${c#*|}"
    # shellcheck disable=SC2086
    timeout 60 lv2file -i "$work/stereo.wav" -o "$work/lv2-$n.wav" $lv2args "$stereo_uri" >/dev/null 2>&1 ||
      fail "lv2file $lv2args $stereo_uri"
    # shellcheck disable=SC2086
    timeout 60 "$render" --raw "${plugin_defaults[@]}" $renderargs "$work/stereo.wav" "$work/render-$n.wav" >/dev/null ||
      fail "zkchord-render $renderargs"
    [ "$(soxi -c "$work/lv2-$n.wav" 2>/dev/null)" = "2" ] || fail "lv2file $stereo_uri: not two channels"
    same_samples "$work/lv2-$n.wav" "$work/render-$n.wav" ||
      fail "lv2file $lv2args $stereo_uri differs from the render tool"
    pass "lv2file $lv2args (stereo plug-in): bit-identical to zkchord-render --raw $renderargs"
  done
  # At 88.2 kHz: lv2file sets control values after activating, and native_rate
  # is read in run(): off, the machine runs at 44.1 kHz between converters; on,
  # at 88.2 kHz itself, as the render tool's --native-rate (a new latency).
  sox "$work/in.wav" -r 88200 "$work/in88.wav" 2>/dev/null
  sox "$work/stereo.wav" -r 88200 "$work/stereo88.wav" 2>/dev/null
  local rate_cases=("in88|$uri|-b 512|" "in88|$uri|-b 512 -p native_rate:1|--native-rate"
    "stereo88|$stereo_uri|-b 700 -p native_rate:1 -p pan_2:-100|--native-rate --pan 1=0 --pan 2=-100 --pan 3=50")
  # The live engine runs at the session's own rate whatever native_rate says.
  rate_cases+=("in88|$uri|-b 512 -p engine:1 -p lowest_pitch:100|--engine live --lowest-pitch 100")
  for c in "${rate_cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r file plugin lv2args renderargs <<< "$c"
    # shellcheck disable=SC2086
    timeout 60 lv2file -i "$work/$file.wav" -o "$work/lv2-$n.wav" $lv2args "$plugin" >/dev/null 2>&1 ||
      fail "lv2file $lv2args $plugin at 88.2 kHz"
    # shellcheck disable=SC2086
    timeout 60 "$render" --raw "${plugin_defaults[@]}" $renderargs "$work/$file.wav" "$work/render-$n.wav" >/dev/null ||
      fail "zkchord-render $renderargs at 88.2 kHz"
    same_samples "$work/lv2-$n.wav" "$work/render-$n.wav" ||
      fail "lv2file $lv2args $plugin at 88.2 kHz differs from the render tool"
    pass "lv2file $lv2args at 88.2 kHz: bit-identical to zkchord-render --raw $renderargs"
  done
  # The two rates' outputs differ (a switch that did nothing would give the same samples).
  ! same_samples "$work/lv2-$((n - 3)).wav" "$work/lv2-$((n - 2)).wav" ||
    fail "lv2file -p native_rate:1 gave the converted path's samples"
  # lv2apply: one frame per run() call, no host features at all (no urid:map),
  # and the optional MIDI port left unconnected.
  sox "$work/in.wav" "$work/short.wav" trim 0 1 2>/dev/null
  timeout 60 lv2apply -i "$work/short.wav" -o "$work/lv2apply.wav" -c scale 1 -c note_2 75 "$uri" \
    >/dev/null 2>&1 || fail "lv2apply"
  timeout 60 "$render" --raw "${plugin_defaults[@]}" --scale 1 --notes C5,D#5,G5 "$work/short.wav" "$work/render-apply.wav" >/dev/null ||
    fail "zkchord-render for lv2apply"
  same_samples "$work/lv2apply.wav" "$work/render-apply.wav" || fail "lv2apply differs from the render tool"
  pass "lv2apply (blocks of one frame, no features): bit-identical to zkchord-render --raw"
}

# Starts a JACK server of our own with the dummy driver; sets JACK_DEFAULT_SERVER.
start_jack() {
  export JACK_DEFAULT_SERVER="zkchord-lv2-$$"
  export JACK_NO_START_SERVER=1
  timeout -k 5 120 jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 \
    > "$work/jackd.log" 2>&1 &
  jackd_pid=$!
  pids+=("$jackd_pid")
  timeout 15 jack_wait -w > /dev/null 2>&1 || fail "the JACK server did not start: $(cat "$work/jackd.log")"
}

# Whether JACK lists the port within 10 s.
port_appears() { # port
  local n
  for ((n = 0; n < 100; n++)); do
    jack_lsp 2>/dev/null | grep -qxF "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Starts a JACK client and waits for its port, so that clients join the
# server one at a time: started together, now and then one of them (jalv
# with any plug-in, or jack_midisine) was never woken again by this JACK
# server (dummy driver, no real-time); its log then says "client = NAME was
# not finished" every cycle and the client's outputs stay silent.
start_client() { # port command...
  local port="$1"
  shift
  timeout -k 5 40 "$@" > /dev/null 2>&1 &
  clients+=($!)
  pids+=($!)
  port_appears "$port" || fail "no port $port from $1"
}

# The clients the JACK server stopped running, from its log (for a failure's message).
stalled_clients() {
  local names
  names="$(sed -n 's/^JackEngine::XRun: client = \(.*\) was not finished.*/\1/p' "$work/jackd.log" | sort -u |
    tr '\n' ' ')"
  [ -z "$names" ] || echo " (JACK found these clients unfinished at a cycle's end: $names)"
}

# The singer: a sine synth holding note 57, which jack_midisine sounds at
# 440 Hz (A4); its two clients are added to the caller's `clients`.
start_singer() {
  start_client midisine:audio_out jack_midisine
  start_client voice:out jack_midiseq voice 48000 0 57 47000
}

jalv_step() {
  echo "== jalv under jackd --no-realtime -d dummy, MIDI from jack_midiseq, the periodicity detector"
  start_jack
  # jalv ends when its standard input closes: hold it open for the run. The
  # chord follows the periodicity detector (detector=1) here; the formants stay
  # shifted, since preserving them on the pure sine would take the voices down.
  (sleep 10) | timeout -k 5 40 stdbuf -oL jalv -n zkc -c voice_source=1 -c mode=0 -c detector=1 "$uri" \
    > "$work/jalv.log" 2>&1 &
  local jalv_pid=$!
  pids+=("$jalv_pid")
  port_appears zkc:midi_in || fail "jalv's ports did not appear: $(cat "$work/jalv.log")"
  # The singer holds A4; the keyboard: C major, then F major, each for one second.
  local clients=()
  start_singer
  start_client keys:out jack_midiseq keys 96000 0 60 47000 0 64 47000 0 67 47000 48000 65 47000 48000 69 47000 \
    48000 72 47000
  grep -q "playback latency = \[ 2048 2048 \]" <<<"$(jack_lsp -l zkc:out)" ||
    fail "JACK does not see the plug-in's latency: $(jack_lsp -l zkc:out)"
  pass "JACK sees the 2048-sample latency on zkc:out"
  # Checked one by one: this step runs where `set -e` does not apply.
  jack_connect voice:out midisine:midi_in || fail "jack_connect voice:out midisine:midi_in"
  jack_connect midisine:audio_out zkc:in || fail "jack_connect midisine:audio_out zkc:in"
  jack_connect keys:out zkc:midi_in || fail "jack_connect keys:out zkc:midi_in"
  timeout -k 5 20 jack_rec -f "$work/jalv.wav" -d 5 zkc:out > /dev/null 2>&1 || fail "jack_rec"
  # Stop in order: jalv (its input closes), the other clients, then the server.
  local n
  for ((n = 0; n < 150; n++)); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.1; done
  stop "$jalv_pid" "${clients[@]}"
  stop "$jackd_pid"
  pids=()
  # jalv lists the controls it set: the detector port took the option.
  grep -q "^detector = 1\.0" "$work/jalv.log" || { echo "jalv did not set detector=1: $(grep "^detector" "$work/jalv.log")" >&2; return 1; }
  # Each half second is one of the two chords (or the change between them).
  local major=0 fourth=0 t levels table=""
  for t in 0 0.5 1 1.5 2 2.5 3 3.5 4; do
    mapfile -t levels < <("$probe" levels "$work/jalv.wav" "$t" "$(awk -v t="$t" 'BEGIN { print t + 0.5 }')" \
      261.63 329.63 392.00 349.23 440.00 523.25)
    table+="   $t s: C4 E4 G4 ${levels[*]:0:3} | F4 A4 C5 ${levels[*]:3:3}"$'\n'
    if holds "${levels[0]}" ">" 0.05 && holds "${levels[1]}" ">" 0.05 && holds "${levels[2]}" ">" 0.05 &&
       holds "${levels[3]}" "<" 0.01 && holds "${levels[4]}" "<" 0.01 && holds "${levels[5]}" "<" 0.01; then
      major=$((major + 1))
    fi
    if holds "${levels[3]}" ">" 0.05 && holds "${levels[4]}" ">" 0.05 && holds "${levels[5]}" ">" 0.05 &&
       holds "${levels[0]}" "<" 0.01 && holds "${levels[1]}" "<" 0.01 && holds "${levels[2]}" "<" 0.01; then
      fourth=$((fourth + 1))
    fi
  done
  if [ "$major" -lt 1 ] || [ "$fourth" -lt 1 ]; then
    echo "the MIDI notes did not change the chord (C major windows $major, F major windows $fourth)$(stalled_clients):" >&2
    echo -n "$table" >&2
    return 1
  fi
  pass "real time under JACK with the periodicity detector: the held notes became the chord (C major in $major, F major in $fourth half-seconds)"
  echo "   JACK reported $(grep -ci xrun "$work/jackd.log" || true) xruns"
}

# jalv.gtk3 with the plug-in's own UI on a virtual display of its own, a JACK
# server of its own and a held A4 (a 440 Hz sine, as in the README's render
# example) played into it by jack-play. Writes jalv's log with the plug-in =>
# UI messages (-d) to $work/jalv-ui.log, the window tree to $work/ui-tree.txt
# and, given a file name, a picture of the screen.
jalv_ui_run() { # [picture.png]
  sox -n -r 48000 -c 1 -b 32 -e floating-point "$work/a4.wav" synth 30 sine 440 vol 0.5 2>/dev/null
  start_jack
  # Only jalv and the X tools need the display: the JACK clients stay outside it.
  timeout -k 5 60 xvfb-run -a -s "-screen 0 1280x1000x24" bash -c '
    timeout -k 5 40 jalv.gtk3 -d --jack-name zkcui "$1" > "$2/jalv-ui.log" 2>&1 &
    jalv=$!
    # The window of the UI, named by it, inside jalv'"'"'s.
    for ((n = 0; n < 100; n++)); do
      xwininfo -root -tree > "$2/ui-tree.txt" 2>/dev/null
      grep -q "\"zk chord status\"" "$2/ui-tree.txt" && [ -n "$(jack_lsp zkcui:in 2>/dev/null)" ] && break
      sleep 0.1
    done
    timeout -k 5 40 jack-play -u -n tone "$2/a4.wav" > /dev/null 2>&1 &
    tone=$!
    for ((n = 0; n < 50; n++)); do jack_connect tone:out_1 zkcui:in 2>/dev/null && break; sleep 0.1; done
    # The machine settles within a second; the UI draws at the next status.
    sleep 3
    if [ -n "$3" ]; then import -window root png:- | convert - -bordercolor black -border 1 -trim +repage "$3"; fi
    # The clients before the server (which the caller stops).
    kill -TERM -- -$tone -$jalv 2>/dev/null
    wait $tone $jalv 2>/dev/null
    true
  ' ui "$uri" "$work" "${1:-}" || true
  stop "$jackd_pid"
  pids=()
}

ui_step() {
  echo "== the status UI: lv2info, jalv.gtk3 under Xvfb with a held A4"
  local info
  info="$(timeout 30 lv2info "$uri")"
  echo "$info" | grep -A3 "UIs:" | sed 's/^\s*/   /'
  grep -q "^\s*$uri#ui$" <<<"$info" || fail "lv2info lists no UI"
  grep -q "Class:.*/extensions/ui#X11UI" <<<"$info" || fail "lv2info: the UI is no X11UI"
  grep -q "Binary:.*/zkchord.lv2/zkchord_ui.so" <<<"$info" || fail "lv2info: the UI's binary"
  pass "lv2info lists the X11 UI $uri#ui in zkchord_ui.so"
  jalv_ui_run
  grep -q "^UI: *$uri#ui$" "$work/jalv-ui.log" || { echo "jalv did not choose the UI: $(head -n 3 "$work/jalv-ui.log")" >&2; return 1; }
  grep -q '"zk chord status"' "$work/ui-tree.txt" || { echo "no window of the UI in jalv's" >&2; return 1; }
  pass "jalv.gtk3 loads the UI ($(grep -m1 "^UI:" "$work/jalv-ui.log" | tr -s ' ')) and shows its window"
  # What the plug-in told the UI through jalv: the status, and once the tone
  # had reached it the detected A4 (note 57, 441.11 Hz on this estimator).
  local sent held
  sent="$(grep -c "^## Plugin => UI" "$work/jalv-ui.log" || true)"
  held="$(grep -c 'status#detectedNote> "57"' "$work/jalv-ui.log" || true)"
  [ "$sent" -gt 0 ] || { echo "the plug-in sent the UI nothing" >&2; return 1; }
  [ "$held" -gt 0 ] || { echo "no status with the A4 reached the UI ($sent messages)$(stalled_clients)" >&2; return 1; }
  # The plug-ins' periodicity detector reads the A4 as 440.0 Hz (the machine's own, 441.1).
  grep -q 'status#currentHz> "440\.0' "$work/jalv-ui.log" || { echo "no 440.0 Hz in the UI's messages" >&2; return 1; }
  pass "the plug-in's status reached the UI through jalv: $sent messages, $held of them with the held A4"
}

ui_screenshot() {
  echo "== the status UI in jalv.gtk3 on a held A4: docs/lv2-status-ui.png"
  jalv_ui_run "$root/docs/lv2-status-ui.png"
  grep -q '"zk chord status"' "$work/ui-tree.txt" || fail "no window of the UI in jalv's"
  echo "wrote docs/lv2-status-ui.png; the render tool on the same tone:"
  "$render" --status "${plugin_defaults[@]}" "$work/a4.wav" "$work/a4-out.wav" | grep -E "^(Selected|Scale as|Input|Generated)"
}

# The stereo plug-in in jalv: A4 on both inputs; the third (C5) panned hard
# left and the fifth (E5) hard right come out on their own sides only.
jalv_stereo_step() {
  echo "== jalv under JACK: the stereo plug-in, voices where their pans put them"
  start_jack
  (sleep 8) | timeout -k 5 40 stdbuf -oL jalv -n zks -c pan_2=-100 -c pan_3=100 "$stereo_uri" \
    > "$work/jalv-stereo.log" 2>&1 &
  local jalv_pid=$!
  pids+=("$jalv_pid")
  port_appears zks:out_r || fail "the stereo plug-in's ports did not appear: $(cat "$work/jalv-stereo.log")"
  local clients=()
  start_singer
  grep -q "playback latency = \[ 2048 2048 \]" <<<"$(jack_lsp -l zks:out_r)" ||
    fail "JACK does not see the stereo plug-in's latency: $(jack_lsp -l zks:out_r)"
  jack_connect voice:out midisine:midi_in || fail "jack_connect voice:out midisine:midi_in"
  jack_connect midisine:audio_out zks:in_l || fail "jack_connect midisine:audio_out zks:in_l"
  jack_connect midisine:audio_out zks:in_r || fail "jack_connect midisine:audio_out zks:in_r"
  timeout -k 5 20 jack_rec -f "$work/jalv-left.wav" -d 3 zks:out_l > /dev/null 2>&1 &
  local rec_left=$!
  timeout -k 5 20 jack_rec -f "$work/jalv-right.wav" -d 3 zks:out_r > /dev/null 2>&1 || fail "jack_rec out_r"
  wait "$rec_left" || fail "jack_rec out_l"
  local n
  for ((n = 0; n < 150; n++)); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.1; done
  stop "$jalv_pid" "${clients[@]}"
  stop "$jackd_pid"
  pids=()
  local left right
  mapfile -t left < <("$probe" levels "$work/jalv-left.wav" 1 2.5 523.25 659.25)
  mapfile -t right < <("$probe" levels "$work/jalv-right.wav" 1 2.5 523.25 659.25)
  if holds "${left[0]}" ">" 0.05 && holds "${left[1]}" "<" 0.005 && holds "${right[1]}" ">" 0.05 &&
     holds "${right[0]}" "<" 0.005; then
    pass "real time under JACK: C5 on the left (${left[0]}, right ${right[0]}), E5 on the right (${right[1]}, left ${left[1]})"
    return 0
  fi
  echo "the pans did not place the voices: left C5 ${left[0]} E5 ${left[1]}, right C5 ${right[0]} E5 ${right[1]}$(stalled_clients)" >&2
  return 1
}

# One Ardour 7 headless session (ardour7-lua, dummy backend): a track of
# CHANNELS inputs recorded, its takes replaced by the test signal
# ($work/ardour-in.wav), the plug-in URI inserted with the dry level at 0 dB
# and PARAMS ("index=value,..."), the session exported at RATE (48000 unless
# given); sets `exported` and checks that Ardour read LATENCY (2048 unless given).
ardour_session() { # channels uri params [rate [latency]]
  local session="$work/ardour-session" exports="$work/ardour-export" out status
  local rate="${4:-48000}" latency="${5:-2048}"
  rm -rf "$session" "$exports" "$work/ardour-session-recorded"
  mkdir -p "$exports"
  export ZK_SESSION_DIR="$session" ZK_EXPORT_DIR="$exports" ZK_SECONDS=4 ZK_CHANNELS="$1" ZK_PLUGIN_URI="$2" \
    ZK_PARAMS="$3" ZK_RATE="$rate" ZK_LATENCY="$latency"
  # Ardour keeps its configuration and caches in a home of this run's own.
  local home="$work/ardour-home"
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout 120 ardour7-lua "$root/tests/lv2/ardour_record.lua" > "$work/ardour1.log" 2>&1 ||
    fail "ardour7-lua recording: $(tail -n 5 "$work/ardour1.log")"
  # No headless import: each recorded take is replaced by the test signal of its length.
  local takes take frames
  mapfile -t takes < <(find "$session/interchange" -name '*.wav')
  [ "${#takes[@]}" -eq "$1" ] || fail "Ardour recorded ${#takes[@]} files on a track of $1 inputs"
  frames="$(soxi -s "${takes[0]}" 2>/dev/null)"
  # A steady A3 (for the chord), then a glide (for an unambiguous alignment).
  sox -n -r "$rate" -c 1 -b 32 -e floating-point "$work/steady.wav" synth "$((2 * rate))s" sine 220 vol 0.5 2>/dev/null
  sox -n -r "$rate" -c 1 -b 32 -e floating-point "$work/glide.wav" synth "$((frames - 2 * rate))s" sine 220-440 \
    vol 0.5 2>/dev/null
  sox "$work/steady.wav" "$work/glide.wav" -b 32 -e floating-point "$work/ardour-in.wav" 2>/dev/null
  for take in "${takes[@]}"; do cp "$work/ardour-in.wav" "$take"; done
  rm -rf "$session/peaks/"*
  cp -r "$session" "$work/ardour-session-recorded"
  # Ardour 7.3's headless export corrupts its own heap now and then (a double
  # free in its export channels or graph; seen here in 2 to 4 of 15 runs with
  # this plug-in, x42's fat1 and rubberband-lv2 alike): up to four attempts,
  # each on a fresh copy of the recorded session.
  local attempt
  for attempt in 1 2 3 4; do
    rm -rf "$session" "$exports"
    cp -r "$work/ardour-session-recorded" "$session"
    mkdir -p "$exports"
    status=0
    (ulimit -c 0; HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout 120 ardour7-lua \
      "$root/tests/lv2/ardour_export.lua" > "$work/ardour2.log" 2>&1) || status=$?
    out="$(cat "$work/ardour2.log")"
    if [ "$status" -eq 0 ] && grep -q "^exported" <<<"$out"; then break; fi
    echo "   note: attempt $attempt: ardour7-lua ended with status $status: $(tail -n 1 "$work/ardour2.log")"
    [ "$attempt" -lt 4 ] || fail "Ardour export: $(tail -n 5 "$work/ardour2.log")"
  done
  grep -q "^plugin latency $latency$" <<<"$out" || fail "Ardour did not read the latency $latency: $out"
  grep -q "^track latency $latency$" <<<"$out" || fail "Ardour's track latency: $out"
  pass "Ardour reads the latency of $2 on a track of $1 inputs at $rate Hz: $latency samples"
  exported="$(find "$exports" -name '*.wav' | head -n 1)"
  [ -n "$exported" ] || fail "no exported file"
}

ardour_step() {
  echo "== Ardour 7 headless (ardour7-lua, dummy backend)"
  local exported lag levels
  ardour_session 1 "$uri" ""
  lag="$("$probe" lag "$work/ardour-in.wav" "$exported" 2100)"
  [ "$lag" = "0" ] || fail "the export lies $lag samples off the input"
  # Default chord on A3 in C major: A3 itself, C4 (the third) and E4 (the fifth).
  mapfile -t levels < <("$probe" levels "$exported" 0.5 1.9 261.63 329.63)
  holds "${levels[0]}" ">" 0.05 && holds "${levels[1]}" ">" 0.05 ||
    fail "no chord in the export (C4 ${levels[0]}, E4 ${levels[1]})"
  pass "the export is aligned with the input (lag 0) and holds the chord (C4 ${levels[0]}, E4 ${levels[1]})"
}

# At 96 kHz: the converted path's latency, then native_rate switched on once
# the plug-in runs: Ardour reads the new latency (2048) and the export stays aligned.
ardour_rate_attempt() { # converted-latency
  local lag
  # The voices 40 dB down (output_gain, control 5): the alignment is the dry
  # signal's, which a chord of a steady tone would blur by whole periods.
  ardour_session 1 "$uri" "5=-40" 96000 "$1"
  lag="$("$probe" lag "$work/ardour-in.wav" "$exported" 2100)"
  [ "$lag" = "0" ] || { echo "   at 96 kHz, converted: the export lies $lag samples off the input"; return 1; }
  # Control ports counted in port order, outputs too: native_rate is 65.
  ardour_session 1 "$uri" "5=-40,65=1" 96000 2048
  lag="$("$probe" lag "$work/ardour-in.wav" "$exported" 2100)"
  [ "$lag" = "0" ] || { echo "   at 96 kHz, native_rate on: the export lies $lag samples off the input"; return 1; }
}

ardour_rate_step() {
  echo "== Ardour 7 headless: a 96 kHz session, native_rate off and on"
  local converted
  sox -n -r 96000 -c 1 -b 32 -e floating-point "$work/in96.wav" synth 1 sine 220 vol 0.5 2>/dev/null
  converted="$("$render" --raw "${plugin_defaults[@]}" "$work/in96.wav" "$work/rate-probe.wav" | sed -n 's/.*(latency \([0-9]*\) samples).*/\1/p')"
  [ -n "$converted" ] || fail "the render tool told no converted latency at 96 kHz"
  # The dummy backend's faster-than-real-time run at 96 kHz once drifted on a
  # loaded machine: one more try before failing, and said so.
  ardour_rate_attempt "$converted" || { echo "   note: the 96 kHz sessions once more"; ardour_rate_attempt "$converted"; } ||
    fail "Ardour at 96 kHz: an export off the input"
  pass "native_rate set in a running 96 kHz session: latency $converted -> 2048, both exports aligned (lag 0)"
}

# The stereo plug-in on a stereo track: the third (C4) panned hard left, the
# fifth (E4) hard right; the export's two sides aligned and each holding its voice only.
ardour_stereo_step() {
  echo "== Ardour 7 headless: the stereo plug-in on a stereo track"
  local exported side lag left right
  # Control ports counted in port order, outputs too: pan_2 is 68, pan_3 69.
  ardour_session 2 "$stereo_uri" "68=-100,69=100"
  for side in 1 2; do
    sox "$exported" "$work/ardour-side-$side.wav" remix "$side" 2>/dev/null
    lag="$("$probe" lag "$work/ardour-in.wav" "$work/ardour-side-$side.wav" 2100)"
    [ "$lag" = "0" ] || fail "side $side of the stereo export lies $lag samples off the input"
  done
  mapfile -t left < <("$probe" levels "$work/ardour-side-1.wav" 0.5 1.9 261.63 329.63)
  mapfile -t right < <("$probe" levels "$work/ardour-side-2.wav" 0.5 1.9 261.63 329.63)
  holds "${left[0]}" ">" 0.05 && holds "${left[1]}" "<" 0.005 && holds "${right[1]}" ">" 0.05 &&
    holds "${right[0]}" "<" 0.005 ||
    fail "the voices are not where their pans put them (left C4 ${left[0]} E4 ${left[1]}, right C4 ${right[0]} E4 ${right[1]})"
  pass "both sides aligned (lag 0); C4 on the left (${left[0]}, right ${right[0]}), E4 on the right (${right[1]}, left ${left[1]})"
}

performance() {
  echo "== CPU seconds per second of audio through lv2file (20 s, 48 kHz mono, 512-frame blocks)"
  export LV2_PATH="$bundle_parent:/usr/lib/lv2"
  make_input "$work/in.wav" 20
  # One run of `lv2file ARGS...` on $input; prints user+system CPU seconds per second of audio.
  local input="$work/in.wav"
  cpu() {
    local TIMEFORMAT='%U %S' t
    t="$( { time lv2file -i "$input" -o "$work/out.wav" --ignore-clipping "$@" > /dev/null 2>&1; } 2>&1)"
    awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.4f", (a[1] + a[2]) / 20 }'
  }
  # The peers' URIs as their installed bundles declare them (x42-plugins, rubberband-lv2).
  local installed fat_uri rb_uri
  installed="$(lv2ls)"
  fat_uri="$(grep -m1 -E '/fat1$' <<< "$installed")" || fail "fat1 is not installed (x42-plugins)"
  rb_uri="$(grep -m1 -E 'rubberband#mono$' <<< "$installed")" ||
    fail "the mono pitch shifter of rubberband-lv2 is not installed"
  local voices zk fat rb notes p v
  printf '| Voices | zk chord | x42 fat1 (one per voice) | rubberband-lv2 (one per voice) | fat1 / zk chord | rubberband / zk chord |\n'
  printf '|---|---|---|---|---|---|\n'
  for voices in 1 3 16; do
    notes=()
    for ((v = 1; v <= 16; v++)); do
      if [ "$v" -le "$voices" ]; then notes+=(-p "note_$v:$((59 + v))"); else notes+=(-p "note_$v:11"); fi
    done
    zk="$(cpu "${notes[@]}" "$uri")"
    fat=0
    rb=0
    for ((p = 0; p < voices; p++)); do
      fat="$(awk -v a="$fat" -v b="$(cpu "$fat_uri")" 'BEGIN { printf "%.4f", a + b }')"
      rb="$(awk -v a="$rb" -v b="$(cpu -p semitones:3 "$rb_uri")" \
        'BEGIN { printf "%.4f", a + b }')"
    done
    printf '| %d | %s | %s | %s | %s | %s |\n' "$voices" "$zk" "$fat" "$rb" \
      "$(awk -v a="$fat" -v b="$zk" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="$rb" -v b="$zk" 'BEGIN { printf "%.2f", a / b }')"
  done

  echo
  echo "== The stereo plug-in at 3 voices: the same input on both channels of a stereo file"
  echo "   (the best of 15 runs, mono and stereo in turn, and the median of the ratios; the peers the best of 5)"
  local rbs_uri
  rbs_uri="$(grep -m1 -E 'rubberband#stereo$' <<< "$installed")" ||
    fail "the stereo pitch shifter of rubberband-lv2 is not installed"
  sox "$work/in.wav" -c 2 "$work/in-stereo.wav" remix 1 1 2>/dev/null
  # The smaller of two numbers, or the second when the first is empty.
  least() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (a == "" || b < a) ? b : a }'; }
  best() { # ARGS...: the best of five runs of `cpu ARGS...`
    local r m=""
    for r in 1 2 3 4 5; do m="$(least "$m" "$(cpu "$@")")"; done
    echo "$m"
  }
  notes=()
  for ((v = 1; v <= 16; v++)); do
    if [ "$v" -le 3 ]; then notes+=(-p "note_$v:$((59 + v))"); else notes+=(-p "note_$v:11"); fi
  done
  local zk_mono="" zk_stereo="" ratios=() r one two fat_stereo rb_stereo
  for r in $(seq 15); do
    input="$work/in.wav"
    one="$(cpu "${notes[@]}" "$uri")"
    input="$work/in-stereo.wav"
    two="$(cpu "${notes[@]}" "$stereo_uri")"
    zk_mono="$(least "$zk_mono" "$one")"
    zk_stereo="$(least "$zk_stereo" "$two")"
    ratios+=("$(awk -v a="$two" -v b="$one" 'BEGIN { printf "%.3f", a / b }')")
  done
  local median
  median="$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 8p)"
  # On the stereo file lv2file runs mono fat1 once per channel; Rubber Band's stereo shifter takes both.
  fat_stereo="$(awk -v a="$(best "$fat_uri")" 'BEGIN { printf "%.4f", 3 * a }')"
  rb_stereo="$(awk -v a="$(best -p semitones:3 "$rbs_uri")" 'BEGIN { printf "%.4f", 3 * a }')"
  input="$work/in.wav"
  printf '| zk chord mono | zk chord (stereo) | stereo / mono (best; median) | x42 fat1 (one per voice and channel) | rubberband-lv2 stereo (one per voice) |\n'
  printf '|---|---|---|---|---|\n'
  printf '| %s | %s | %s; %s | %s | %s |\n' "$zk_mono" "$zk_stereo" \
    "$(awk -v a="$zk_stereo" -v b="$zk_mono" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v m="$median" 'BEGIN { printf "%.2f", m }')" "$fat_stereo" "$rb_stereo"

  echo
  echo "== The live engine (-p engine:1, lowest pitch 80 Hz) beside the spectral one, mono"
  echo "   (the best of 9 runs of each, in turn, and the median of the ratios)"
  printf '| Voices | spectral | live | live / spectral (best; median) |\n'
  printf '|---|---|---|---|\n'
  local spectral live
  for voices in 3 16; do
    notes=()
    for ((v = 1; v <= 16; v++)); do
      if [ "$v" -le "$voices" ]; then notes+=(-p "note_$v:$((59 + v))"); else notes+=(-p "note_$v:11"); fi
    done
    spectral="" live="" ratios=()
    for r in $(seq 9); do
      one="$(cpu "${notes[@]}" "$uri")"
      two="$(cpu "${notes[@]}" -p engine:1 "$uri")"
      spectral="$(least "$spectral" "$one")"
      live="$(least "$live" "$two")"
      ratios+=("$(awk -v a="$two" -v b="$one" 'BEGIN { printf "%.3f", a / b }')")
    done
    median="$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 5p)"
    printf '| %d | %s | %s | %s; %s |\n' "$voices" "$spectral" "$live" \
      "$(awk -v a="$live" -v b="$spectral" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v m="$median" 'BEGIN { printf "%.2f", m }')"
  done
}

screenshot() {
  echo "== jalv's GTK window under Xvfb: docs/lv2-controls.png"
  xvfb-run -a -s "-screen 0 1280x1000x24" bash -c '
    set -e
    export JACK_DEFAULT_SERVER="zkchord-shot-$$" JACK_NO_START_SERVER=1
    timeout -k 5 60 jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 > /dev/null 2>&1 &
    jack=$!
    timeout 15 jack_wait -w > /dev/null 2>&1
    timeout -k 5 40 jalv.gtk3 --generic-ui -n zkchord -c scale=1 -c root=9 -c note_1=72 -c note_2=76 -c note_3=69 \
      -c detune_2=-6 "$1" > /dev/null 2>&1 &
    jalv=$!
    sleep 6
    # The window without the empty root around it.
    import -window root png:- | convert - -bordercolor black -border 1 -trim +repage "$2"
    # The client before the server.
    kill -TERM -- -$jalv 2>/dev/null || true
    wait $jalv 2>/dev/null || true
    kill -TERM -- -$jack 2>/dev/null || true
    wait $jack 2>/dev/null || true
  ' screenshot "$uri" "$root/docs/lv2-controls.png"
  echo "wrote docs/lv2-controls.png"
}

case "$action" in
  check)
    validate
    lv2file_step
    jalv_step || fail "jalv: no chord change"
    ui_step || fail "jalv.gtk3: the status UI"
    jalv_stereo_step || fail "jalv: stereo pans"
    ardour_step
    ardour_stereo_step
    ardour_rate_step
    echo "LV2 hosts: all passed."
    ;;
  performance) performance ;;
  screenshot) screenshot ;;
  ui-screenshot) ui_screenshot ;;
esac
