#!/usr/bin/env bash
# Usage: scripts/package.sh [BUILD_DIR [CMAKE_OPTION...]]
# Builds the Debian packages (libvek1, libvek-dev, vekdemo, python3-vek) in
# a build folder of their own (build-package/ unless given), never one of
# the test builds: optimised, without the tests and the benchmarks, and
# with Debian's hardening flags (dpkg-buildflags, as a Debian build takes
# them: stack protector, fortified functions, read-only relocations, bind
# now). Prints the packages' paths. Install them with
# `sudo apt install ./FILE...`. CMAKE_BUILD_PARALLEL_LEVEL, when set, is the
# number of jobs of the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
shift $(($# > 0 ? 1 : 0))
"$root/scripts/deps.sh"

# From the root of the sources, so that the file names in the debug
# information are relative to it (-ffile-prefix-map), as in a Debian build.
# CMake takes no CPPFLAGS: they go with the compilers' flags.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Configured every time, so that the flags are the ones of this build.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEKDEMO_BUILD_TESTS=OFF -DVEKDEMO_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "$@" >"$log" 2>&1 ||
  { cat "$log"; exit 1; }
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$log" 2>&1 || { cat "$log"; exit 1; }
grep -E 'warning:' "$log" || true
(cd "$build" && cpack -G DEB) >"$log" 2>&1 || { cat "$log"; exit 1; }
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log"
