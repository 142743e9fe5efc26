#!/usr/bin/env bash
# The detector on a real recording: a flute melody that timidity renders with
# the freepats instruments (both from Debian, installed by scripts/setup.sh) must
# be tracked within 50 cents of aubiopitch's pitch on at least the share that
# scripts/quality/clips.py names, a little under what docs/QUALITY.md measured.
#   real_melody_test.sh RENDER_TOOL
# Exits 77 (skipped) only when a tool or the instruments are not installed.
set -euo pipefail
render="$1"
quality="$(cd "$(dirname "${BASH_SOURCE[0]}")/../scripts/quality" && pwd)"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

for tool in "$python" timidity aubiopitch sox; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"; exit 77
  fi
done
if [ ! -f /etc/timidity/freepats.cfg ]; then
  echo "SKIPPED: freepats is not installed (scripts/setup.sh installs it)"; exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
read -r clip min_share < <("$python" "$quality/clips.py" --melody-test)
"$python" "$quality/clips.py" "$clip" "$work/$clip.wav"
"$render" --trace "$work/$clip.wav" "$work/out.wav" > "$work/trace.txt"
aubiopitch -i "$work/$clip.wav" -B 2048 -H 256 > "$work/aubio.txt"
echo "$clip melody, least share within 50 cents $min_share"
"$python" "$quality/pitch_agreement.py" "$work/trace.txt" "$work/aubio.txt" --min-share "$min_share"
