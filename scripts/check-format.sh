#!/usr/bin/env bash
# The format check: every tracked C++ source and header must be as clang-format makes it with
# the repository's .clang-format. Lists the files that are off and fails; with --fix, formats
# them in place instead.
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.cc' '*.h' '*.hpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files"
  exit 0
fi

if [ "$fix" = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format -i
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

off=$(printf '%s\0' "${files[@]}" |
      xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 |
      sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u || true)
if [ -n "$off" ]; then
  echo "check-format: these files are not formatted (scripts/check-format.sh --fix):"
  echo "$off" | sed 's/^/  /'
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
