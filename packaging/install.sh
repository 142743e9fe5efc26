#!/usr/bin/env bash
# Installs zk chord from this folder for the current user, no root needed: the
# LV2 bundle in ~/.lv2, the VST3 plug-in in ~/.vst3, the CLAP plug-in in
# ~/.clap, the render tool in ~/.local/bin (its library in ~/.local/lib/zkchord).
# Replaces an earlier copy; says where everything went.
#   bash install.sh [--prefix DIR] [--lv2-dir DIR] [--vst3-dir DIR] [--clap-dir DIR]
set -euo pipefail
from="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
prefix="$HOME/.local" lv2_dir="$HOME/.lv2" vst3_dir="$HOME/.vst3" clap_dir="$HOME/.clap"
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --lv2-dir) lv2_dir="$2"; shift 2 ;;
    --vst3-dir) vst3_dir="$2"; shift 2 ;;
    --clap-dir) clap_dir="$2"; shift 2 ;;
    *) echo "usage: $0 [--prefix DIR] [--lv2-dir DIR] [--vst3-dir DIR] [--clap-dir DIR]" >&2; exit 2 ;;
  esac
done
for item in bin/zkchord-render lib/zkchord/libzkchord.so zkchord.lv2/manifest.ttl "zk chord.vst3" "zk chord.clap" LICENSE; do
  [ -e "$from/$item" ] || { echo "install.sh: $from/$item is missing: unpack the whole archive" >&2; exit 1; }
done

# Copies SOURCE to DEST (a file or a folder), replacing what was there.
place() { # source dest
  mkdir -p "$(dirname "$2")"
  rm -rf "$2"
  cp -R "$1" "$2"
}
place "$from/bin/zkchord-render" "$prefix/bin/zkchord-render"
place "$from/lib/zkchord" "$prefix/lib/zkchord"
place "$from/LICENSE" "$prefix/share/doc/zkchord/LICENSE"
place "$from/zkchord.lv2" "$lv2_dir/zkchord.lv2"
place "$from/zk chord.vst3" "$vst3_dir/zk chord.vst3"
place "$from/zk chord.clap" "$clap_dir/zk chord.clap"

echo "installed:"
echo "  $prefix/bin/zkchord-render (loads $prefix/lib/zkchord/libzkchord.so)"
echo "  $lv2_dir/zkchord.lv2 (urn:zkchord:harmonizer and urn:zkchord:harmonizer-stereo)"
echo "  $vst3_dir/zk chord.vst3 (the stereo plug-in as VST3)"
echo "  $clap_dir/zk chord.clap (the stereo plug-in as CLAP)"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "note: $prefix/bin is not on your PATH; add it to run zkchord-render by name" ;;
esac
