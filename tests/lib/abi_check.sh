#!/usr/bin/env bash
# Compares the exported interface of a built libvek.so.1 with the baseline
# kept in the repository (abidw's description of the released library):
# fails on a change that breaks programs built against the baseline (a
# removed or changed operation, a changed memory format), printing what
# changed. Added operations are compatible: reported, and the check passes.
# Usage: abi_check.sh BASELINE LIBRARY
set -uo pipefail
baseline=$1 lib=$2
if ! command -v abidiff >/dev/null; then
  echo "abidiff is not installed (Debian package abigail-tools)"
  exit 1
fi
# abidiff's status is a bit set: 1 error, 2 usage, 4 a change, 8 a change
# that is incompatible for certain (a removed symbol). A changed type is
# only "a change" to abidiff, so any change but an addition fails here:
# additions are left out of the first comparison and reported by the second.
report=$(abidiff --no-show-locs --no-added-syms "$baseline" "$lib" 2>&1)
status=$?
if ((status & 3)); then
  echo "abidiff could not compare $lib with $baseline:"
  echo "$report"
  exit 1
fi
if ((status & 12)); then
  echo "$lib breaks the interface of $baseline:"
  echo "$report"
  exit 1
fi
report=$(abidiff --no-show-locs "$baseline" "$lib" 2>&1)
if (($? & 4)); then
  echo "$lib adds to the interface of $baseline (refresh the baseline with scripts/abi-baseline.sh once released):"
  echo "$report"
fi
echo "the interface of $lib is compatible with $baseline"
