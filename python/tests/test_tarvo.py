"""The module against tarvo-sim: what a test bench script does with a PLC and its drive."""
import json
import os
import pydoc
import signal
import subprocess
import sys
import threading
import time

import pytest

import tarvo
from conftest import BUILD, SOURCE


def tarvoctl_json(path, *args):
    out = subprocess.run([str(BUILD / "bin" / "tarvoctl"), "-c", path, "--json", *args],
                         capture_output=True, text=True, timeout=60, check=True).stdout
    return json.loads(out)


def test_status_and_variables(sim):
    with tarvo.Plc(sim.path) as plc:
        status = plc.status()
        assert plc.state == "RUN"
        plc.write({"%MD3.100": 42, "%MW3.0": 0xBEEF, "%MB3.7": -1, "%MX3.9.2": 1})
        assert plc.read("%MD3.100") == 42
        assert plc.read("%MD3.100", "%MW3.0", "%MB3.7", "%MB3.9") == [42, 0xBEEF, -1, 4]
        for bad in ("%MD3.", "MD3.100", "%MZ1"):
            with pytest.raises(ValueError, match="bad address"):
                plc.read(bad)
        with pytest.raises(ValueError, match="2-byte"):
            plc.write({"%MW3.0": 0x10000})
    assert not plc.is_open
    assert status == tarvoctl_json(sim.path, "status")
    with pytest.raises(tarvo.LinkError):
        plc.read("%MD3.100")


def test_state_commands_wait_for_the_state(start_sim):
    with tarvo.Plc(start_sim().path) as plc:
        assert plc.stop() == "STOP"
        assert plc.start(kind="cold") == "RUN"
        assert plc.reset() == "POWER_ON"
        assert plc.status()["project"] == ""
        with pytest.raises(ValueError):
            plc.start(kind="hot")
    stubborn = start_sim({"ignoreStateCommands": [1]})
    with tarvo.Plc(stubborn.path, timeout=0.5) as plc:
        with pytest.raises(tarvo.TimeoutError) as caught:
            plc.stop()
        assert "RUN" in caught.value.text and "STOP" in caught.value.text


def test_boot_project_round_trip_byte_for_byte(sim, tmp_path):
    data = os.urandom(70001)
    (tmp_path / "line.pro").write_bytes(data)
    seen = []
    with tarvo.Plc(sim.path) as plc:
        assert plc.boot_download(tmp_path / "line.pro",
                                 progress=lambda pos, total, text: seen.append((pos, total))) == len(data)
        assert seen and all(total == len(data) for _, total in seen)
        assert seen[-1][0] <= len(data)
        assert plc.boot_upload(str(tmp_path / "back.pro")) == len(data)
        assert (tmp_path / "back.pro").read_bytes() == data

        with pytest.raises(tarvo.Error) as caught:
            plc.boot_upload(str(tmp_path / "cancelled.pro"), progress=lambda *a: False)
        assert caught.value.code == 1 and "cancelled" in caught.value.text
        assert not (tmp_path / "cancelled.pro").exists()

        plc.boot_remove()
        assert plc.status()["boot_project"] == "None"


def test_flash_files_and_retain_memory(sim, tmp_path):
    (tmp_path / "cam1.sk").write_bytes(bytes(range(256)) * 5)
    with tarvo.Plc(sim.path) as plc:
        plc.flash_download(str(tmp_path / "cam1.sk"), "cam1.sk")
        assert {"name": "cam1.sk", "size": 1280} in plc.flash_dir()["entries"]
        plc.flash_upload("cam1.sk", str(tmp_path / "back.sk"))
        assert (tmp_path / "back.sk").read_bytes() == (tmp_path / "cam1.sk").read_bytes()
        with pytest.raises(tarvo.Error, match="no flash file"):
            plc.flash_upload("none.sk", str(tmp_path / "none.sk"))

        plc.write({"%MD10000000": 7, "%MD10000004": 0xFFFFFFFF})
        plc.retain_upload(str(tmp_path / "line.dat"), 10000000, 10000004)
        plc.write({"%MD10000000": 0, "%MD10000004": 0})
        plc.retain_download(str(tmp_path / "line.dat"))
        assert plc.read("%MD10000000", "%MD10000004") == [7, 0xFFFFFFFF]
        (tmp_path / "bad.dat").write_text("not a retain file")
        with pytest.raises(tarvo.Error, match="wrong file content"):
            plc.retain_download(str(tmp_path / "bad.dat"))


