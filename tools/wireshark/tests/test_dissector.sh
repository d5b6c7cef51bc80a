#!/usr/bin/env bash
# The dissector under tshark.
#   session BIN_DIR   a session of tarvoctl with tarvo-sim captured with dumpcap on loopback:
#                     the dissector lists the services, sequence numbers and check-word
#                     verdicts that tarvoctl's own trace shows.
#   serial            a USER0 capture written here (good frames, a broken check word, a
#                     truncated frame): the verdicts, and no Lua error.
# Exits 77 (skipped) without tshark, or when capturing is not permitted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lua="$here/../tarvo.lua"
mode=$1
command -v tshark >/dev/null || { echo "tshark not installed"; exit 77; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

decode=()  # "Decode As" options
fields() {  # fields FILE -e ... : the fields of every tarvo frame
  local file=$1; shift
  tshark -n -X lua_script:"$lua" "${decode[@]}" -r "$file" -Y tarvo -T fields -E separator=' ' "$@" \
    2>"$work/tshark.err" | sed 's/ *$//'
  if grep -qi 'lua' "$work/tshark.err"; then cat "$work/tshark.err" >&2; return 1; fi
  if tshark -n -X lua_script:"$lua" "${decode[@]}" -r "$file" -V 2>&1 | grep -q "Lua Error"; then
    echo "the dissector met a Lua error in $file" >&2
    return 1
  fi
}

# Frames built here: CRC-16/KERMIT check word, little-endian length.
crc() {
  local reg=0 b i
  for b in "$@"; do
    reg=$((reg ^ b))
    for i in 1 2 3 4 5 6 7 8; do
      if ((reg & 1)); then reg=$(((reg >> 1) ^ 0x8408)); else reg=$((reg >> 1)); fi
    done
  done
  echo "$reg"
}
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
  $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
frame() {  # frame CODE SUB SEQ [DATA BYTES...]: the wire bytes with their check word
  local head=(0xCC 0x01 0x00 "$1" "$2" "$3")
  shift 3
  local n=$#
  local all=("${head[@]}" $((n & 255)) $((n >> 8)) "$@")
  local c
  c=$(crc "${all[@]}")
  echo "${all[@]}" $((c & 255)) $((c >> 8))
}
if [ "$mode" = session ]; then
  bin=$2
  "$bin/tarvo-sim" --port 0 >"$work/sim.out" 2>&1 &
  pids+=($!)
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^tarvo-sim: listening on .*:\([0-9]*\)$/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "tarvo-sim did not start"; exit 1; }
  dumpcap -q -i lo -f "tcp port $port" -w "$work/session.pcapng" >"$work/dumpcap.log" 2>&1 &
  cap=$!
  pids+=("$cap")
  for _ in $(seq 100); do
    grep -q "Capturing on" "$work/dumpcap.log" && break
    if ! kill -0 "$cap" 2>/dev/null; then
      echo "capture not permitted: $(cat "$work/dumpcap.log")"
      exit 77
    fi
    sleep 0.05
  done
  # dumpcap says it captures a moment before its filter is in place.
  sleep 1
  "$bin/tarvoctl" --trace "$work/trace.txt" \
    -c "sim : -ip 127.0.0.1 -p $port -TO2000 : SOCOMM.DLL" status >/dev/null
  # A client that sends its frames in pieces, each piece a TCP segment of its own: the
  # dissector puts each frame together again.
  send_in_pieces() {  # send_in_pieces CUT BYTES...: two writes, split after CUT bytes
    local cut=$1 b first="" rest=""
    shift
    local i=0
    for b in "$@"; do
      if [ $i -lt "$cut" ]; then first+="\\x$(printf %02x $((b)))"; else rest+="\\x$(printf %02x $((b)))"; fi
      i=$((i + 1))
    done
    printf "$first" >&3
    sleep 0.2
    printf "$rest" >&3
    sleep 0.2
  }
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  read -ra login <<<"$(frame 13 0 1)"
  read -ra status <<<"$(frame 11 0 2)"
  send_in_pieces 3 "${login[@]}"
  send_in_pieces 9 "${status[@]}"
  exec 3<&- 3>&-
  sleep 0.5
  kill -INT "$cap"
  wait "$cap" || true
  # What tarvoctl sent and received: "service seq" per request, "seq" per answer.
  expected=$(sed -n -E -e 's/^[0-9.]+ tx service ([0-9]+) .* seq ([0-9]+) len .* ok.*/0 \1 \2 1/p' \
    -e 's/^[0-9.]+ rx answer seq ([0-9]+) .* ok.*/1 - \1 1/p' "$work/trace.txt")
  decode=(-d "tcp.port==$port,tarvo")
  got=$(fields "$work/session.pcapng" -e tarvo.direction \
    -e tarvo.service -e tarvo.seq -e tarvo.checkword.status |
    awk '{ if ($1 == 0) print $1, $2, $3, $4; else print $1, "-", $2, $3 }')
  # The pieced-together frames of the second client: log in and status, each answered.
  expected+=$'\n0 13 1 1\n1 - 1 1\n0 11 2 1\n1 - 2 1'
  if [ "$expected" != "$got" ] || [ -z "$got" ]; then
    echo "expected (from the trace):"; echo "$expected"; echo "dissected:"; echo "$got"
    exit 1
  fi
  echo "session: $(wc -l <<<"$got") frames agree"
  exit 0
fi

# serial: a pcap file of link type USER0 (147), one frame per packet.
pcap="$work/serial.pcap"
printf '\xd4\xc3\xb2\xa1\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\x00\x00' >"$pcap"
printf "$(le32 147)" >>"$pcap"
packet() {  # packet BYTES...
  printf "$(le32 1)$(le32 0)$(le32 $#)$(le32 $#)" >>"$pcap"
  local b
  for b in "$@"; do printf "\\x$(printf %02x $((b)))" >>"$pcap"; done
}
read -ra request <<<"$(frame 11 0 1)"
read -ra answer <<<"$(frame 0x20 0x04 1 0x02 0x00 0x00 0x00)"
read -ra broken <<<"$(frame 10 0 2)"
broken[${#broken[@]}-1]=$((broken[${#broken[@]}-1] ^ 0x5A))
read -ra cut <<<"$(frame 81 0 3 1 2 3 4 5 6 7 8 9 10)"
packet "${request[@]}"
packet "${answer[@]}"
packet "${broken[@]}"
packet "${cut[@]:0:12}"
got=$(fields "$pcap" -e tarvo.direction -e tarvo.seq -e tarvo.checkword.status -e tarvo.info.no_data)
expected=$'0 1 1\n1 1 1 1\n0 2 0\n0 3 2'
if [ "$got" != "$expected" ]; then
  echo "expected:"; echo "$expected"; echo "dissected:"; echo "$got"
  exit 1
fi
echo "serial: verdicts good, good, bad, missing"
