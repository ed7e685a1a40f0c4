#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. a normal build: all tests, the window tests under their own Xvfb;
#   2. the unit test programs again as an unprivileged user (when run as root);
#   3. each fuzz target for 20 s (clang build with the sanitizers);
#   4. an address + undefined-behaviour sanitizer build of the unit tests.
# The exit code is non-zero on any failure; the last lines printed name each
# stage that failed and, for a CTest stage, the failed tests and the end of
# their output, so that the end of the log alone tells what broke.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash scripts/install-deps.sh

status=0
failures=()
nobody_failures=""

# Prints the failed tests of a CTest build folder, each with the end of its
# output, from the log of the last run there.
recap_ctest() {
  /usr/bin/python3 - "$1/Testing/Temporary/LastTest.log" <<'PY'
import re, sys
try:
    log = open(sys.argv[1], errors="replace").read()
except OSError as e:
    print(f"  (no test log: {e})")
    sys.exit(0)
for block in re.split(r"\n(?=\d+/\d+ Testing: )", log):
    name = re.match(r"\d+/\d+ Testing: (.*)", block)
    if not name or "Test Passed." in block or "Test Skipped" in block or "Test Disabled" in block:
        continue
    print(f"  FAILED: {name.group(1)}")
    output = block.split("Output:\n", 1)[-1].split("<end of output>", 1)[0].splitlines()[1:]
    # GoogleTest's failure lines with what follows each, then the last lines.
    shown = set()
    for i, line in enumerate(output):
        if "Failure" in line or "Timeout" in line:
            shown.update(range(i, min(i + 8, len(output))))
    shown.update(range(max(0, len(output) - 12), len(output)))
    for i in sorted(shown)[:60]:
        print(f"    {output[i]}")
PY
}

echo "== normal build =="
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure || { status=1; failures+=(release); }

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
      excerpt="$(printf '%s\n' "$log" | grep -E '^\[  FAILED  \]|Failure' -A 6 | head -40)"
      printf '%s\n' "$excerpt"
      nobody_failures+="$excerpt"$'\n'
      echo "FAILED: $(basename "$program")"
      status=1
      failures+=("as nobody: $(basename "$program")")
    fi
  done
fi

echo "== fuzz targets, 20 s each (clang, address and undefined-behaviour sanitizers) =="
QUELT_FUZZ_JOBS="$jobs" bash scripts/fuzz.sh 20 build/fuzz || { status=1; failures+=(fuzz); }

echo "== sanitizer build (address, undefined) of the unit tests =="
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUELT_SANITIZE=ON -DQUELT_BUILD_GUI=OFF -DQUELT_BUILD_BENCH=OFF -DQUELT_WERROR=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize -j "$jobs" -L unit --output-on-failure || { status=1; failures+=(sanitize); }

echo "== recap =="
if [ "$status" -eq 0 ]; then
  echo "every stage passed"
fi
for failure in "${failures[@]}"; do
  echo "failed stage: $failure"
  case "$failure" in
    release | sanitize) recap_ctest "build/$failure" ;;
    as\ nobody:*) printf '%s' "$nobody_failures" | sed 's/^/    /'; nobody_failures="" ;;
    fuzz) grep -hE 'ERROR|SUMMARY|runtime error|broken promise' build/fuzz/fuzz-runs/*.log 2>/dev/null | head -n 20 ;;
  esac
done
exit "$status"
