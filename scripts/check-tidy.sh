#!/usr/bin/env bash
# The static check: clang-tidy with the repository's .clang-tidy over the production sources
# (zeldra, drivers, sim, tools, transfer, camviewer, python; no tests, no fuzz targets), in
# parallel, from the compile_commands.json of a build tree. Fails on any finding.
#   scripts/check-tidy.sh [build-dir]     (default build/, configured when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
jobs=${TARVO_JOBS:-$(nproc)}

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Generated sources (Qt's moc and ui files) must exist for the Qt sources to parse.
cmake --build "$build" -j "$jobs" --target autogen >/dev/null 2>&1 || true

mapfile -t files < <(python3 - "$root" "$build/compile_commands.json" <<'PY'
import json, re, sys
root, db = sys.argv[1], sys.argv[2]
part = re.compile(re.escape(root) + r'/(zeldra|drivers|sim|tools|transfer|camviewer|python)/')
seen = set()
for entry in json.load(open(db)):
    f = entry['file']
    if not part.match(f) or re.search(r'/(tests|fuzz)/', f) or f in seen:
        continue
    seen.add(f)
    print(f)
PY
)
echo "check-tidy: ${#files[@]} sources, $jobs jobs"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${files[@]}" |
  xargs -n 1 -P "$jobs" clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=$?
findings=$(grep -cE '(warning|error): ' "$log" || true)
if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
  grep -E '(warning|error): ' "$log" | sort -u
  echo "check-tidy: $findings findings, by check:"
  grep -oE '\[[a-z0-9.-]+(,[a-z0-9.-]+)*\]$' "$log" | sed 's/,-warnings-as-errors//' |
    sort | uniq -c | sort -rn
  [ -n "${TARVO_TIDY_LOG:-}" ] && cp "$log" "$TARVO_TIDY_LOG"
  exit 1
fi
echo "check-tidy: no findings"
