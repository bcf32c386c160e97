#!/usr/bin/env bash
# The engine library exports exactly the operations declared in uVek.h, and
# the version script lists the same ones: nothing else leaks out of it. The
# rules for showing and typing values and the page arithmetic are the
# program's, not the engine's: the library holds none of them (it converts
# values with the exact reading rule and the round-trip text only when a
# table's fields change).
# Every operation carries the version node the script gives it (VEK_1.0 for
# the first release), so programs linked against it keep finding it.
# The Debian symbols file of libvek1 lists the same operations with the same
# versions.
# Usage: exports_test.sh LIBRARY HEADER VERSION_SCRIPT DEBIAN_SYMBOLS
set -euo pipefail
lib=$1 header=$2 map=$3 symbols=$4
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
# Each exported operation is versioned with the node that lists it.
while read -r symbol; do
  name=${symbol%%@*} version=${symbol##*@}
  node=$(awk -v want="$name;" '/^[A-Za-z0-9_.]+ *\{/ { node = $1 } $1 == want { print node }' "$map")
  if [[ "$symbol" != *@@* || -z "$node" || "$version" != "$node" ]]; then
    echo "$name is exported as $symbol, not with the version node ${node:-(none)} of the version script"
    status=1
  fi
done < <(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }')
versioned=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | sed 's/@@/@/' | sort)
in_symbols=$(awk '/^ VEK[A-Za-z]+@/ { print $1 }' "$symbols" | sort)
if [[ "$versioned" != "$in_symbols" ]]; then
  echo "$symbols lists other operations or versions than the library exports:"
  diff <(echo "$versioned") <(echo "$in_symbols") || true
  status=1
fi
display=$(nm -C "$lib" | grep -oE '\b(FormatFieldValue|ParseFieldValue|PageFactsOf)\b' | sort -u || true)
if [[ -n "$display" ]]; then
  echo "the library holds the program's value text rules:"
  echo "$display"
  status=1
fi
if [[ -z "$declared" ]]; then
  echo "no operation found in $header"
  status=1
fi
[[ $status -eq 0 ]] && echo "$(echo "$declared" | wc -l) operations exported, as declared"
exit $status
