"""The C# binding's host under mono against emulated boards, in a deployment folder."""
import os
import shutil
import subprocess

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
