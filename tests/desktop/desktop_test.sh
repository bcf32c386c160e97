#!/usr/bin/env bash
# Usage: desktop_test.sh SOURCE_DIR BUILD_DIR
# Validates the launcher, the software-centre data and the file type, then
# installs into a staging folder and checks where everything lands.
set -uo pipefail
src=$1
build=$2
desktop=$src/desktop
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

if out=$(desktop-file-validate "$desktop/net.vekdemo.VEKDemo.desktop" 2>&1) && [[ -z "$out" ]]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $out"
fi

# The software-centre data validates, pedantic too.
metainfo=$desktop/net.vekdemo.VEKDemo.metainfo.xml
if out=$(bash "$src/tests/desktop/validate_metainfo.sh" "$metainfo"); then
  pass "appstreamcli validate --pedantic"
else
  fail "appstreamcli validate --pedantic: $out"
fi
# Its licence is the one packaging/copyright grants (Expat, MIT in SPDX's
# names), and it lists the releases of the changelog, newest first, with
# their dates.
declare -A spdx=([Expat]=MIT)
granted=$(sed -n 's/^License: //p' "$src/packaging/copyright" | sort -u)
licence=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' "$metainfo")
[[ -n "$granted" && "$licence" == "${spdx[$granted]:-$granted}" ]] && pass "project_license $licence, as packaging/copyright" ||
  fail "project_license '$licence', packaging/copyright grants '$granted'"
changelog=$(awk '/^vekdemo \(/ { version = $2; gsub(/[()]/, "", version); sub(/-[^-]*$/, "", version) }
  /^ -- / { sub(/^.*>  /, ""); print version; print }' "$src/packaging/changelog" |
  while read -r version && read -r when; do echo "$version $(date -u -d "$when" +%F)"; done)
releases=$(grep -oE '<release version="[^"]*" date="[^"]*"' "$metainfo" | sed -E 's/.*version="([^"]*)" date="([^"]*)"/\1 \2/')
[[ -n "$changelog" && "$releases" == "$changelog" ]] && pass "the releases of the changelog: $(echo $releases)" ||
  fail "releases '$(echo $releases)', the changelog's '$(echo $changelog)'"

for svg in "$desktop"/*.svg; do
  xmllint --noout "$svg" 2>/dev/null && pass "well-formed $(basename "$svg")" || fail "not well-formed: $svg"
done

grep -q '^Exec=vekdemo %f$' "$desktop/net.vekdemo.VEKDemo.desktop" && pass "Exec takes a file" || fail "Exec line"

# Install into a staging prefix.
if ! cmake --install "$build" --prefix "$stage/usr" >"$stage/install.log" 2>&1; then
  cat "$stage/install.log"
  fail "cmake --install"
fi
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for f in \
  usr/bin/vekdemo \
  "usr/$libdir/libvek.so.1" \
  usr/bin/vektool \
  usr/share/man/man1/vekdemo.1.gz \
  usr/share/man/man1/vektool.1.gz \
  usr/share/applications/net.vekdemo.VEKDemo.desktop \
  usr/share/mime/packages/net.vekdemo.VEKDemo.xml \
  usr/share/metainfo/net.vekdemo.VEKDemo.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/net.vekdemo.VEKDemo.svg \
  usr/share/icons/hicolor/scalable/mimetypes/application-x-vek-table.svg; do
  [[ -e "$stage/$f" ]] && pass "installed $f" || fail "missing $f"
done
if readelf -d "$stage/usr/bin/vekdemo" 2>/dev/null | grep -q 'R.*PATH.*\$ORIGIN/\.\./lib'; then
  pass "vekdemo finds libvek.so beside it"
else
  fail "vekdemo has no \$ORIGIN run path"
fi

# The file type: the MIME database built from the package knows the glob
# and the magic (SQLite header with our application id at offset 68).
if update-mime-database "$stage/usr/share/mime" >"$stage/mime.log" 2>&1; then
  grep -q 'application/x-vek-table:\*\.vek' "$stage/usr/share/mime/globs2" && pass "glob *.vek" || fail "glob missing"
  grep -q 'application/x-vek-table' "$stage/usr/share/mime/magic" && pass "magic entry" || fail "magic missing"
else
  cat "$stage/mime.log"
  fail "update-mime-database"
fi

echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
exit $((failures > 0))
