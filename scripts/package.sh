#!/usr/bin/env bash
# Usage: scripts/package.sh [BUILD_DIR]
# Builds the project (optimised, in build/ unless given) and a Debian package
# of it; prints the package's path. Install it with `sudo apt install ./FILE`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd "$build" && cpack -G DEB) >"$log" 2>&1 || { cat "$log"; exit 1; }
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log"
