#!/usr/bin/env bash
# Measures zkchord-render on real recordings made at run time from Debian
# packages and writes docs/QUALITY.md (with pictures in docs/quality/).
#   bash scripts/quality.sh [--render PATH] [--revision TEXT] [--work DIR] [--run NAME=FLAGS]...
# --render: the render tool to measure (default: build/native/bin/zkchord-render,
# built from this checkout); --revision: the sources it was built from, for the
# report (default: this checkout's commit); --work: where the clips and outputs
# go (default out/quality); --run: a named set of extra render flags measured
# against ground truth beside the defaults (e.g. --run "periodicity=--detector
# periodicity"), as many as wanted, beside the runs measured always: the
# defaults, the natural voices' options and the live engine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

render=""
revision=""
work="out/quality"
runs=(--run "default=" --run "periodicity=--detector periodicity"
  --run "natural=--detector periodicity --formants preserve" --run "live=--engine live")
while [ $# -gt 0 ]; do
  case "$1" in
    --render) render="$2"; shift 2 ;;
    --revision) revision="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --run) runs+=(--run "$2"); shift 2 ;;
    *) echo "usage: bash scripts/quality.sh [--render PATH] [--revision TEXT] [--work DIR] [--run NAME=FLAGS]..." >&2
       exit 2 ;;
  esac
done

# The material and the tools measured beside the machine; installed here only,
# since nothing else needs them (setup.sh installs what the tests use).
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(python3 sox aubio-tools praat timidity freepats sonic-pi-samples espeak-ng rubberband-cli soundstretch
  fluidsynth fluid-soundfont-gm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

if [ -z "$render" ]; then
  render="build/native/bin/zkchord-render"
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/native --target zkchord-render
fi
if [ -z "$revision" ] && [ "$render" != "build/native/bin/zkchord-render" ]; then
  revision="the given tool $(basename "$render") (sources not stated)"
fi
if [ -z "$revision" ]; then
  revision="commit $(git rev-parse --short HEAD)"
  if [ -n "$(git status --porcelain --untracked-files=no -- . ':!docs')" ]; then
    revision="$revision with local changes"
  fi
fi

mkdir -p "$work"
# Debian's python3 (the scripts use its standard library only).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -B "$root/scripts/quality/report.py" "$render" "$revision" "$work" docs/QUALITY.md docs/quality
"$python" -B "$root/scripts/quality/ground_truth.py" "$render" "$work/ground-truth" \
  "$work/ground-truth.md" "${runs[@]}"
"$python" -B "$root/scripts/quality/harmony.py" "$render" "$work/harmony" "$work/harmony.md" \
  "${runs[@]}"
"$python" -B "$root/scripts/quality/formants.py" "$render" "$work/formants" "$work/formants.md" \
  "${runs[@]}"
rm -rf "$work/live/pictures"
"$python" -B "$root/scripts/quality/live.py" "$render" "$work/live" "$work/live.md" "${runs[@]}"
cp "$work/live/pictures/"*.png docs/quality/
{ echo; cat "$work/ground-truth.md"; echo; cat "$work/harmony.md"; echo; cat "$work/formants.md"
  echo; cat "$work/live.md"; } >> docs/QUALITY.md
# The natural voices' and the live engine's targets, kept by hand from these
# figures and the hop timer's.
for targets in "$root/docs/quality/natural-targets.md" "$root/docs/quality/live-targets.md"; do
  if [ -f "$targets" ]; then { echo; cat "$targets"; } >> docs/QUALITY.md; fi
done
echo "wrote docs/QUALITY.md and docs/quality/"
