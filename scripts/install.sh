#!/usr/bin/env bash
# Builds the native release and installs it for the current user, no root
# needed: the render tool in ~/.local/bin (its library in ~/.local/lib/zkchord),
# the LV2 bundle in ~/.lv2, and the VST3 and CLAP plug-ins in ~/.vst3 and
# ~/.clap, where hosts look. It lays out the Linux release archive's folder
# (scripts/package.sh) and runs that folder's install.sh, as a user of the
# archive does. Safe to run again.
#   bash scripts/install.sh [--prefix DIR] [--lv2-dir DIR] [--vst3-dir DIR] [--clap-dir DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n 's/^#   //p' "$0"; exit 0 ;;
esac
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
bash "$root/scripts/package.sh" --linux-folder "$folder/zk-chord"
bash "$folder/zk-chord/install.sh" "$@"
