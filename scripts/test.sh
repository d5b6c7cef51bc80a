#!/usr/bin/env bash
# The test command: installs the dependencies, builds everything in build/ and runs every
# test suite; then a sanitizer build of the library, drivers and simulator runs their tests,
# and each fuzz target runs for a few seconds.
#   TARVO_SKIP_ASAN=1   skip the sanitizer build
#   TARVO_SKIP_FUZZ=1   skip the fuzz smoke run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TARVO_JOBS:-$(nproc)}

scripts/install-deps.sh

echo "== build (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== install check"
scripts/check-install.sh
echo "== package check" && scripts/check-packages.sh

if [ "${TARVO_SKIP_ASAN:-0}" != 1 ]; then
  echo "== sanitizer build (build-asan/, address + undefined)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON \
        -DTARVO_WITH_GUI=OFF -DTARVO_WITH_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$jobs" --timeout 900)
fi

if [ "${TARVO_SKIP_FUZZ:-0}" != 1 ] && [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz smoke run"
  scripts/fuzz.sh "${TARVO_FUZZ_SECONDS:-5}"
fi
echo "== all tests passed"
