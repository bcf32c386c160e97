#!/usr/bin/env bash
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION [COMPILER_LAUNCHER]
# Builds the Debian packages (libvek1, libvek-dev, vekdemo, python3-vek) as
# scripts/package.sh builds them, in a build folder of their own under
# BUILD_DIR (package/: optimised, no tests, Debian's hardening flags; kept,
# so that another run builds only what changed), checks what each holds and
# declares, runs lintian on them, checks their hardening, unpacks them into
# a scratch root and uses them from there only: the programs start, the
# example program builds with pkg-config and with CMake's find_package(vek)
# and runs, a Python script uses the module; installs python3-vek into a
# dpkg database of its own, where its maintainer scripts byte-compile the
# module and leave nothing behind at its removal; and apt resolves their
# dependencies (simulated).
set -uo pipefail
build=$1 src=$2 version=$3 launcher=${4:-}
failures=0 passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; passes=$((passes + 1)); }
# Nothing of the build tree may leak into the uses of the unpacked packages.
unset LD_LIBRARY_PATH VEK_LIBRARY PYTHONPATH PKG_CONFIG_PATH

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

packaged=$build/package
options=()
[[ -n "$launcher" ]] && options+=(-DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
jobs=$(nproc)
if ! debs=$(CMAKE_BUILD_PARALLEL_LEVEL=$((jobs < 4 ? jobs : 4)) "$src/scripts/package.sh" "$packaged" "${options[@]}" 2>&1); then
  echo "$debs"
  echo "0 passed, 1 failed"
  exit 1
fi
declare -A deb
for name in libvek1 libvek-dev vekdemo python3-vek; do
  deb[$name]=$(grep -E "/${name}_[^/]*\.deb$" <<<"$debs" | head -n1)
  [[ -f "${deb[$name]}" ]] && pass "built $(basename "${deb[$name]}")" || { fail "no package $name: $debs"; exit 1; }
done
[[ $(grep -c '\.deb$' <<<"$debs") -eq 4 ]] && pass "four packages" || fail "other packages: $debs"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
# The manual pages of section 3: vek(3) and one per operation of uVek.h.
man3=(vek)
mapfile -t -O 1 man3 < <(grep -oE '^VEK_API [^(]*\bVEK[A-Za-z]+\(' "$src/include/vek/uVek.h" | grep -oE 'VEK[A-Za-z]+\($' | tr -d '(')
declare -A holds=(
  [libvek1]="./$lib/libvek.so.1 ./$lib/libvek.so.$version ./usr/share/lintian/overrides/libvek1"
  [libvek-dev]="./usr/include/vek/uVek.h ./usr/include/vek/VekTypes.h ./$lib/libvek.so ./$lib/pkgconfig/vek.pc
    ./$lib/cmake/vek/vekConfig.cmake ./$lib/cmake/vek/vekConfigVersion.cmake $(printf './usr/share/man/man3/%s.3.gz ' "${man3[@]}")
    ./usr/share/doc/libvek-dev/examples/people.c"
  [vekdemo]="./usr/bin/vekdemo ./usr/bin/vektool ./usr/share/man/man1/vekdemo.1.gz ./usr/share/man/man1/vektool.1.gz
    ./usr/share/applications/net.vekdemo.VEKDemo.desktop ./usr/share/mime/packages/net.vekdemo.VEKDemo.xml
    ./usr/share/metainfo/net.vekdemo.VEKDemo.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/net.vekdemo.VEKDemo.svg"
  [python3-vek]="$(cd "$src/python" && printf './usr/lib/python3/dist-packages/%s ' vek/*.py vek/py.typed)"
)
# Each package holds its files and nothing of another's.
declare -A forbidden=(
  [libvek1]='\.so$|/include/|/bin/|/python3/'
  [libvek-dev]='/bin/|libvek\.so\.1|/python3/|/man1/'
  [vekdemo]='libvek\.so|/include/|/python3/|/man3/'
  [python3-vek]='libvek\.so|/include/|/bin/|/man./'
)
for name in "${!deb[@]}"; do
  contents=$(dpkg-deb --contents "${deb[$name]}" | awk '{print $6}')
  for f in ${holds[$name]} ./usr/share/doc/$name/copyright ./usr/share/doc/$name/changelog.Debian.gz; do
    grep -qx -- "$f" <<<"$contents" || fail "$name lacks $f"
  done
  pass "$name holds its files"
  others=$(grep -E -- "${forbidden[$name]}" <<<"$contents")
  [[ -z "$others" ]] && pass "$name holds nothing of another package" || fail "$name holds $others"
  [[ "$(dpkg-deb --field "${deb[$name]}" Package)" == "$name" ]] || fail "${deb[$name]} is not named $name"
done
# The libraries of several architectures install side by side.
declare -A multiarch_field=([libvek1]=same [libvek-dev]=same [vekdemo]=no [python3-vek]=no)
for name in "${!deb[@]}"; do
  field=$(dpkg-deb --field "${deb[$name]}" Multi-Arch)
  [[ "$field" == "${multiarch_field[$name]}" ]] && pass "$name: Multi-Arch '$field'" ||
    fail "$name: Multi-Arch '$field', not '${multiarch_field[$name]}'"
done

depends() { dpkg-deb --field "${deb[$1]}" Depends; }
expect_depends() {
  local name=$1
  shift
  for wanted in "$@"; do
    grep -qF -- "$wanted" <<<"$(depends "$name")" || fail "$name's Depends lacks $wanted: $(depends "$name")"
  done
  pass "$name depends on $*"
}
expect_depends libvek1 libsqlite3-0 libicu72 libc6 libstdc++6
expect_depends libvek-dev "libvek1 (= $version-1)"
expect_depends vekdemo "libvek1 (>= $version-1)" libqt6widgets6 libqt6svg6 libicu72 libc6 libstdc++6
expect_depends python3-vek "libvek1 (>= $version-1)" "python3:any (>= 3.11~)"
[[ "$(dpkg-deb --field "${deb[python3-vek]}" Architecture)" == all ]] && pass "python3-vek is for all architectures" ||
  fail "python3-vek's Architecture: $(dpkg-deb --field "${deb[python3-vek]}" Architecture)"
# Programs built against libvek1 learn from its shlibs which libvek1 they need.
control=$(dpkg-deb --ctrl-tarfile "${deb[libvek1]}" | tar -xO ./shlibs ./triggers 2>&1)
[[ "$control" == "libvek 1 libvek1 (>= $version)"$'\nactivate-noawait ldconfig' ]] &&
  pass "libvek1's shlibs names it, and its trigger runs ldconfig" || fail "libvek1's shlibs and triggers: $control"
symbols=$(dpkg-deb --ctrl-tarfile "${deb[libvek1]}" | tar -xO ./symbols 2>&1)
[[ "$symbols" == "$(cat "$src/packaging/libvek1/symbols")" ]] && pass "libvek1's symbols file lists its operations" ||
  fail "libvek1's symbols: $symbols"
dpkg-deb --fsys-tarfile "${deb[libvek1]}" | tar -xO "./$lib/libvek.so.$version" >"$scratch/libvek.so"
soname=$(objdump -p "$scratch/libvek.so" | awk '$1 == "SONAME" { print $2 }')
[[ "$soname" == libvek.so.1 ]] && pass "the library's soname is libvek.so.1" || fail "soname: $soname"

if command -v lintian >/dev/null; then
  # Errors fail; every warning kept is explained in an override file of its
  # package (packaging/lintian/), so any other warning fails too.
  lintian --allow-root --no-tag-display-limit "${deb[@]}" >"$scratch/lintian.log" 2>&1
  if grep -qE '^(E|W): ' "$scratch/lintian.log"; then
    fail "lintian: $(grep -E '^(E|W): ' "$scratch/lintian.log")"
  else
    pass "lintian: no errors, no warnings unexplained"
  fi
else
  echo "skip: lintian is not installed"
fi

# Debian's hardening: lintian finds nothing to say (the one kept hint is
# explained in packaging/lintian/libvek1), and each program and the library
# show it themselves: read-only relocations bound at start, the stack
# protector, and the programs call the checked forms of the C library's
# functions; every compile of the packages' build had the flags.
if command -v lintian >/dev/null; then
  hardening=$(lintian --allow-root --tags hardening-no-relro,hardening-no-fortify-functions,hardening-no-bindnow,hardening-no-pie \
    "${deb[libvek1]}" "${deb[vekdemo]}" 2>&1)
  [[ -z "$hardening" ]] && pass "lintian: no hardening hint" || fail "lintian's hardening hints: $hardening"
fi
hardened=$scratch/hardened
for name in libvek1 vekdemo; do dpkg-deb -x "${deb[$name]}" "$hardened"; done
for elf in "$hardened/$lib/libvek.so.$version" "$hardened/usr/bin/vekdemo" "$hardened/usr/bin/vektool"; do
  what=${elf#"$hardened"/}
  headers=$(readelf -lW "$elf" 2>&1) dynamic=$(readelf -dW "$elf" 2>&1) imports=$(objdump -T "$elf" 2>&1)
  grep -q GNU_RELRO <<<"$headers" || fail "$what has no read-only relocations (GNU_RELRO)"
  grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$what does not bind at start (BIND_NOW)"
  grep -q '__stack_chk_fail' <<<"$imports" || fail "$what has no stack protector"
  # Not through a pipe into grep -q: it stops reading at the first match,
  # and under pipefail the grep before it then fails on the broken pipe.
  checked=$(grep -vE '__stack_chk' <<<"$imports" | grep -cE '__[a-z]+_chk\b')
  [[ "$what" == */bin/* ]] && ((checked == 0)) && fail "$what calls no checked function (_FORTIFY_SOURCE)"
done
pass "relro, bind now and the stack protector in the library and the programs, checked functions in the programs"
unhardened=$(python3 - "$packaged/compile_commands.json" <<'EOF'
import json, sys
compiles = json.load(open(sys.argv[1]))
flags = ("-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-Wformat", "-Werror=format-security")
print("\n".join(c["file"] for c in compiles if not all(f in c["command"].split() for f in flags)) if compiles else "none")
EOF
)
[[ -z "$unhardened" ]] && pass "every compile of the packages had Debian's flags" || fail "compiles without Debian's flags: $unhardened"

# The software-centre data as shipped validates, pedantic too.
dpkg-deb --fsys-tarfile "${deb[vekdemo]}" | tar -xO ./usr/share/metainfo/net.vekdemo.VEKDemo.metainfo.xml \
  >"$scratch/net.vekdemo.VEKDemo.metainfo.xml"
if out=$(bash "$src/tests/desktop/validate_metainfo.sh" "$scratch/net.vekdemo.VEKDemo.metainfo.xml"); then
  pass "the shipped metainfo: appstreamcli validate --pedantic"
else
  fail "the shipped metainfo: appstreamcli validate --pedantic: $out"
fi

# Unpacked into a root of their own, the packages work from there.
root=$scratch/root
for name in "${!deb[@]}"; do dpkg-deb -x "${deb[$name]}" "$root"; done
out=$("$root/usr/bin/vektool" --version 2>&1)
[[ "$out" == "vektool $version" ]] && pass "unpacked vektool starts" || fail "vektool --version: $out"
out=$(env -u DISPLAY QT_QPA_PLATFORM=offscreen "$root/usr/bin/vekdemo" --version 2>&1)
[[ "$out" == "vekdemo $version" ]] && pass "unpacked vekdemo starts" || fail "vekdemo --version: $out"
# ldd's output is taken whole first: grep -q stops reading at its match,
# and under pipefail the writer's broken pipe would fail the check.
libraries=$(ldd "$root/usr/bin/vektool")
if grep -q "$root/usr/bin/../lib/$multiarch/libvek.so.1" <<<"$libraries"; then
  pass "vektool loads the unpacked libvek.so.1"
else
  fail "vektool loads another libvek.so.1: $(grep libvek <<<"$libraries")"
fi

# The example program, built with pkg-config against the unpacked libvek-dev.
export LD_LIBRARY_PATH=$root/$lib
expected=$'6 records\n1. Zoe, 19\n2. Karl, 28\n3. Mira, 34\n4. Ida, 42\nKarl is at position 4 of by_name\nrefused: position 7 is outside 1..6'
if flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig pkg-config --cflags --libs vek) &&
  cc -std=c11 -Wall -Wextra -Werror "$src/examples/people.c" $flags -o "$scratch/people" 2>"$scratch/cc.log"; then
  pass "the example builds with pkg-config --cflags --libs vek ($flags)"
  out=$("$scratch/people" "$scratch/people.vek" 2>&1)
  [[ "$out" == "$expected" ]] && pass "the example runs" || fail "the example printed: $out"
  libraries=$(ldd "$scratch/people")
  grep -q "$root/$lib/libvek.so.1" <<<"$libraries" && pass "the example loads the unpacked library" ||
    fail "the example loads $(grep libvek <<<"$libraries")"
else
  fail "the example does not build with pkg-config: $(cat "$scratch/cc.log")"
fi
# ... and with CMake's find_package(vek), which gives vek::vek.
mkdir -p "$scratch/cmake-example"
cat >"$scratch/cmake-example/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(people C)
find_package(vek 1 REQUIRED)
add_executable(people $src/examples/people.c)
target_link_libraries(people PRIVATE vek::vek)
EOF
if cmake -S "$scratch/cmake-example" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$scratch/cmake.log" 2>&1 &&
  cmake --build "$scratch/cmake-build" >>"$scratch/cmake.log" 2>&1; then
  out=$("$scratch/cmake-build/people" "$scratch/cmake.vek" 2>&1)
  [[ "$out" == "$expected" ]] && pass "the example builds with find_package(vek) and runs" ||
    fail "the CMake-built example printed: $out"
else
  fail "the example does not build with find_package(vek): $(tail -n 20 "$scratch/cmake.log")"
fi

# A Python script with the unpacked module and library only.
out=$(PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$root/usr/lib/python3/dist-packages python3 - "$scratch/py.vek" "$root" 2>&1 <<'EOF'
import sys
import vek
path, root = sys.argv[1], sys.argv[2]
assert vek.__file__.startswith(root), vek.__file__
vek.create(path, [("name", "string"), ("n", "long")], [("by_name", ["name"])])
with vek.open(path) as table:
    with table.batch():
        for name, n in [("b", 2), ("c", 3), ("a", 1)]:
            table.add((name, n))
    print([r for r in table.records("by_name")], table.find("by_name", "b"))
    try:
        table.get(9)
    except vek.Error as e:
        print(e.reason)
EOF
)
[[ "$out" == $'[(\'a\', 1), (\'b\', 2), (\'c\', 3)] 2\nposition 9 is outside 1..3' ]] &&
  pass "a Python script uses the unpacked module" || fail "the Python script printed: $out"
unset LD_LIBRARY_PATH

# python3-vek's maintainer scripts, as dpkg runs them: installed into a
# dpkg database and root of their own, its postinst byte-compiles the
# module; a Python program then writes a compiled file of its own (-O);
# the purge takes both away, leaving no folder and no warning behind. The
# scripts run outside the root (dpkg --force-script-chrootless) with the
# root's module folder mounted at the system's, in a mount namespace of
# this test only; so this needs root, Debian's Python and py3compile.
control=$(dpkg-deb --ctrl-tarfile "${deb[python3-vek]}" | tar -tv 2>&1)
for script in postinst prerm; do
  grep -qE "^-rwxr-xr-x .* \./$script$" <<<"$control" || fail "python3-vek has no executable $script: $control"
done
scripts=$(dpkg-deb --ctrl-tarfile "${deb[python3-vek]}" | tar -xO ./postinst ./prerm 2>&1)
grep -q 'py3compile -p python3-vek' <<<"$scripts" && grep -q 'py3clean -p python3-vek' <<<"$scripts" &&
  pass "python3-vek's postinst runs py3compile, its prerm py3clean" || fail "python3-vek's scripts: $scripts"
modules=/usr/lib/python3/dist-packages
if [[ -x /usr/bin/python3 && -d $modules ]] && command -v py3compile >/dev/null &&
  unshare --mount --propagation private true 2>/dev/null; then
  dpkgroot=$scratch/dpkg-root
  mkdir -p "$dpkgroot"/var/lib/dpkg/{info,updates,triggers} "$dpkgroot$modules"
  touch "$dpkgroot"/var/lib/dpkg/{status,available}
  # shellcheck disable=SC2016
  out=$(cd "$scratch" && VEK_LIBRARY=$root/$lib/libvek.so.1 unshare --mount --propagation private bash -c '
    root=$1 deb=$2 modules=$3
    mount --bind "$root$modules" "$modules" || exit 1
    dpkg --root="$root" --force-script-chrootless --force-depends -i "$deb" >"$root/install.log" 2>&1 ||
      { cat "$root/install.log"; exit 1; }
    echo "installed: $(ls "$root$modules/vek/__pycache__" | tr "
" " ")"
    /usr/bin/python3 -I -O -c "import vek" || exit 1
    echo "imported: $(ls "$root$modules/vek/__pycache__" | tr "
" " ")"
    dpkg --root="$root" --force-script-chrootless --purge python3-vek 2>&1 | grep -i -e warning -e error
    echo "purged: $(cd "$root" && find usr 2>/dev/null | tr "
" " ")"' _ "$dpkgroot" "${deb[python3-vek]}" "$modules" 2>&1)
  compiled=$(/usr/bin/python3 -c 'import sys; print("__init__.cpython-%d%d.pyc" % sys.version_info[:2])')
  if grep -q "^installed: .*$compiled" <<<"$out" && grep -q "^imported: .*opt-1.pyc" <<<"$out" &&
    grep -qx "purged: " <<<"$out" && [[ $(wc -l <<<"$out") -eq 3 ]]; then
    pass "python3-vek byte-compiles at install, and its purge leaves nothing"
  else
    fail "python3-vek installed and purged: $out"
  fi
else
  echo "skip: installing python3-vek into a root of its own needs root, Debian's python3 and py3compile"
fi

# apt resolves the dependencies as `apt install ./FILE.deb ...` would.
if command -v apt-get >/dev/null && apt-get install -s "${deb[@]}" >"$scratch/apt.log" 2>&1; then
  pass "apt-get install --simulate resolves all four"
elif command -v apt-get >/dev/null; then
  fail "apt-get install --simulate: $(tail -n 5 "$scratch/apt.log")"
fi

echo "$passes passed, $failures failed"
exit $((failures > 0))
