#!/usr/bin/env bash
# Soak of the whole program: Tessalog3 headless on four simulated units on
# 127.0.0.1-4 in real time, faults injected at random, then the table of
# rows expected, written, lost and duplicated per card, with descriptors and
# memory at the start and the end.
#
# Usage: scripts/soak.sh [minutes (30)] [snapshot|ring (snapshot)] [build folder (build/soak)]
# Environment: SOAK_SEED (a fixed seed repeats the fault sequence),
#              SOAK_KEEP (a folder that receives the program folder at the end),
#              SOAK_TIMEOUT_CEILING (ms: cuts the program's 10 s wait for a
#              silent unit, during which every other unit waits too).
# The program's warnings (one per failed transaction) go to
# <build folder>/soak-<mode>.log.
# Exit status: 0 when no row was lost or duplicated outside a unit's failed
# turns, 1 when one was, 2 when the build or the set-up failed.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
mode=${2:-snapshot}
build=${3:-$repo/build/soak}
case "$mode" in snapshot|ring) ;; *) echo "soak: mode is snapshot or ring" >&2; exit 2 ;; esac

if ! grep -qs '^QUELT_BUILD_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_BUILD_BENCH=ON \
    -DQUELT_WERROR=ON >/dev/null || exit 2
fi
cmake --build "$build" --target tessalog3_soak -j "${QUELT_SOAK_JOBS:-3}" >/dev/null || {
  echo "soak: the build failed; run: cmake --build $build --target tessalog3_soak" >&2
  exit 2
}

args=(--minutes "$minutes" --mode "$mode")
[ -n "${SOAK_SEED:-}" ] && args+=(--seed "$SOAK_SEED")
[ -n "${SOAK_KEEP:-}" ] && args+=(--keep "$SOAK_KEEP")
[ -n "${SOAK_TIMEOUT_CEILING:-}" ] && args+=(--timeout-ceiling "$SOAK_TIMEOUT_CEILING")
exec "$build/bin/tessalog3_soak" "${args[@]}" 2>"$build/soak-$mode.log"
