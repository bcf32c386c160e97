#!/usr/bin/env bash
# The library's manual pages stay true to the header and the example:
# every operation declared in uVek.h has its page, whose synopsis is the
# header's declaration; the pages are the ones scripts/man3.py writes from
# the header (vek(3)'s conventions are the header's); every page another
# page refers to, as NAME(N), exists; an operation's page points nowhere
# "above" or "below" (its text comes from the header, where that meant
# another part of the header); vek(3) shows examples/people.c as it is,
# with the output it prints; every page formats without a warning.
# Usage: manpages_test.sh SOURCE_DIR EXAMPLE_PROGRAM
set -uo pipefail
src=$1 example=$2
man=$src/docs/man
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The text of roff lines, as they read once formatted.
plain() { sed -e 's/^\.B //' -e 's/\\-/-/g' -e 's/\\(dq/"/g' -e 's/\\e/\\/g' -e 's/^\\&//'; }
# Whitespace-normalised declarations, "NAME<TAB>declaration", from the header.
declarations=$(awk '/^VEK_API / { inside = 1 } inside { printf "%s ", $0 } inside && /;/ { print ""; inside = 0 }' \
  "$src/include/vek/uVek.h" | sed -E 's/ +$//' |
  sed -E 's/^VEK_API //; s/ +/ /g; s/^(.*[ *])(VEK[A-Za-z]+)\(/\2\t\1\2(/')
[[ -n "$declarations" ]] || fail "no operation found in uVek.h"
while IFS=$'\t' read -r name declaration; do
  page=$man/$name.3
  if [[ ! -f "$page" ]]; then
    fail "no manual page $name.3"
    continue
  fi
  synopsis=$(grep -E "^\\.B .*\\b$name\\(" "$page" | plain)
  [[ "$synopsis" == "$declaration" ]] || fail "$name.3 declares '$synopsis', uVek.h '$declaration'"
  grep -q "^\\.BR $name (3)" "$man/vek.3" || fail "vek(3) does not refer to $name(3)"
done <<<"$declarations"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What scripts/man3.py writes now is what the folder holds.
mkdir -p "$scratch/man"
if python3 "$src/scripts/man3.py" "$scratch/man" 2>"$scratch/man3.log"; then
  for page in "$scratch"/man/*.3; do
    diff -u "$man/$(basename "$page")" "$page" >"$scratch/diff" ||
      fail "$(basename "$page") is not what scripts/man3.py writes from uVek.h: $(head -n 20 "$scratch/diff")"
  done
else
  fail "scripts/man3.py: $(cat "$scratch/man3.log")"
fi
# References: ".BR NAME (N)" and NAME(N) in the text name our own pages
# or these of other packages.
external=" pkg-config.1 "
for page in "$man"/*.[0-9]; do
  while read -r ref; do
    [[ -f "$man/$ref" || "$external" == *" $ref "* ]] || fail "$(basename "$page") refers to $ref, which is no page"
  done < <(sed -e 's/\\-/-/g' "$page" | grep -oE '(^\.BR [A-Za-z0-9_.-]+ \([0-9]\)|\b[A-Za-z][A-Za-z0-9_.-]*\([0-9]\))' |
    sed -E 's/^\.BR //; s/ ?\(([0-9])\)$/.\1/' | sort -u)
done
# A header a page, or one of the installed headers, names is one that
# libvek-dev installs (or the C library's, as <stdio.h>).
for page in "$man"/*.[0-9] "$src"/include/vek/*.h; do
  while read -r named; do
    [[ -f "$src/include/vek/$named" ]] || fail "$(basename "$page") names $named, which is no installed header"
  done < <(grep -oE '(^|[^<A-Za-z0-9_])[A-Za-z_][A-Za-z0-9_]*\.h\b' "$page" | sed -E 's/^[^A-Za-z_]//' | sort -u)
done
for page in "$man"/VEK*.3; do
  dangling=$(grep -nwE 'above|below' "$page" | grep -vE '\bor (above|below)\b')
  [[ -z "$dangling" ]] || fail "$(basename "$page") points to what is not on the page: $dangling"
done
for page in "$man"/*.3; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "$(basename "$page"): $warnings"
done
# vek(3)'s example: the first .EX block is the program, the second its output.
program=$(awk '/^\.EX/ { n++; inside = 1; next } /^\.EE/ { inside = 0; next } inside && n == 1' "$man/vek.3" | plain)
[[ "$program" == "$(cat "$src/examples/people.c")" ]] || {
  fail "vek(3) shows another program than examples/people.c:"
  diff <(echo "$program") "$src/examples/people.c" | head -20
}
printed=$(awk '/^\.EX/ { n++; inside = 1; next } /^\.EE/ { inside = 0; next } inside && n == 2' "$man/vek.3" | plain)
output=$("$example" "$scratch/people.vek" 2>&1)
[[ "$output" == "$printed" ]] || {
  fail "the example prints other lines than vek(3) shows:"
  diff <(echo "$printed") <(echo "$output")
}
echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
exit $((failures > 0))
