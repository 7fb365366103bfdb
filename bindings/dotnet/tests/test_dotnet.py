"""The C# binding's host under mono against emulated boards, in a deployment folder."""
import os
import re
import shutil
import subprocess

import conftest
from conftest import BOARDS, Unit


def test_the_csharp_host_prints_a_job_through_the_wrapper():
    assembly_dir = os.environ["PRINTPORT_DOTNET_DIR"]
    unit = Unit(load=False)
    try:
        for name in ("OrvanePrintPort.dll", "OrvanePrintPort.dll.config", "BindingHost.exe"):
            shutil.copy(os.path.join(assembly_dir, name), unit.folder)
        os.mkdir(os.path.join(unit.folder, "波形"))
        shutil.copy(os.path.join(unit.folder, "waveforms", "GH2220_2bit.dat"), os.path.join(unit.folder, "波形", "喷头.dat"))
        environment = dict(os.environ, LD_LIBRARY_PATH=unit.folder)
        run = subprocess.run(["mono", "BindingHost.exe", "6"], cwd=unit.folder, env=environment,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
    finally:
        summary = unit.close()
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.splitlines() == [
        "heads %d" % BOARDS, "TP_GetPrintHeadParam 1", "printed 6", "callback boards %d" % BOARDS,
        "error codes " + ",".join(["0"] * BOARDS), "after release -1"], run.stdout + run.stderr
    assert summary.count(" 6 printed,") == BOARDS, summary
    assert "faults found: none" in summary


def test_every_export_of_the_header_is_declared():
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "OrvanePrintPort.cs")
    with open(source, encoding="utf-8") as f:
        declared = re.findall(r"static extern \w+ (\w+)\(", f.read())
    with open(conftest.header_path(), encoding="utf-8") as f:
        exports = set(re.findall(r"^PRINTPORT_API [^(]*?\b(\w+)\(", f.read(), re.M))
    assert len(declared) == len(set(declared))
    # The controller object's factory is left out on purpose.
    assert exports - {"getPrintController"} == set(declared)
