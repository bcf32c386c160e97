#!/usr/bin/env bash
# Usage: scripts/build.sh DIR [cmake options...]
# Configures (once) and builds the project in DIR; prints the build log only
# when the build fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$dir" "$@" >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
cmake --build "$dir" -j"$(nproc)" >"$log" 2>&1 || { cat "$log"; exit 1; }
grep -E 'warning:' "$log" || true
