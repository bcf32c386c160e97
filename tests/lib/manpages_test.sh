#!/usr/bin/env bash
# The library's manual pages stay true to the header and the example:
# every operation declared in uVek.h has its page, whose synopsis is the
# header's declaration; vek(3) shows examples/people.c as it is, with the
# output it prints; every page formats without a warning.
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
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
output=$("$example" "$scratch/people.vek" 2>&1)
[[ "$output" == "$printed" ]] || {
  fail "the example prints other lines than vek(3) shows:"
  diff <(echo "$printed") <(echo "$output")
}
echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
exit $((failures > 0))
