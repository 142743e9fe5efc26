#!/usr/bin/env bash
# Writes the release archives, named with the version of CMakeLists.txt:
#   dist/zk-chord-VERSION-linux-x86_64.tar.gz  the LV2 bundle, the VST3 bundle, the
#     CLAP plug-in, the render tool and the library it loads, LICENSE, README.txt and
#     an install.sh that copies them into the user's folders
#   dist/zk-chord-VERSION-windows.zip  the studio host's machine (zk chord.dll), the
#     Windows render tool, the VST3 bundle and the CLAP plug-ins for 64-bit and 32-bit
#     Windows (scripts/build-windows-plugins.sh), LICENSE, README.txt
# each with one top folder zk-chord-VERSION/. Installs what is missing first; safe
# to run again.
#   bash scripts/package.sh [--linux] [--windows] [--dist DIR]   (both archives by default)
#   bash scripts/package.sh --linux-folder DIR   only lays out the Linux archive's folder in DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${ZKCHORD_JOBS:-$(nproc)}"  # ZKCHORD_JOBS: fewer parallel jobs on a shared machine

linux=0 windows=0 dist="$root/dist" linux_folder=""
while [ $# -gt 0 ]; do
  case "$1" in
    --linux) linux=1; shift ;;
    --windows) windows=1; shift ;;
    --dist) dist="$2"; shift 2 ;;
    --linux-folder) linux_folder="$2"; shift 2 ;;
    *) echo "usage: $0 [--linux] [--windows] [--dist DIR] [--linux-folder DIR]" >&2; exit 2 ;;
  esac
done
if [ -z "$linux_folder" ] && [ "$linux$windows" = "00" ]; then linux=1 windows=1; fi
version="$("$root/scripts/version.sh")"
name="zk-chord-$version"
plugins_script="$root/scripts/build-windows-plugins.sh"
if [ "$windows" = 1 ] && [ ! -f "$plugins_script" ]; then
  echo "package.sh: $plugins_script is not there: the Windows archive needs its VST3 and CLAP builds" \
    "(bash scripts/package.sh --linux writes the Linux archive alone)" >&2
  exit 1
fi

"$root/scripts/setup.sh"
if [ "$linux$windows" != "00" ]; then
  mkdir -p "$dist"
  dist="$(cd "$dist" && pwd)"
fi
# Archives whose entries keep no user, group or build time but the last commit's.
stamp="$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)"

# The Linux archive's folder: the plug-ins at the top, the render tool in bin/
# with its library in lib/zkchord/, where it looks for it.
lay_out_linux() { # folder
  local folder="$1" build="$root/build/native"
  cmake --preset native >/dev/null
  local targets
  targets="$(ninja -C "$build" -t targets all 2>/dev/null)"
  # Not piped into grep -q: under pipefail, grep leaving early fails the pipe when ninja is still writing.
  if ! grep -q '^zkchord_dpf_plugins:' <<<"$targets"; then
    echo "package.sh: the VST3 and CLAP plug-ins are not built (no DPF: dpf-source)" >&2
    exit 1
  fi
  cmake --build --preset native -j"$jobs" --target zkchord-render zkchord_plugin zkchord_lv2_bundle zkchord_dpf_plugins
  rm -rf "$folder"
  mkdir -p "$folder/bin" "$folder/lib/zkchord"
  cp "$build/bin/zkchord-render" "$folder/bin/"
  cp "$build/bin/libzkchord.so" "$folder/lib/zkchord/"
  cp -R "$build/lib/lv2/zkchord.lv2" "$build/lib/vst3/zk chord.vst3" "$build/lib/clap/zk chord.clap" "$folder/"
  cp LICENSE packaging/install.sh "$folder/"
  sed "s/@VERSION@/$version/" packaging/README-linux.txt > "$folder/README.txt"
}

# The Windows VST3 and CLAP files, checked for the architecture each folder names.
windows_plugin_files() { # prints the folder that holds them
  local from file
  from="$(bash "$plugins_script" | tail -n 1)"
  for file in "zk chord.vst3/Contents/x86_64-win/zk chord.vst3" "zk chord.vst3/Contents/x86-win/zk chord.vst3" \
    "x86_64/zk chord.clap" "x86/zk chord.clap"; do
    [ -f "$from/$file" ] || { echo "package.sh: no $from/$file" >&2; exit 1; }
    case "$file" in
      *x86_64*) objdump -f "$from/$file" | grep -q 'file format pei-x86-64' ;;
      *) objdump -f "$from/$file" | grep -q 'file format pei-i386' ;;
    esac || { echo "package.sh: $from/$file is not a Windows module of its architecture" >&2; exit 1; }
  done
  echo "$from"
}

lay_out_windows() { # folder
  local folder="$1" plugins
  plugins="$(windows_plugin_files)"
  bash "$root/scripts/build-windows-dll.sh" >/dev/null
  # The render tool of the windows preset (i686, linked statically): it loads the
  # zk chord.dll beside it.
  local mingw_prefix
  mingw_prefix="$("$root/scripts/build-mingw-deps.sh" | tail -n 1)"
  cmake --preset windows -DZKCHORD_MINGW_PREFIX="$mingw_prefix" >/dev/null
  cmake --build --preset windows -j"$jobs" --target zkchord-render
  rm -rf "$folder"
  mkdir -p "$folder/VST3" "$folder/CLAP/x64" "$folder/CLAP/x86"
  cp "$root/build/dll/bin/zk chord.dll" "$root/build/win32/bin/zkchord-render.exe" LICENSE "$folder/"
  cp -R "$plugins/zk chord.vst3" "$folder/VST3/"
  cp "$plugins/x86_64/zk chord.clap" "$folder/CLAP/x64/"
  cp "$plugins/x86/zk chord.clap" "$folder/CLAP/x86/"
  # Windows' own line ends, for Notepad.
  sed -e "s/@VERSION@/$version/" -e 's/$/\r/' packaging/README-windows.txt > "$folder/README.txt"
}

if [ -n "$linux_folder" ]; then
  lay_out_linux "$linux_folder"
fi
stage="$root/build/package"
if [ "$linux" = 1 ]; then
  lay_out_linux "$stage/linux/$name"
  archive="$dist/$name-linux-x86_64.tar.gz"
  tar -C "$stage/linux" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -czf "$archive" "$name"
  echo "written: $archive"
fi
if [ "$windows" = 1 ]; then
  lay_out_windows "$stage/windows/$name"
  archive="$dist/$name-windows.zip"
  rm -f "$archive"
  find "$stage/windows/$name" -exec touch -h -d "@$stamp" {} +
  (cd "$stage/windows" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$archive")
  echo "written: $archive"
fi
