#!/usr/bin/env bash
# The Linux release archive in use from a fresh folder: its name and files, the
# LV2 bundle through lilv (lv2info and the bundle tests), the VST3 bundle
# through Ardour's scanner and the CLAP plug-in through our CLAP host (each
# with the version of CMakeLists.txt), the render tool's version and a short
# render, and the archive's install.sh into an empty home.
#   package_test.sh ARCHIVE BUILD_DIR   (BUILD_DIR: the native build with the test hosts)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
archive="$(realpath "$1")"
build="$(realpath "$2")"
version="$("$root/scripts/version.sh")"
name="zk-chord-$version"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

[ "$(basename "$archive")" = "$name-linux-x86_64.tar.gz" ] || fail "the archive's name $(basename "$archive")"
expected="$name/
$name/LICENSE
$name/README.txt
$name/bin/
$name/bin/zkchord-render
$name/install.sh
$name/lib/
$name/lib/zkchord/
$name/lib/zkchord/libzkchord.so
$name/zk chord.clap
$name/zk chord.vst3/
$name/zk chord.vst3/Contents/
$name/zk chord.vst3/Contents/x86_64-linux/
$name/zk chord.vst3/Contents/x86_64-linux/zk chord.so
$name/zkchord.lv2/
$name/zkchord.lv2/LICENSE
$name/zkchord.lv2/manifest.ttl
$name/zkchord.lv2/presets.ttl
$name/zkchord.lv2/zkchord.so
$name/zkchord.lv2/zkchord.ttl
$name/zkchord.lv2/zkchord_stereo.ttl
$name/zkchord.lv2/zkchord_ui.so"
listed="$(tar -tzf "$archive" | LC_ALL=C sort)"
[ "$listed" = "$expected" ] || fail "the archive holds: $(diff <(echo "$expected") <(echo "$listed") || true)"
owners="$(tar -tvzf "$archive" | awk '{ print $2 }' | sort -u)"
[ "$owners" = "0/0" ] || fail "the archive's entries belong to $owners"
mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
dir="$work/unpacked/$name"
grep -q "^zk chord $version for Linux" "$dir/README.txt" || fail "README.txt does not name version $version"
pass "$(basename "$archive"): one folder $name/ with the plug-ins, the render tool and its library, LICENSE, README.txt, install.sh"

for uri in urn:zkchord:harmonizer urn:zkchord:harmonizer-stereo; do
  # lilv takes each folder beside the bundle for one and says so on stderr.
  info="$(LV2_PATH="$dir" lv2info "$uri" 2>"$work/lv2info.err")" || fail "lv2info $uri: $info $(cat "$work/lv2info.err")"
  grep -q "Bundle: *file://$dir/zkchord.lv2/" <<<"$info" || fail "lv2info found $uri elsewhere: $info"
  grep -q "Has latency:.*yes" <<<"$info" || fail "lv2info $uri: $info"
done
ZKCHORD_LV2_BUNDLE="$dir/zkchord.lv2" "$build/bin/zkchord_lv2_bundle_tests" --gtest_brief=1 >"$work/bundle.log" 2>&1 ||
  fail "the bundle tests on the unpacked bundle: $(tail -n 20 "$work/bundle.log")"
pass "lv2info loads both plug-ins from the unpacked bundle; lilv reads their groups, note names and version $version"

bash "$root/scripts/plugin-hosts.sh" --build "$build" --unpacked "$dir"
ZKCHORD_CLAP_FILE="$dir/zk chord.clap" "$build/bin/zkchord_clap_host_tests" --gtest_filter='ClapPlugin.*' \
  --gtest_brief=1 >"$work/clap.log" 2>&1 || fail "the CLAP host on the unpacked plug-in: $(tail -n 20 "$work/clap.log")"
pass "our CLAP host: the unpacked plug-in's ports, parameters, version $version, latency, MIDI and state"

[ "$("$dir/bin/zkchord-render" --version)" = "zkchord-render $version" ] || fail "zkchord-render --version: $("$dir/bin/zkchord-render" --version)"
sox -n -r 48000 -c 1 -b 32 -e floating-point "$work/a3.wav" synth 2 sine 220 vol 0.5 2>/dev/null
"$dir/bin/zkchord-render" "$work/a3.wav" "$work/out.wav" >"$work/render.log" 2>&1 || fail "the unpacked render tool: $(cat "$work/render.log")"
[ "$(soxi -s "$work/out.wav" 2>/dev/null)" = "$(soxi -s "$work/a3.wav" 2>/dev/null)" ] || fail "the render is not as long as its input"
# The default chord on a sung A3: C4 and E4 beside it.
mapfile -t levels < <("$build/bin/zkchord_wav_probe" levels "$work/out.wav" 0.5 1.9 261.63 329.63)
awk -v c="${levels[0]}" -v e="${levels[1]}" 'BEGIN { exit !(c > 0.05 && e > 0.05) }' ||
  fail "the unpacked render tool's voices: C4 ${levels[0]}, E4 ${levels[1]}"
pass "the unpacked zkchord-render says $version and renders the default chord over an A3 (C4 ${levels[0]}, E4 ${levels[1]})"

home="$work/home"
mkdir "$home"
HOME="$home" bash "$dir/install.sh" >"$work/install.log" || fail "install.sh: $(cat "$work/install.log")"
for item in .lv2/zkchord.lv2/manifest.ttl ".vst3/zk chord.vst3/Contents/x86_64-linux/zk chord.so" ".clap/zk chord.clap" \
  .local/bin/zkchord-render .local/lib/zkchord/libzkchord.so; do
  [ -f "$home/$item" ] || fail "install.sh put no ~/$item"
  grep -qF "$home/${item%%/*}" "$work/install.log" || fail "install.sh does not say where ~/${item%%/*} went"
done
[ "$("$home/.local/bin/zkchord-render" --version)" = "zkchord-render $version" ] || fail "the installed render tool"
pass "the archive's install.sh puts everything in ~/.lv2, ~/.vst3, ~/.clap and ~/.local, and says where"
echo "the Linux release archive: all passed."
