#!/usr/bin/env bash
# Installs what is missing, builds the system and starts it against simulated
# units on this machine's loopback addresses (127.0.0.x). Nothing else is contacted.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
bin="$root/build/release/bin"

echo
echo "The operator's program Tessalog3 is not built yet."
echo "What runs today: the signal-conditioning library's conversion benchmark."
if [ -x "$bin/scaling_bench" ]; then
  "$bin/scaling_bench"
fi
