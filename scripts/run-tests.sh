#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. a normal build: all tests, the window tests under their own Xvfb;
#   2. the unit test programs again as an unprivileged user (when run as root);
#   3. each fuzz target for 20 s (clang build with the sanitizers);
#   4. an address + undefined-behaviour sanitizer build of the unit tests.
# The last line printed is CTest's summary; the exit code is non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash scripts/install-deps.sh

status=0

echo "== normal build =="
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure || status=1

# Root may write anything, so tests of read-only files skip under root. Run
# the unit test programs once more as an unprivileged user to cover them.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
  echo "== unit test programs as an unprivileged user =="
  programs="$(ctest --test-dir build/release -L unit --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
seen = []
for test in json.load(sys.stdin)["tests"]:
    program = test["command"][0]
    if program not in seen:
        seen.append(program)
print("\n".join(seen))')"
  first="$(printf '%s\n' "$programs" | head -n 1)"
  if ! runuser -u nobody -- test -r "$root/CMakeLists.txt" -a -x "$first"; then
    echo "skipped: user nobody cannot reach this tree"
    programs=""
  fi
  for program in $programs; do
    if log="$(cd /tmp && runuser -u nobody -- "$program" 2>&1)"; then
      echo "passed: $(basename "$program")"
    else
      printf '%s\n' "$log" | grep -E '^\[  FAILED  \]|Failure' | head -20
      echo "FAILED: $(basename "$program")"
      status=1
    fi
  done
fi

echo "== fuzz targets, 20 s each (clang, address and undefined-behaviour sanitizers) =="
QUELT_FUZZ_JOBS="$jobs" bash scripts/fuzz.sh 20 build/fuzz || status=1

echo "== sanitizer build (address, undefined) of the unit tests =="
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUELT_SANITIZE=ON -DQUELT_BUILD_GUI=OFF -DQUELT_BUILD_BENCH=OFF -DQUELT_WERROR=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize -j "$jobs" -L unit --output-on-failure || status=1

exit "$status"
