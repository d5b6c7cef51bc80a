#!/usr/bin/env bash
# The test command: installs the dependencies, checks the format, builds everything in build/
# with warnings as errors, checks that no two parts depend on each other (scripts/check-cycles.sh)
# and runs every test suite; checks the install and runs clang-tidy
# over the production sources; then an address + undefined sanitizer build (with the Qt
# programs, their widget tests offscreen) and a thread sanitizer build of the library,
# drivers, simulator, tools and transfer logic run their tests, and each fuzz target runs for
# a few seconds. Each stage reports its time. The builds are the presets of CMakePresets.json
# (default, asan, tsan, fuzz); ccache is used when CMAKE_CXX_COMPILER_LAUNCHER=ccache is set.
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
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

stage "part graph (no cycle between the parts)"
scripts/check-cycles.sh build

stage "tests"
ctest --preset default -j "$jobs"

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
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi

if [ "${TARVO_SKIP_TSAN:-0}" != 1 ]; then
  stage "thread sanitizer build (build-tsan/)"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  ctest --preset tsan -j "$jobs"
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
