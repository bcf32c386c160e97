#!/usr/bin/env bash
# Builds the fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the seed corpus, then fuzzes for
# FUZZ_SECONDS (default 60). New inputs go to build-fuzz/new-corpus, not into
# the repository; a crash leaves its input in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEKDEMO_FUZZ=ON -DVEKDEMO_BUILD_GUI=OFF -DVEKDEMO_BUILD_TESTS=OFF -DVEKDEMO_BUILD_BENCH=OFF
fuzzer="$root/build-fuzz/tests/fuzz/table_file_fuzz"
corpus="$root/tests/fuzz/corpus"
scratch="$root/build-fuzz/new-corpus"
mkdir -p "$scratch"
cd "$root/build-fuzz"
echo "== fuzz: replaying $(ls "$corpus" | wc -l) seed inputs"
"$fuzzer" -runs=0 "$corpus" 2>&1 | tail -n 2
echo "== fuzz: ${FUZZ_SECONDS:-60} s"
log="$root/build-fuzz/fuzz.log"
status=0
"$fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  "$scratch" "$corpus" >"$log" 2>&1 || status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|Done)' "$log" || true
if [[ $status -ne 0 ]]; then
  echo "fuzz: the fuzzer found a failure (exit $status)"; exit 1
fi
echo "fuzz: no failure"
