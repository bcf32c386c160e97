#!/usr/bin/env bash
# Usage: scripts/build.sh DIR [cmake options...] [-- TARGET...]
# Configures (once) and builds the project in DIR: every target, or only the
# targets named after "--" (and what they need). Prints the build log only
# when the build fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
options=()
targets=()
while (($#)); do
  if [[ $1 == -- ]]; then
    shift
    targets=("$@")
    break
  fi
  options+=("$1")
  shift
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$dir" "${options[@]}" >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
target_args=()
for t in "${targets[@]}"; do target_args+=(--target "$t"); done
cmake --build "$dir" -j"$(nproc)" "${target_args[@]}" >"$log" 2>&1 || { cat "$log"; exit 1; }
grep -E 'warning:' "$log" || true
