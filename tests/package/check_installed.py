"""Runs the C host built against the installed package on emulated boards: the configuration
beside the installed library names boards on this process's loopback prefix."""
import os
import subprocess
import sys
import tempfile

import conftest

library = os.environ["ORVANE_PRINTPORT_LIBRARY"]
folder = tempfile.mkdtemp(prefix="printport-package-")
config = os.path.join(os.path.dirname(library), "PrintParam_G5.xml")
with open(config, "w", encoding="utf-8") as f:
    f.write(conftest.config_xml(conftest.loopback_prefix()))
waveforms = os.path.join(folder, "waveforms")  # the configuration names them from the current folder
os.makedirs(waveforms)
subprocess.run(["cp", os.path.join(conftest.examples_dir(), "waveforms", "GH2220_2bit.dat"), waveforms], check=True)
boards = conftest.Boards(folder, config)
try:
    run = subprocess.run([sys.argv[1], "5"], cwd=folder, capture_output=True, text=True, timeout=240)
finally:
    summary = boards.stop()
print(run.stdout + run.stderr, end="")
if run.returncode != 0 or run.stdout != "heads %d printed 5\n" % conftest.BOARDS or "faults found: none" not in summary:
    print(summary)
    sys.exit(1)
print("C host against the installed package OK")
