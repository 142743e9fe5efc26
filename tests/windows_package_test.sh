#!/usr/bin/env bash
# Writes the Windows release archive (scripts/package.sh --windows) and checks
# it: its name and files; the machine's exports and imports
# (cmake/check_plugin_dll.cmake); the render tool importing only system DLLs
# and, under Wine from the unpacked folder, saying the version of
# CMakeLists.txt; the VST3 and CLAP modules of the architecture their folders
# name, each exporting its entry. Needs scripts/wine-env.sh sourced.
#   windows_package_test.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="$("$root/scripts/version.sh")"
name="zk-chord-$version"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

bash "$root/scripts/package.sh" --windows
zip="$root/dist/$name-windows.zip"

[ "$(basename "$zip")" = "$name-windows.zip" ] || fail "the archive's name $(basename "$zip")"
expected="$name/
$name/CLAP/
$name/CLAP/x64/
$name/CLAP/x64/zk chord.clap
$name/CLAP/x86/
$name/CLAP/x86/zk chord.clap
$name/LICENSE
$name/README.txt
$name/VST3/
$name/VST3/zk chord.vst3/
$name/VST3/zk chord.vst3/Contents/
$name/VST3/zk chord.vst3/Contents/x86-win/
$name/VST3/zk chord.vst3/Contents/x86-win/zk chord.vst3
$name/VST3/zk chord.vst3/Contents/x86_64-win/
$name/VST3/zk chord.vst3/Contents/x86_64-win/zk chord.vst3
$name/zk chord.dll
$name/zkchord-render.exe"
listed="$(zipinfo -1 "$zip" | LC_ALL=C sort)"
[ "$listed" = "$expected" ] || fail "the archive holds: $(diff <(echo "$expected") <(echo "$listed") || true)"
unzip -q "$zip" -d "$work/unpacked"
dir="$work/unpacked/$name"
grep -q "^zk chord $version for Windows" "$dir/README.txt" || fail "README.txt does not name version $version"
pass "$(basename "$zip"): one folder $name/ with the machine, the render tool, the VST3 bundle, both CLAP files, LICENSE, README.txt"

cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$dir/zk chord.dll" -P "$root/cmake/check_plugin_dll.cmake" ||
  fail "the archive's zk chord.dll"
imports="$(i686-w64-mingw32-objdump -p "$dir/zkchord-render.exe" | sed -n 's/.*DLL Name: //p' | sort | tr '\n' ' ')"
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "zkchord-render.exe imports $imports"
said="$(cd "$dir" && wine zkchord-render.exe --version 2>/dev/null | tr -d '\r')"
[ "$said" = "zkchord-render $version" ] || fail "zkchord-render.exe --version under Wine: $said"
pass "zk chord.dll exports and imports what a studio host allows; zkchord-render.exe imports only system DLLs and says $version"

module_check() { # file format entry
  local dump
  dump="$(objdump -p "$1")"
  grep -q "file format $2" <<<"$dump" || fail "$1 is not $2"
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -q "\] $3\$" || fail "$1 exports no $3"
}
module_check "$dir/VST3/zk chord.vst3/Contents/x86_64-win/zk chord.vst3" pei-x86-64 GetPluginFactory
module_check "$dir/VST3/zk chord.vst3/Contents/x86-win/zk chord.vst3" pei-i386 GetPluginFactory
module_check "$dir/CLAP/x64/zk chord.clap" pei-x86-64 clap_entry
module_check "$dir/CLAP/x86/zk chord.clap" pei-i386 clap_entry
pass "the VST3 bundle and CLAP files: 64-bit and 32-bit modules, each exporting its entry"
