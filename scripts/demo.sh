#!/usr/bin/env bash
# The main job on the simulator: builds, starts tarvo-sim on loopback as a PLC in STOP with a
# drive controller behind it, then
#   1. tarvoctl: status, variables, the drive's identification, a parameter upload (TPD) and
#      the samples of a watch list; with the Python module built, the end-of-line example
#      downloads that set again;
#   2. transfer -nogui: connect and identify (the definition file chosen from the folder), the
#      boot project uploaded with its retain memory, the parameter set downloaded;
#   3. transfer -nogui: an unattended transfer list (boot project with retain data, parameter
#      set) and its report;
#   4. with a display, the window opens on the same settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${TARVO_JOBS:-$(nproc)}"

demo_dir=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$demo_dir"
}
trap cleanup EXIT

# The drive controller behind the simulated PLC reads its parameters from this definition file.
cat > "$demo_dir/demo-drive.tpx" <<'TPX'
(* drive controller of the simulator: status and command words, two parameters *)
ParamTableVersion: 7
FirmwareVersion: 2.12       (* 20:Download *)
ControllerType: 3
VAR_GLOBAL
    DriveCommand AT %MD3.65536 : UDINT; (* P74: DriveCommand *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:74 *)
    DriveCommandStatus AT %MD3.65540 : UDINT; (* P75: DriveCommandStatus *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:75 *)
    CommandExtra AT %MD3.65544 : UDINT; (* P540: CommandExtra *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:540 *)
    DataSetArgument AT %MD3.65548 : UDINT; (* P538: DataSetArgument *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:538 *)
    DeviceStatus86 AT %MD3.65552 : UDINT; (* P86: DeviceStatus86 *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:86 *)
    DeviceStatus87 AT %MD3.65556 : UDINT; (* P87: DeviceStatus87 *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:87 *)
    ActiveDataSet AT %MD3.65560 : UDINT; (* P510: ActiveDataSet *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:510 *)
    DataSets AT %MD3.65564 : UDINT; (* P554: DataSets *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:554 *)
    AccessError AT %MD3.65568 : UDINT; (* P171: AccessError *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:171 *)
    RefusedParameter AT %MD3.65572 : UDINT; (* P589: RefusedParameter *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:589 *)
    SpeedLimit AT %MD3.65576 : UDINT; (* P1000: SpeedLimit *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:1000 *)
    Acceleration AT %MD3.65580 : UDINT; (* P1001: Acceleration *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF Def:0 U: K:1001 *)
END_VAR
TPX
cat > "$demo_dir/line.json" <<JSON
{"state": "STOP", "project": "Line3",
 "devices": [{"type": "drive", "tpx": "$demo_dir/demo-drive.tpx"}]}
JSON

build/bin/tarvo-sim --port "${TARVO_DEMO_PORT:-0}" --scenario "$demo_dir/line.json" \
  > "$demo_dir/sim.out" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^tarvo-sim: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$demo_dir/sim.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "demo: the simulator did not start"; cat "$demo_dir/sim.out"; exit 1; }
path="Simulator : -ip 127.0.0.1 -p $port -TO2000 : SOCOMM.DLL"
echo "demo: tarvo-sim listens on 127.0.0.1:$port"

echo; echo "demo: 1. tarvoctl"
run() { echo; echo "\$ tarvoctl $*"; build/bin/tarvoctl -c "$path" "$@"; }
run status
run read %MD3.100 %MW3.0
run write %MD3.100=42
run read %MD3.100
run identify
run param-upload "$demo_dir/demo-drive.tpx" "$demo_dir/line3.tpd" --comment "demo"
# The watch window's trend samples, as a script takes them: four beats of a watch list.
printf 'MD3.100;;speed\r\nMW3.0;;word 0\r\n' > "$demo_dir/demo.wlf"
run watch "$demo_dir/demo.wlf" --csv --interval 250 --count 4

if compgen -G "build/python/tarvo.*.so" >/dev/null; then
  echo; echo "demo: 1b. Python: the end-of-line example with the parameter set just uploaded"
  PYTHONPATH=build/python /usr/bin/python3 examples/python/end_of_line.py "$path" \
    "$demo_dir/demo-drive.tpx" "$demo_dir/line3.tpd"
fi

# The settings of the service PC: the simulator as the one device, retain memory with the boot
# project, the definition file chosen from the demo folder, no questions left for a script.
printf '[General]\r\nCaption=Tarvo Transfer - simulator\r\nUseSETfile=0\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\nAutoTpxFolder=%s\r\n[Comm-Pathes]\r\n%s\r\n' \
  HideUpDownloadRetainData=0 SetUpDownloadRetainData=1 HideButtonUploadBootproject=0 \
  HidePageTransferList=0 ShowTPDContentBeforeDownload=0 HideButtonTpdUpload=0 \
  "$demo_dir" "$path" > "$demo_dir/TarvoTransfer.ini"

echo; echo "demo: 2. transfer -nogui: connect, identify, boot project upload with retain memory, parameter download"
build/bin/transfer -nogui -root="$demo_dir" -connect=0 -bootupload="$demo_dir/line3.pro" \
  -tpd="$demo_dir/line3.tpd" -tpddownload=1
ls -l "$demo_dir"/line3.pro "$demo_dir"/line3.pro.dat

echo; echo "demo: 3. transfer -nogui: an unattended transfer list"
printf '<TransferList ver="1.0">\r\n <Device name="Line 3 axis" com="-ip 127.0.0.1 -p %s -TO2000 : SOCOMM.DLL">\r\n  <Prj>line3.pro</Prj>\r\n  <Tpd>line3.tpd</Tpd>\r\n </Device>\r\n</TransferList>\r\n' \
  "$port" > "$demo_dir/line3.lst"
build/bin/transfer -nogui -root="$demo_dir" -txl=line3.lst -txlstart=1 -txlclose=1
echo; echo "demo: the report"
cat "$demo_dir"/line3_report_*.txr

echo; echo "demo: 4. tarvoctl snapshot: save the machine, change a retain word, see it"
run snapshot save "$demo_dir/snapshot" --tpx-folder "$demo_dir" --retain 10000000-10000040
run write %MD10000004=4711
run snapshot diff "$demo_dir/snapshot" || true

echo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: opening transfer (close its window to end the demo)"
  build/bin/transfer -root="$demo_dir" -connect=0
fi
