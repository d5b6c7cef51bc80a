#!/usr/bin/env python3
"""End-of-line test of one axis: connect to the PLC, check its firmware, download the axis'
parameter set into the drive behind it, read three parameters back and print a verdict.

    end_of_line.py PATH TPX TPD [--firmware PREFIX] [--keys K1,K2,K3]

PATH is a communication path as tarvoctl -c takes it, e.g.
"line3 : -ip 192.168.0.10 -p 10001 -TO2000 : SOCOMM.DLL". Exit code 0 for PASS, 1 for FAIL.
"""
import argparse
import sys

import tarvo


def value_of(text):
    """The number of a TPD value text: 16#hex, 0x hex or decimal."""
    return int(text.replace("16#", "0x"), 0) & 0xFFFFFFFF


def address_of(entry):
    """The PLC address of a drive parameter of 4 bytes (its memory image behind the PLC)."""
    return f"%MD{entry.address >> 24}.{entry.address & 0xFFFFFF}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("path")
    parser.add_argument("tpx")
    parser.add_argument("tpd")
    parser.add_argument("--firmware", default="", help="the firmware text must start with this")
    parser.add_argument("--keys", default="1000,1001,538", help="three parameter keys to read back")
    args = parser.parse_args()
    keys = [int(k) for k in args.keys.split(",")]

    failures = []
    tpx = tarvo.Tpx(args.tpx)
    tpd = tarvo.Tpd(args.tpd)
    try:
        with tarvo.Plc(args.path, timeout=10) as plc:
            firmware = plc.status()["firmware"]
            print(f"firmware: {firmware}")
            if not firmware.startswith(args.firmware):
                failures.append(f"firmware {firmware!r} does not start with {args.firmware!r}")
            else:
                drive = tarvo.Drive(plc, args.tpx)
                print(f"drive: {drive.identify()['description']}")
                drive.download(args.tpd, progress=lambda position, total, text: True)
                print(f"parameter set {args.tpd} downloaded")
                for key in keys:
                    entry = tpx.find(key=key)
                    wanted = tpd.find(key)
                    if entry is None or wanted is None:
                        failures.append(f"key {key} is not in both files")
                        continue
                    got = plc.read(address_of(entry))
                    ok = got == value_of(wanted.text)
                    print(f"P{entry.number} {entry.name}: {got} ({'ok' if ok else 'expected ' + wanted.text})")
                    if not ok:
                        failures.append(f"P{entry.number} reads {got}, not {wanted.text}")
    except tarvo.Error as e:
        failures.append(f"{type(e).__name__}: {e}")

    for f in failures:
        print(f"  {f}")
    print(f"verdict: {'FAIL' if failures else 'PASS'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
