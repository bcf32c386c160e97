#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), and for each replays its seed corpus, then
# fuzzes for FUZZ_SECONDS (default 60):
#   table_file_fuzz  the engine's reading of table files  (tests/fuzz/corpus)
#   csv_fuzz         the CSV reader and value reading     (tests/fuzz/csv-corpus)
# New inputs go to build-fuzz/new-corpus/TARGET, not into the repository; a
# crash leaves its input in build-fuzz/.
# With target names as arguments only those run. FUZZ_JOBS=N (default 1)
# fuzzes in N processes at once (libFuzzer's fork mode), e.g. for a long run
# of one target on two cores:
#   FUZZ_SECONDS=5400 FUZZ_JOBS=2 ./scripts/fuzz.sh table_file_fuzz
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEKDEMO_FUZZ=ON -DVEKDEMO_BUILD_GUI=OFF -DVEKDEMO_BUILD_TESTS=OFF -DVEKDEMO_BUILD_BENCH=OFF
cd "$root/build-fuzz"
failed=0

# fuzz TARGET CORPUS: replays the corpus, then fuzzes; sets failed=1 when
# the fuzzer fails.
fuzz() {
  local name=$1 corpus=$root/tests/fuzz/$2
  local fuzzer=$root/build-fuzz/tests/fuzz/$1 scratch=$root/build-fuzz/new-corpus/$1 log=$root/build-fuzz/$1.log
  local status=0
  mkdir -p "$scratch"
  echo "== fuzz $name: replaying $(ls "$corpus" | wc -l) seed inputs"
  "$fuzzer" -runs=0 "$corpus" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    tail -n 30 "$log"
    echo "fuzz: $name fails on a seed input (exit $status)"
    failed=1
    return
  fi
  tail -n 2 "$log"
  local jobs=${FUZZ_JOBS:-1} fork=()
  ((jobs > 1)) && fork=(-fork="$jobs")
  echo "== fuzz $name: ${FUZZ_SECONDS:-60} s in $jobs process(es)"
  "$fuzzer" "${fork[@]}" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "$scratch" "$corpus" >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|Done)' "$log" || true
  if ((jobs > 1)); then
    # Fork mode prints running totals instead of final statistics.
    grep -E '^#[0-9]+: ' "$log" | tail -n 1 |
      sed -E 's/^#([0-9]+): .*time: ([0-9]+)s.*/executions in all: \1 in \2 s/' || true
  fi
  if ((status != 0)); then
    echo "fuzz: $name found a failure (exit $status); the log is $log"
    failed=1
  fi
}

# wanted TARGET: true when no target was named or TARGET was.
wanted() {
  ((${#targets[@]} == 0)) && return 0
  local name
  for name in "${targets[@]}"; do [[ $name == "$1" ]] && return 0; done
  return 1
}

targets=("$@")
for target in "${targets[@]}"; do
  case $target in
    table_file_fuzz | csv_fuzz) ;;
    *) echo "fuzz: unknown target $target (table_file_fuzz, csv_fuzz)" >&2; exit 2 ;;
  esac
done
if wanted table_file_fuzz; then fuzz table_file_fuzz corpus; fi
if wanted csv_fuzz; then fuzz csv_fuzz csv-corpus; fi
if ((failed)); then exit 1; fi
echo "fuzz: no failure"
