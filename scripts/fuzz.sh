#!/usr/bin/env bash
# Fuzzes the loaders of the settings and table files and the unit's replies.
# Configures and builds the fuzz targets with clang (address and
# undefined-behaviour sanitizers, libFuzzer) when needed, makes the seeds
# with the system's own writers and runs each target for the given time.
#
# Usage: scripts/fuzz.sh [seconds per target (20)] [build folder (build/fuzz)]
# Exit status: 0 when no target failed, 1 when one crashed or broke a
# promise (its input is kept as <build>/fuzz-runs/<target>-crash-*), 2 when
# the build failed.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${2:-$repo/build/fuzz}
jobs=${QUELT_FUZZ_JOBS:-2}
targets=(confmlt ntconf confid reic_config project unit_replies)

if ! grep -qs '^QUELT_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELT_BUILD_BENCH=OFF -DQUELT_BUILD_GUI=OFF -DQUELT_FUZZ=ON >/dev/null || exit 2
fi
cmake --build "$build" --target fuzz -j "$jobs" >/dev/null || {
  echo "fuzz: the build failed; run: cmake --build $build --target fuzz" >&2
  exit 2
}

runs=$build/fuzz-runs
mkdir -p "$runs"
# The targets write their input files many thousand times a second: a
# memory-backed folder keeps that off the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

rm -rf "$runs/seeds"
"$build/bin/quelt_fuzz_seeds" "$runs/seeds" || { echo "fuzz: the seed maker failed" >&2; exit 1; }

failed=0
printf '%-14s %12s %8s\n' target executions crashes
for t in "${targets[@]}"; do
  corpus=$runs/corpus/$t
  log=$runs/$t.log
  mkdir -p "$corpus"
  "$build/bin/quelt_fuzz_$t" -max_total_time="$seconds" -max_len=20000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$runs/$t-" "$corpus" "$runs/seeds/$t" >"$log" 2>&1
  rc=$?
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -n 1)
  crashes=0
  if [ $rc -ne 0 ]; then
    crashes=1
    failed=1
  fi
  printf '%-14s %12s %8s\n' "$t" "${execs:-?}" "$crashes"
  if [ $rc -ne 0 ]; then
    echo "--- $t failed (exit $rc); log: $log" >&2
    grep -E 'broken promise|ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -n 8 >&2
  fi
done
exit $failed
