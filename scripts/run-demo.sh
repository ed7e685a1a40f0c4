#!/usr/bin/env bash
# Installs what is missing, builds the system and starts it against simulated
# units on this machine's loopback addresses (127.0.0.1 to 127.0.0.4). Nothing
# else is contacted.
#
# What starts today: four simulated units (unitsim) and CardIdConfigurator in
# a demo folder whose ConfId.cid points at them. Without a desktop ($DISPLAY
# unset) the window opens on a private Xvfb display and a screenshot is saved.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_WERROR=ON >/dev/null
cmake --build build/release -j "$(nproc)"
bin="$root/build/release/bin"

demo="$root/build/demo"
mkdir -p "$demo"
# Card table: cards 0-3 at 127.0.0.1-4, ports 9004-9007, all in use.
/usr/bin/python3 - "$demo/ConfId.cid" <<'PY'
import struct, sys
ip1, ip2, ip3 = [127] * 4, [0] * 4, [0] * 4
ip4 = [1, 2, 3, 4]
port = [9004, 9005, 9006, 9007]
in_use = [1, 1, 1, 1]
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<24i", *(ip1 + ip2 + ip3 + ip4 + port + in_use)))
PY

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

"$bin/unitsim" --cid "$demo/ConfId.cid" &
pids+=($!)
sleep 0.5
echo "Simulated units are listening on 127.0.0.1:9004 to 127.0.0.4:9007."

if [ -z "${DISPLAY:-}" ]; then
  display=""
  for n in $(seq 90 99); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "No free display for Xvfb." >&2; exit 1; }
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  export DISPLAY="$display"
  export QUELT_UI_SCREENSHOT="$demo/CardIdConfigurator.png"
  export QUELT_UI_SCREENSHOT_AFTER_MS=1500
  echo "No desktop: CardIdConfigurator runs on Xvfb $display; its window is saved to $QUELT_UI_SCREENSHOT."
fi

echo "Starting CardIdConfigurator in $demo (it edits $demo/ConfId.cid)."
(cd "$demo" && "$bin/CardIdConfigurator")
echo
echo "The operator's program Tessalog3 is not built yet; the libraries it will use are in $bin."
