#!/usr/bin/env bash
# The main job on the embedded default: builds, starts the device simulator on loopback, runs a
# short tarvoctl session against it (status, variables, flash directory) and opens transfer with
# a settings file whose communication path names the simulator. Without a display, transfer runs
# with its console host (-nogui).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${TARVO_JOBS:-$(nproc)}"

demo_dir=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$demo_dir"
}
trap cleanup EXIT

build/bin/tarvo-sim --port "${TARVO_DEMO_PORT:-0}" > "$demo_dir/sim.out" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^tarvo-sim: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$demo_dir/sim.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "demo: the simulator did not start"; cat "$demo_dir/sim.out"; exit 1; }
path="Simulator : -ip 127.0.0.1 -p $port -TO2000 : SOCOMM.DLL"
echo "demo: tarvo-sim listens on 127.0.0.1:$port"

run() { echo; echo "\$ tarvoctl $*"; build/bin/tarvoctl -c "$path" "$@"; }
run status
run read %MD3.100 %MW3.0
run write %MD3.100=42
run read %MD3.100
run flash-dir

printf '[General]\r\nCaption=Tarvo Transfer - simulator\r\n[Comm-Pathes]\r\n%s\r\n' "$path" \
  > "$demo_dir/TarvoTransfer.ini"
echo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: opening transfer (close its window to end the demo)"
  build/bin/transfer -root="$demo_dir" -connect=0
else
  echo "demo: no display; transfer runs with the console host (-nogui)"
  build/bin/transfer -nogui -root="$demo_dir" -connect=0
fi
