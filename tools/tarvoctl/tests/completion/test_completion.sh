#!/usr/bin/env bash
# The bash completion of tarvoctl, called as bash calls it: COMP_WORDS and COMP_CWORD set,
# the function run, COMPREPLY compared.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
export PATH="$bin:$PATH"
# shellcheck source=../../tarvoctl.bash-completion
source "$here/../../tarvoctl.bash-completion"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/drive.tpx" "$work/drive.tpd"
failures=0

expect() {  # expect "WANTED WORDS" WORD...: completes the last word
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarvoctl
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: ${COMP_WORDS[*]} -> '$got', wanted '$wanted'"
    failures=$((failures + 1))
  fi
}

expect "flash-dir flash-download flash-erase flash-upload" tarvoctl flash
expect "state status" tarvoctl -c "sim : -ip 127.0.0.1 : SOCOMM.DLL" --json sta
expect "--json" tarvoctl --js
expect "" tarvoctl -c ""
expect "stop" tarvoctl state st
expect "--no-wait --wait" tarvoctl state stop --
expect "--stall" tarvoctl boot-upload --st
expect "$work/drive.tpd $work/drive.tpx" tarvoctl param-upload "$work/drive.tp"
expect "$work/drive.tpx" tarvoctl --trace "$work/drive.tpx" tpx "$work/drive.tpx"
expect "$work/drive.tpd" tarvoctl --trace "$work/drive.tpd"
expect "diff" tarvoctl snapshot d
expect "--replace --retain" tarvoctl snapshot save snap --re
all=$(_tarvoctl_commands tarvoctl | wc -l)
if [ "$all" -lt 20 ]; then
  echo "FAIL: only $all commands found in tarvoctl --help"
  failures=$((failures + 1))
fi
[ $failures -eq 0 ] && echo "completion: all cases pass ($all commands)"
exit $((failures > 0))
