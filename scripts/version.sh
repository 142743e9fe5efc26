#!/usr/bin/env bash
# Prints the project's version, the one of project() in CMakeLists.txt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="$(sed -n 's/^project(zkchord VERSION \([0-9][0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "version.sh: no project(zkchord VERSION ...) in CMakeLists.txt" >&2; exit 1; }
echo "$version"
