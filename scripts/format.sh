#!/usr/bin/env bash
# Usage: scripts/format.sh
# Lays out every C++ file in the style of .clang-format, and from then on
# has scripts/lint.sh check every file (it removes scripts/format-checked.txt,
# the list of the only paths checked until then).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
git ls-files --cached --others --exclude-standard -z -- '*.cpp' '*.h' | xargs -0 -r clang-format -i
rm -f scripts/format-checked.txt
echo "format: every C++ file laid out; scripts/lint.sh now checks them all"
