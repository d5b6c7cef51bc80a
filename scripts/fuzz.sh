#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/<area>/) with clang in build-fuzz/ (preset fuzz) and runs
# each one for SECONDS (default 60, libFuzzer's -max_total_time), then prints the executions per
# target.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
case "$seconds" in
  '' | *[!0-9]* | 0) echo "fuzz: SECONDS must be a positive whole number: $seconds" >&2; exit 2 ;;
esac
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${TARVO_JOBS:-$(nproc)}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in build-fuzz/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
[ ${#targets[@]} -eq 0 ] && { echo "fuzz: no targets"; exit 0; }
summary=()
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds+=("fuzz/corpus/$t")
  echo "fuzz: $t for ${seconds}s"
  log=build-fuzz/$t.log
  "build-fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" \
     2> "$log" || { tail -50 "$log"; echo "fuzz: $t FAILED"; exit 1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  summary+=("$(printf '%-32s %12s executions in %ss' "$t" "${runs:-?}" "$seconds")")
done
printf 'fuzz: %s\n' "${summary[@]}"
echo "fuzz: all targets clean"
