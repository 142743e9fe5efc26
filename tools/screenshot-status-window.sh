#!/usr/bin/env bash
# Takes a picture of the status window of the Windows build, open on a machine
# that harmonizes an A4 with the default chord (C5 E5 G5, C Diatonic), and saves
# it as docs/status-window.png. Runs the window test executable in its --hold
# mode under Wine on a virtual display and crops the picture to the window.
#
#   tools/screenshot-status-window.sh [WINDOWS-BUILD-FOLDER] [OUTPUT.png]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/win32}"
output="${2:-$root/docs/status-window.png}"
exe="$build/bin/zkchord_window_tests.exe"
[ -f "$exe" ] || { echo "no $exe: build the Windows tree first" >&2; exit 1; }

# A Wine prefix of its own, in which Wine draws the windows' frames and captions
# itself: the virtual display has no window manager that would draw them.
export WINEPREFIX="$root/build/wine-prefix-screenshot"
# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
if [ ! -f "$WINEPREFIX/.frames-drawn-by-wine" ]; then
  for value in Decorated Managed; do
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v "$value" /d N /f >/dev/null 2>&1
  done
  wineserver -w
  touch "$WINEPREFIX/.frames-drawn-by-wine"
fi
mkdir -p "$(dirname "$output")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# On the virtual display: start the window, wait until it reports where it is
# (it does so once its five lines are shown), let it paint, take the picture.
cat >"$work/shoot.sh" <<'SHOOT'
set -euo pipefail
exe="$1"; work="$2"; output="$3"
cd "$(dirname "$exe")"
wine "$exe" --hold 6 >"$work/place.txt" 2>"$work/wine.log" &
holder=$!
for _ in $(seq 1 300); do
  grep -q '^window ' "$work/place.txt" 2>/dev/null && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q '^window ' "$work/place.txt"; then
  echo "the window did not open" >&2; cat "$work/wine.log" >&2; exit 1
fi
sleep 1
read -r _ left top width height < <(grep '^window ' "$work/place.txt" | tr -d '\r')
# Keep the crop on the screen: the window may reach past its edges.
[ "$left" -lt 0 ] && { width=$((width + left)); left=0; }
[ "$top" -lt 0 ] && { height=$((height + top)); top=0; }
import -window root -crop "${width}x${height}+${left}+${top}" +repage "$output"
wait "$holder"
SHOOT
xvfb-run -a -s "-screen 0 400x300x24" bash "$work/shoot.sh" "$exe" "$work" "$output"
echo "saved $output"
