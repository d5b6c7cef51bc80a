#!/usr/bin/env bash
# The test command: installs the dependencies, checks the format, builds everything in build/
# with warnings as errors, checks that no two parts depend on each other (scripts/check-cycles.sh)
# and runs every test suite; checks the install and runs clang-tidy
# over the production sources; then an address + undefined sanitizer build (with the Qt
# programs, their widget tests offscreen) and a thread sanitizer build of the library,
# drivers, simulator, tools and transfer logic run their tests, and each fuzz target runs for
# a few seconds. Each stage reports its time.
#   TARVO_SKIP_FORMAT=1  skip the format check       TARVO_SKIP_TIDY=1  skip clang-tidy
#   TARVO_SKIP_ASAN=1    skip the ASan/UBSan build   TARVO_SKIP_TSAN=1  skip the TSan build
#   TARVO_SKIP_FUZZ=1    skip the fuzz smoke run     TARVO_JOBS=n       parallel jobs
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TARVO_JOBS:-$(nproc)}

stage_start=$SECONDS
timings=()
stage() {
  if [ -n "${current:-}" ]; then finish_stage; fi
  current=$1
  stage_start=$SECONDS
  echo "== $1"
}
finish_stage() {
  timings+=("$(printf '%4ds  %s' $((SECONDS - stage_start)) "$current")")
}

stage "dependencies"
scripts/install-deps.sh

if [ "${TARVO_SKIP_FORMAT:-0}" != 1 ]; then
  stage "format check"
  scripts/check-format.sh
fi

stage "build (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_WERROR=ON \
      -DTARVO_REQUIRE_PYTHON=ON >/dev/null
cmake --build build -j "$jobs"

stage "part graph (no cycle between the parts)"
scripts/check-cycles.sh build

stage "tests"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

stage "install check"
scripts/check-install.sh
stage "package check"
scripts/check-packages.sh

if [ "${TARVO_SKIP_TIDY:-0}" != 1 ]; then
  stage "clang-tidy"
  scripts/check-tidy.sh build
fi

if [ "${TARVO_SKIP_ASAN:-0}" != 1 ]; then
  stage "sanitizer build (build-asan/, address + undefined, widget tests offscreen)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON \
        -DTARVO_WERROR=ON -DTARVO_WITH_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$jobs" --timeout 900)
fi

if [ "${TARVO_SKIP_TSAN:-0}" != 1 ]; then
  stage "thread sanitizer build (build-tsan/)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_TSAN=ON \
        -DTARVO_WERROR=ON -DTARVO_WITH_GUI=OFF -DTARVO_WITH_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs"
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --output-on-failure -j "$jobs" --timeout 900)
fi

if [ "${TARVO_SKIP_FUZZ:-0}" != 1 ]; then
  stage "fuzz smoke run"
  scripts/fuzz.sh "${TARVO_FUZZ_SECONDS:-5}"
fi
finish_stage
echo "== stage times"
printf '%s\n' "${timings[@]}"
echo "   total ${SECONDS}s"
echo "== all tests passed"
