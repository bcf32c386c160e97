#!/usr/bin/env bash
# Usage: package_test.sh BUILD_DIR
# Builds the Debian package from the build tree, checks what it holds and
# declares, runs lintian on it, unpacks it into a scratch root and starts the
# unpacked programs, and has apt resolve its dependencies (simulated).
set -uo pipefail
build=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! (cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "0 passed, 1 failed"
  exit 1
fi
deb=$(ls "$scratch"/out/vekdemo_*_amd64.deb 2>/dev/null | head -n1)
[[ -n "$deb" ]] && pass "built $(basename "$deb")" || { fail "no package built"; exit 1; }

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in \
  ./usr/bin/vekdemo \
  ./usr/bin/vektool \
  ./usr/lib/vekdemo/libvek.so.1 \
  ./usr/share/man/man1/vekdemo.1.gz \
  ./usr/share/man/man1/vektool.1.gz \
  ./usr/share/applications/net.vekdemo.VEKDemo.desktop \
  ./usr/share/mime/packages/net.vekdemo.VEKDemo.xml \
  ./usr/share/metainfo/net.vekdemo.VEKDemo.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/net.vekdemo.VEKDemo.svg \
  ./usr/share/doc/vekdemo/copyright \
  ./usr/share/doc/vekdemo/changelog.Debian.gz; do
  grep -qx -- "$f" <<<"$contents" && pass "holds $f" || fail "missing $f"
done
if grep -q -- '\.so$\|/include/' <<<"$contents"; then fail "development files in the package"; else pass "no development files"; fi

depends=$(dpkg-deb --field "$deb" Depends)
for lib in libqt6widgets6 libsqlite3-0 libc6 libstdc++6; do
  grep -q "$lib" <<<"$depends" && pass "depends on $lib" || fail "Depends lacks $lib: $depends"
done
[[ "$(dpkg-deb --field "$deb" Package)" == vekdemo ]] && pass "named vekdemo" || fail "package name"

if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$scratch/lintian.log" 2>&1
  if grep -q '^E: ' "$scratch/lintian.log"; then
    fail "lintian errors: $(grep '^E: ' "$scratch/lintian.log" | tr '\n' ' ')"
  else
    pass "lintian: no errors"
  fi
else
  echo "skip: lintian is not installed"
fi

# Unpacked anywhere, the programs find their library and start.
dpkg-deb -x "$deb" "$scratch/root"
out=$(env -u LD_LIBRARY_PATH "$scratch/root/usr/bin/vektool" --version 2>&1)
[[ "$out" == "vektool 1.0" ]] && pass "unpacked vektool starts" || fail "vektool --version: $out"
out=$(env -u LD_LIBRARY_PATH -u DISPLAY QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/vekdemo" --version 2>&1)
[[ "$out" == "vekdemo 1.0" ]] && pass "unpacked vekdemo starts" || fail "vekdemo --version: $out"
# ldd's output is taken whole first: grep -q stops reading at its match,
# and under pipefail the writer's broken pipe would fail the check.
libraries=$(ldd "$scratch/root/usr/bin/vektool")
if grep -q "$scratch/root/usr/bin/../lib/vekdemo/libvek.so.1" <<<"$libraries"; then
  pass "vektool loads the package's libvek.so"
else
  fail "vektool loads another libvek.so: $(grep libvek <<<"$libraries")"
fi

# apt resolves the dependencies as `apt install ./FILE.deb` would.
if command -v apt-get >/dev/null && apt-get install -s "$deb" >"$scratch/apt.log" 2>&1; then
  pass "apt-get install --simulate resolves it"
elif command -v apt-get >/dev/null; then
  fail "apt-get install --simulate: $(tail -n 5 "$scratch/apt.log")"
fi

echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
exit $((failures > 0))
