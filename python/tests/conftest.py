"""Fixtures of the module's tests: tarvo-sim started as a process on 127.0.0.1, one per test
that asks for it, with a scenario written for that test."""
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

BUILD = pathlib.Path(os.environ.get("TARVO_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))
SOURCE = pathlib.Path(os.environ.get("TARVO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
DATA = pathlib.Path(__file__).resolve().parent / "data"

sys.path.insert(0, str(BUILD / "python"))


class Simulator:
    """One tarvo-sim process; `path` is the communication path of tarvo.Plc."""

    def __init__(self, folder, scenario=None, idle_timeout=0):
        args = [str(BUILD / "bin" / "tarvo-sim"), "--port", "0", "--idle-timeout", str(idle_timeout)]
        if scenario is not None:
            file = folder / "scenario.json"
            file.write_text(json.dumps(scenario))
            args += ["--scenario", str(file)]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        match = re.match(r"tarvo-sim: listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            self.stop()
            raise RuntimeError("tarvo-sim did not start: " + line + self.process.stdout.read())
        self.port = int(match.group(1))
        self.path = f"sim : -ip 127.0.0.1 -p {self.port} -TO2000 : SOCOMM.DLL"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


@pytest.fixture
def start_sim(tmp_path):
    """start_sim(scenario=None) -> Simulator; every one started ends with the test."""
    started = []

    def start(scenario=None, **kwargs):
        folder = tmp_path / f"sim{len(started)}"
        folder.mkdir()
        sim = Simulator(folder, scenario, **kwargs)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def sim(start_sim):
    return start_sim()


@pytest.fixture
def drive_tpx():
    return str(DATA / "drive.tpx")


@pytest.fixture
def drive_sim(start_sim, drive_tpx):
    """A PLC in STOP with a drive controller behind it."""
    return start_sim({"state": "STOP", "project": "Line3",
                      "devices": [{"type": "drive", "tpx": drive_tpx}]})
