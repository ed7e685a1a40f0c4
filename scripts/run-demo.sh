#!/usr/bin/env bash
# Installs what is missing, builds the system and starts it against simulated
# units on this machine's loopback addresses (127.0.0.1 to 127.0.0.4). Nothing
# else is contacted.
#
# It starts four simulated units (unitsim) and Tessalog3 on them, with
# build/demo as its program folder (ConfId.cid, NtConf.bin, ConfMlt.scp and
# ReicConfig.bin ready; the measurement starts by itself after the start-up
# display). Without a desktop ($DISPLAY unset) the window opens on a private
# Xvfb display, a screenshot is saved after DEMO_SECONDS (default 30) and the
# program is closed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_WERROR=ON >/dev/null
cmake --build build/release -j "$(nproc)"
bin="$root/build/release/bin"

demo="$root/build/demo"
mkdir -p "$demo"
rm -f "$demo/exitcom.bin"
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
# NtConf.bin (400 ms polling, auto start, infrasound mode with GPS and REIC),
# ConfMlt.scp, ReicConfig.bin, and the alarm sound.
"$bin/tessalog3-demo-setup" "$demo" 400
/usr/bin/python3 logger/tools/make_a1_wav.py "$demo/A1.WAV"
# The outside programs Tessalog3 starts from its program folder; the demo's
# receiver writes a sample bulletin every 15 s.
cat > "$demo/seisrecv" <<SH
#!/bin/sh
exec "$bin/seisrecv" --folder "$demo" --demo-bulletins 15
SH
cat > "$demo/QueltSmtpModule" <<SH
#!/bin/sh
exec "$bin/QueltSmtpModule" --folder "$demo"
SH
chmod +x "$demo/seisrecv" "$demo/QueltSmtpModule"

pids=()
cleanup() {
  # The outside programs end when the exit marker appears.
  touch "$demo/exitcom.bin"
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
  export QUELT_UI_SCREENSHOT="$demo/Tessalog3.png"
  export QUELT_UI_SCREENSHOT_AFTER_MS=$(( ${DEMO_SECONDS:-30} * 1000 ))
  echo "No desktop: Tessalog3 runs on Xvfb $display; its window is saved to $QUELT_UI_SCREENSHOT after ${DEMO_SECONDS:-30} s."
fi

echo "Starting Tessalog3 with the program folder $demo."
"$bin/Tessalog3" --folder "$demo"
echo
echo "Recorded CSV files (under $demo/LogFile):"
find "$demo/LogFile" -name '*.csv' -printf '  %P (%s bytes)\n' 2>/dev/null | sort | tail -n 8
