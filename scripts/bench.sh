#!/usr/bin/env bash
# Builds in build/ and runs every benchmark in build/bench/ (or the ones named).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${TARVO_JOBS:-$(nproc)}"
benches=("$@")
if [ ${#benches[@]} -eq 0 ]; then
  for f in build/bench/bench_*; do [ -x "$f" ] && benches+=("$(basename "$f")"); done
fi
for b in "${benches[@]}"; do
  echo "== $b"
  "build/bench/$b"
done
