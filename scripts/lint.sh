#!/usr/bin/env bash
# Usage: scripts/lint.sh [BUILD_DIR]
# Checks the sources without running them:
# - the layout: clang-format --dry-run -Werror (the style is .clang-format)
#   on every C++ file, or, while scripts/format-checked.txt exists, on those
#   under the paths it lists (scripts/format.sh formats every file and
#   removes the list);
# - clang-tidy with the checks of .clang-tidy on the product sources (not
#   the tests and benchmarks), as BUILD_DIR/compile_commands.json compiles
#   them (build/ unless given; configure it first), two files at a time.
# Fails when either finds anything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
if [[ ! -f $build/compile_commands.json ]]; then
  echo "lint: no $build/compile_commands.json; configure that build first (scripts/build.sh)" >&2
  exit 2
fi
cd "$root"
status=0

mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -u)
checked=()
if [[ -f scripts/format-checked.txt ]]; then
  mapfile -t paths < <(grep -vE '^\s*(#|$)' scripts/format-checked.txt)
  for f in "${sources[@]}"; do
    for p in "${paths[@]}"; do
      if [[ $f == "$p" || $f == "${p%/}/"* ]]; then
        checked+=("$f")
        break
      fi
    done
  done
else
  checked=("${sources[@]}")
fi
echo "== format: ${#checked[@]} files"
for f in "${checked[@]}"; do
  [[ -f $f ]] || continue
  clang-format --dry-run -Werror "$f" || status=1
done

# The product's own translation units, as the build compiles them: every
# one below the root, except the tests', the benchmarks' and generated ones.
mapfile -t units < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep "^$root/" | grep -vE "^$root/(tests|bench|build[^/]*)/" | sort -u)
echo "== clang-tidy: ${#units[@]} files"
if ((${#units[@]})); then
  quote() { sed 's/[.[\*^$+?(){}|]/\\&/g'; }
  pattern=$(printf '%s\n' "${units[@]}" | quote | sed 's/.*/^&$/' | paste -sd'|')
  # Headers: those in the product's folders (every folder with a header,
  # except the tests' and the benchmarks').
  folders=$(printf '%s\n' "${sources[@]}" | grep '/.*\.h$' | sed 's|/.*||' | grep -vxE 'tests|bench' |
    sort -u | paste -sd'|')
  headers="^$(printf '%s' "$root" | quote)/($folders)/"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! run-clang-tidy -p "$build" -j 2 -quiet -header-filter="$headers" "$pattern" >"$log" 2>&1; then
    sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error):' | sort -u || tail -n 40 "$log"
    status=1
  fi
fi
if ((status)); then
  echo "lint: found something (above)"
  exit 1
fi
echo "lint: clean"
