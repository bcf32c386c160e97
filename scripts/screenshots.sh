#!/usr/bin/env bash
# Usage: scripts/screenshots.sh [BUILD-DIR]
# Takes the screenshots that README.md shows, into docs/screenshots/.
#
# Installs what is missing, builds (into build/ unless told otherwise) and
# runs the end-to-end test's roads, which start vekdemo on their own Xvfb
# with openbox and drive it through xdotool: creating a table with a field of
# every type, adding records, choosing an index, and paging through a table
# of 250 records. With VEKDEMO_SCREENSHOTS set, the test saves each window
# it passes, with its frame, as a PNG in that folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
out=$root/docs/screenshots
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo

export LC_ALL=C.UTF-8 LANG=C.UTF-8
mkdir -p "$out"
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
VEKDEMO_SCREENSHOTS=$shots "$dir/tests/e2e/vekdemo_e2e_test" \
  --gtest_filter='EndToEndTest.CreateOpenAddChooseIndexDeleteAndClose:EndToEndTest.OpenFromTheCommandLinePageAndCloseTheWindow'

# A skipped test (no X server tools) takes no screenshots.
expected=(main-window main-window-all-types field-definition index-definition add-record index about)
for name in "${expected[@]}"; do
  [[ -s "$shots/$name.png" ]] || { echo "screenshot $name.png was not taken" >&2; exit 1; }
done
for name in "${expected[@]}"; do cp "$shots/$name.png" "$out/"; done
echo "screenshots in $out:"
ls -l "$out"
