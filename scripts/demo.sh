#!/usr/bin/env bash
# The main job on the embedded default: builds, starts the device simulator on loopback
# and runs a short session against it with tarvoctl (open, status, keep-alives, close).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${TARVO_JOBS:-$(nproc)}"

port=${TARVO_DEMO_PORT:-10001}
sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT

if [ ! -x build/bin/tarvo-sim ] || [ ! -x build/bin/tarvoctl ]; then
  echo "demo: build/bin/tarvo-sim or build/bin/tarvoctl is missing"
  exit 1
fi
build/bin/tarvo-sim --port "$port" &
sim_pid=$!
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
  sleep 0.1
done
path="sim : -ip 127.0.0.1 -p $port -TO2000 : SOCOMM.DLL"
echo "demo: tarvoctl -c \"$path\" status"
build/bin/tarvoctl -c "$path" status
