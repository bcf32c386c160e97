#!/usr/bin/env bash
# The engine library exports exactly the operations declared in uVek.h, and
# the version script lists the same ones: nothing else leaks out of it.
# Usage: exports_test.sh LIBRARY HEADER VERSION_SCRIPT
set -euo pipefail
lib=$1 header=$2 map=$3
exported=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | sed 's/@.*//' | sort)
declared=$(grep -oE '^VEK_API [^(]*\b(VEK[A-Za-z]+)\(' "$header" | grep -oE 'VEK[A-Za-z]+\($' | tr -d '(' | sort)
listed=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '\bVEK[A-Za-z]+' | sort)
status=0
if [[ "$exported" != "$declared" ]]; then
  echo "exported functions differ from those declared in $header:"
  diff <(echo "$declared") <(echo "$exported") || true
  status=1
fi
if [[ "$listed" != "$declared" ]]; then
  echo "the version script lists other functions than $header declares:"
  diff <(echo "$declared") <(echo "$listed") || true
  status=1
fi
if [[ -z "$declared" ]]; then
  echo "no operation found in $header"
  status=1
fi
[[ $status -eq 0 ]] && echo "$(echo "$declared" | wc -l) operations exported, as declared"
exit $status
