#!/usr/bin/env bash
# Renders each manual page given with groff and every warning on: any message fails.
set -euo pipefail
status=0
for page in "$@"; do
  out=$(groff -man -ww -z "$page" 2>&1) || true
  if [ -n "$out" ]; then
    echo "$page:"
    echo "$out"
    status=1
  fi
done
[ $status -eq 0 ] && echo "manual pages: $# render without warnings"
exit $status
