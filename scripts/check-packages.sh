#!/usr/bin/env bash
# Builds the Debian packages, runs lintian on them (no errors allowed), unpacks each into one
# temporary root with dpkg-deb -x and runs the programs from there: every --version, and
# tarvoctl status and the Python module against a tarvo-sim started from the same root.
# Nothing is installed into the system.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/package.sh >/dev/null
debs=(build/packages/*.deb)
[ ${#debs[@]} -eq 5 ] || { echo "check-packages: expected 5 packages, found ${#debs[@]}"; exit 1; }

if command -v lintian >/dev/null; then
  report=$(lintian --tag-display-limit 0 "${debs[@]}" 2>/dev/null || true)
  if grep -q '^E:' <<<"$report"; then
    grep '^E:' <<<"$report"
    echo "check-packages: lintian errors"
    exit 1
  fi
else
  echo "check-packages: lintian not installed, skipped"
fi

root=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
for d in "${debs[@]}"; do dpkg-deb -x "$d" "$root"; done
# Unpacked outside /usr the loader needs the library folder; the drivers are found beside the
# library by the library itself.
export LD_LIBRARY_PATH="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
unset TARVO_DRIVER_PATH
version=$(sed -n 's/^project(TarvoTransfer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for p in tarvoctl tarvo-sim transfer camviewer camviewer-sample; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$p" --version)
  grep -q "$version" <<<"$out" || { echo "check-packages: $p --version printed '$out'"; exit 1; }
done

simout="$root/sim.out"
"$root/usr/bin/tarvo-sim" --port 0 >"$simout" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^tarvo-sim: listening on .*:\([0-9]*\)$/\1/p' "$simout")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "check-packages: tarvo-sim did not start"; cat "$simout"; exit 1; }
"$root/usr/bin/tarvoctl" -c "sim : -ip 127.0.0.1 -p $port -TO2000 : SOCOMM.DLL" status >/dev/null
# The Python module from the unpacked package, with Debian's interpreter.
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, tarvo
with tarvo.Plc(sys.argv[1]) as plc:
    plc.status()
' "sim : -ip 127.0.0.1 -p $port -TO2000 : SOCOMM.DLL"
echo "package check: ok (${#debs[@]} packages)"