def test_drive_parameter_round_trip(drive_sim, drive_tpx, tmp_path):
    tpx = tarvo.Tpx(drive_tpx)
    speed = tpx.find(key=1000)
    assert (speed.number, speed.type, speed.name, speed.data_set) == (1000, "UDINT", "SpeedLimit", -1)
    assert tpx.find(key=999) is None and len(tpx.entries) == 12
    speed_address = "%MD3.65576"
    with tarvo.Plc(drive_sim.path) as plc:
        drive = tarvo.Drive(plc, drive_tpx)
        assert drive.identify()["controller_type"] == 3
        plc.write({speed_address: 1500})
        drive.upload(str(tmp_path / "a.tpd"), comment="bench 4")
        plc.write({speed_address: 1})
        drive.upload(str(tmp_path / "b.tpd"))
        drive.download(str(tmp_path / "a.tpd"))
        assert plc.read(speed_address) == 1500
        drive.eeprom_save()
        drive.defaults()
    a = tarvo.Tpd(str(tmp_path / "a.tpd"))
    assert (tmp_path / "a.tpd").read_text(encoding="latin-1").startswith(";bench 4")
    value = a.find(1000)
    assert (value.key, value.number) == (1000, 1000)
    assert int(value.text.replace("16#", "0x"), 0) == 1500
    assert tarvo.compare_tpd(a, str(tmp_path / "a.tpd"), tpx)["equal"]
    differs = tarvo.compare_tpd(a, tarvo.Tpd(str(tmp_path / "b.tpd")), drive_tpx)
    assert differs["differences"] == 1 and "SpeedLimit" in differs["lines"]
    with pytest.raises(tarvo.Error):
        tarvo.Tpd(str(tmp_path / "missing.tpd"))


def test_refused_write_raises_refused_error(sim):
    with tarvo.Plc(sim.path) as plc:
        with pytest.raises(tarvo.RefusedError) as caught:
            plc.write({"%MD3.70000": 1})
        assert caught.value.code != 0 and caught.value.text
        assert "%MD3.70000" in str(caught.value)
        assert isinstance(caught.value, tarvo.Error)
        assert plc.status()["errors_pending"]
        assert plc.errors() == [37]
        assert plc.errors() == []
        assert plc.read("%MD3.100") == 0


def test_dropped_link_raises_link_error(start_sim):
    sim = start_sim()
    with pytest.raises(tarvo.LinkError):
        with tarvo.Plc(sim.path.replace(str(sim.port), "1")):
            pass
    with tarvo.Plc(sim.path) as plc:
        assert plc.read("%MD3.100") == 0
        sim.stop()
        with pytest.raises(tarvo.LinkError):
            plc.read("%MD3.100")


def test_two_plcs_from_two_threads_at_once(start_sim):
    # Every answer waits in the simulator, so the time is spent waiting, not computing.
    sims = [start_sim({"faults": [{"kind": "delay", "count": -1, "delayMs": 20}]}) for _ in range(2)]

    def serve(sim, results, index):
        with tarvo.Plc(sim.path) as plc:
            for i in range(15):
                plc.write({"%MD3.100": i})
                assert plc.read("%MD3.100") == i
        results[index] = True

    def timed(targets):
        start = time.monotonic()
        threads = [threading.Thread(target=serve, args=(sim, results, i)) for i, sim in targets]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        return time.monotonic() - start

    results = [False, False]
    alone = timed([(0, sims[0])]) + timed([(1, sims[1])])
    results = [False, False]
    together = timed(list(enumerate(sims)))
    assert results == [True, True]
    assert together < 0.8 * alone, (together, alone)


def test_ctrl_c_ends_a_16_mib_boot_download_and_the_channel_stays_usable(sim, tmp_path):
    (tmp_path / "big.pro").write_bytes(os.urandom(16 << 20))
    (tmp_path / "small.pro").write_bytes(b"small project")
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    with tarvo.Plc(sim.path) as plc:
        # No progress callable: the signal alone must reach the running transfer.
        timer = threading.Timer(0.5, interrupt)
        with pytest.raises(KeyboardInterrupt):
            timer.start()
            plc.boot_download(str(tmp_path / "big.pro"))
        ended = time.monotonic()
        timer.join()
        assert ended - sent[0] < 1.0
        assert plc.status()["state"] == "RUN"
        plc.boot_download(str(tmp_path / "small.pro"))
        plc.boot_upload(str(tmp_path / "back.pro"))
        assert (tmp_path / "back.pro").read_bytes() == b"small project"


def test_example_end_of_line(drive_sim, drive_tpx, tmp_path):
    tpd = tmp_path / "line3.tpd"
    with tarvo.Plc(drive_sim.path) as plc:
        tarvo.Drive(plc, drive_tpx).upload(str(tpd))
    run = subprocess.run([sys.executable, str(SOURCE / "examples" / "python" / "end_of_line.py"),
                          drive_sim.path, drive_tpx, str(tpd), "--firmware", "1436."],
                         capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, PYTHONPATH=str(BUILD / "python")))
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip().splitlines()[-1] == "verdict: PASS"
    run = subprocess.run([sys.executable, str(SOURCE / "examples" / "python" / "end_of_line.py"),
                          drive_sim.path, drive_tpx, str(tpd), "--firmware", "9999."],
                         capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, PYTHONPATH=str(BUILD / "python")))
    assert run.returncode == 1 and "verdict: FAIL" in run.stdout


def test_every_class_and_function_has_a_docstring():
    text = pydoc.render_doc(tarvo, renderer=pydoc.plaintext)
    assert "tarvo.Plc" in text or "class Plc" in text
    for name in dir(tarvo):
        if name.startswith("__"):
            continue
        item = getattr(tarvo, name)
        if callable(item):
            assert item.__doc__, name
            for member, value in vars(item).items() if isinstance(item, type) else []:
                if not member.startswith("_") and (callable(value) or isinstance(value, property)):
                    assert getattr(value, "__doc__", None), f"{name}.{member}"
