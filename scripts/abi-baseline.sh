#!/usr/bin/env bash
# Usage: scripts/abi-baseline.sh [BUILD_DIR]
# Writes the baseline of libvek.so.1's exported interface (vek/libvek.so.1.abi)
# from the library built in BUILD_DIR (build/ unless given; it needs debug
# information, as RelWithDebInfo and Debug builds have). Run it when a
# release adds operations; the test command compares every build with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/vek/libvek.so.1.abi
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --exported-interfaces-only \
  --headers-dir "$root/include/vek" --drop-private-types --out-file "$out" "$build/vek/libvek.so.1"
# The source paths inside are relative to the repository, the same in
# every checkout.
sed -i "s|path='$root/|path='|" "$out"
echo "$out"
