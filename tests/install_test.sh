#!/usr/bin/env bash
# cmake --install into a fresh prefix: the installed render tool finds its
# library and renders, and an LV2 host finds the installed bundle.
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/zkchord-render" ] || { echo "no render tool installed"; exit 1; }
[ -f "$prefix/lib/zkchord/libzkchord.so" ] || { echo "no library installed"; exit 1; }
[ -f "$prefix/share/doc/zkchord/LICENSE" ] || { echo "no licence installed"; exit 1; }
"$prefix/bin/zkchord-render" --out-dir "$prefix/demo" > "$prefix/render.log"
grep -q "delay-compensated" "$prefix/render.log" || { cat "$prefix/render.log"; exit 1; }
[ -s "$prefix/demo/demo-output.wav" ] || { echo "the installed tool wrote no output"; exit 1; }
info="$(LV2_PATH="$prefix/lib/lv2" lv2info urn:zkchord:harmonizer)"
grep -q "Has latency:.*yes" <<< "$info" || { echo "lv2info on the installed bundle: $info"; exit 1; }
[ -f "$prefix/lib/lv2/zkchord.lv2/LICENSE" ] || { echo "no licence in the installed bundle"; exit 1; }
LV2_PATH="$prefix/lib/lv2" lv2info urn:zkchord:harmonizer-stereo > /dev/null
echo "ok: installed under a prefix, rendered, and lv2info read both plug-ins"
