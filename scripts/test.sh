#!/usr/bin/env bash
# Installs what is missing, builds the project twice (optimised, and a debug
# build under AddressSanitizer and UndefinedBehaviorSanitizer) and runs the
# whole test suite in both; then checks the sources (scripts/lint.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export LC_ALL=C.UTF-8 LANG=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}

"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/scripts/build.sh" "$root/build-san" -DCMAKE_BUILD_TYPE=Debug -DVEKDEMO_SANITIZE=ON -DVEKDEMO_BUILD_BENCH=OFF

echo "== tests (optimised build)"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --test-dir "$root/build-san" --output-on-failure -j"$(nproc)"
echo "== lint (layout and clang-tidy)"
"$root/scripts/lint.sh" "$root/build"
