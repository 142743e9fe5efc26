#!/usr/bin/env bash
# Builds the native release and installs it for the current user, no root
# needed: the render tool in ~/.local/bin (its library in ~/.local/lib/zkchord),
# the LV2 bundle in ~/.lv2, and the VST3 and CLAP plug-ins in ~/.vst3 and
# ~/.clap, where hosts look. Safe to run again.
#   bash scripts/install.sh [--prefix DIR] [--lv2-dir DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="$HOME/.local" lv2_dir="$HOME/.lv2" plugins=()
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --lv2-dir) lv2_dir="$2"; shift 2 ;;
    *) echo "usage: $0 [--prefix DIR] [--lv2-dir DIR]" >&2; exit 2 ;;
  esac
done
"$root/scripts/setup.sh"
cd "$root"
cmake --preset native >/dev/null
targets=(zkchord-render zkchord_plugin zkchord_lv2_bundle)
# The VST3 and CLAP plug-ins where Debian's DPF is there (setup.sh installs it).
if ninja -C build/native -t targets all 2>/dev/null | grep -q '^zkchord_dpf_plugins:'; then targets+=(zkchord_dpf_plugins); fi
cmake --build --preset native -j"$(nproc)" --target "${targets[@]}"
cmake --install build/native --prefix "$prefix" >/dev/null
# The bundle where the hosts look for the user's plug-ins, if that is elsewhere.
if [ "$(realpath -m "$lv2_dir")" != "$(realpath -m "$prefix/lib/lv2")" ]; then
  mkdir -p "$lv2_dir"
  rm -rf "$lv2_dir/zkchord.lv2"
  mv "$prefix/lib/lv2/zkchord.lv2" "$lv2_dir/zkchord.lv2"
  rmdir "$prefix/lib/lv2" 2>/dev/null || true
fi
# The VST3 and CLAP plug-ins in the user's own folders.
for kind in vst3 clap; do
  [ -d "$prefix/lib/$kind" ] || continue
  mkdir -p "$HOME/.$kind"
  for item in "$prefix/lib/$kind"/*; do
    rm -rf "$HOME/.$kind/$(basename "$item")"
    mv "$item" "$HOME/.$kind/"
  done
  rmdir "$prefix/lib/$kind" 2>/dev/null || true
  plugins+=("$HOME/.$kind")
done
echo "installed:"
echo "  $prefix/bin/zkchord-render (loads $prefix/lib/zkchord/libzkchord.so)"
echo "  $lv2_dir/zkchord.lv2 (urn:zkchord:harmonizer and urn:zkchord:harmonizer-stereo)"
for folder in "${plugins[@]}"; do echo "  $folder/ (the stereo plug-in as $(basename "$folder" | tr -d .))"; done
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "note: $prefix/bin is not on your PATH; add it to run zkchord-render by name" ;;
esac
