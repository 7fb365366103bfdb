"""Fixtures of the binding's tests: a private loopback prefix, emulated boards, a deployed library.

Where things come from: PRINTPORT_BIN_DIR (a build's deployment folder: the library and
headboard_emulator) and PRINTPORT_SOURCE_DIR (for examples/), or, for an installed tree,
ORVANE_PRINTPORT_LIBRARY, headboard_emulator on PATH and PRINTPORT_EXAMPLES_DIR.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pytest

import orvane_printport

_PREFIX_COUNT = 224 * 256
_CLAIM_PORT = 65000
_claim = None


def loopback_prefix():
    """"127.A.B." claimed for this process on the whole machine, as the C++ tests claim theirs:
    by holding a socket bound to host 255 of the prefix."""
    global _claim
    if _claim is None:
        start = os.getpid() % _PREFIX_COUNT
        for i in range(_PREFIX_COUNT):
            slot = (start + i) % _PREFIX_COUNT
            prefix = "127.%d.%d." % (16 + slot // 256, slot % 256)
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                sock.bind((prefix + "255", _CLAIM_PORT))
            except OSError:
                sock.close()
                continue
            _claim = (sock, prefix)
            break
        else:
            raise RuntimeError("every loopback prefix is claimed")
    return _claim[1]


def library_path():
    if os.environ.get("ORVANE_PRINTPORT_LIBRARY"):
        return os.environ["ORVANE_PRINTPORT_LIBRARY"]
    return os.path.join(os.environ.get("PRINTPORT_BIN_DIR", "build/bin"), orvane_printport.library_file_name())


def emulator_program():
    bin_dir = os.environ.get("PRINTPORT_BIN_DIR")
    if bin_dir:
        return os.path.join(bin_dir, "headboard_emulator")
    return shutil.which("headboard_emulator") or "headboard_emulator"


def examples_dir():
    if os.environ.get("PRINTPORT_EXAMPLES_DIR"):
        return os.environ["PRINTPORT_EXAMPLES_DIR"]
    return os.path.join(os.environ.get("PRINTPORT_SOURCE_DIR", "."), "examples")


def header_path():
    if os.environ.get("PRINTPORT_SOURCE_DIR"):
        return os.path.join(os.environ["PRINTPORT_SOURCE_DIR"], "printport", "front", "OrvanePrintPortDLL.h")
    return os.path.join(os.environ.get("PRINTPORT_INCLUDE_DIR", "/usr/include/OrvanePrintPort"), "OrvanePrintPortDLL.h")


BOARDS = 2
NOZZLES = 384  # GH2220


def config_xml(prefix, boards=BOARDS):
    heads = ""
    for i in range(boards):
        heads += (
            '\t\t<PrintHeader Name="Head%d" ColorPane="0" Xdpi="600" Ydpi="600" IsEnable="true" '
            'YPixelTotalTarget="%d">\n'
            '\t\t\t<NetParam LocalAddress="%s1" LocalPort="%d" RemoteAddress="%s%d" RemotePort="5000" '
            'CheckConnect="true" />\n'
            '\t\t\t<PrintNozzleBank Name="A" IsEnable="true" ColorPane="0" DrivePowerVoltage="20.0" '
            'XLocalMMTarget="0.000000" XOffset="0" WaveId="1" />\n'
            '\t\t</PrintHeader>\n' % (i + 1, i * NOZZLES, prefix, 6000 + i, prefix, 10 + i))
    return (
        '<?xml version="1.0" encoding="UTF-8" ?>\n<PrintController>\n'
        '\t<SystemConfig Name="System" EncoderResolution="10583" TimeOut="50" QueryStatusInterval="50" '
        'bOpenLog="true" DetectedPdNumMaxDiffValueAmongAllBoards="1000" '
        'PrintedImageNumMaxDiffValueAmongAllBoards="1000">\n'
        '\t\t<Waveforms>\n\t\t\t<Waveform WaveName="GH2220_2bit" WaveId="1" ColorPane="0" '
        'WaveformFile="waveforms/GH2220_2bit.dat" />\n\t\t</Waveforms>\n'
        '\t\t<Hardware Optocoupler1="0" Optocoupler2="0" Optocoupler3="0" Optocoupler4="0" />\n'
        + heads + '\t</SystemConfig>\n</PrintController>\n')


def wait_for(condition, what, limit_s=60):
    """Polls condition; the limit only keeps a broken run from hanging."""
    deadline = time.monotonic() + limit_s
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.01)


class Boards:
    """headboard_emulator for the boards of a configuration file."""

    def __init__(self, folder, config, trigger_hz=500):
        self.output = os.path.join(folder, "emulator.txt")
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen(
                [emulator_program(), "--config", config, "--trigger-hz", str(trigger_hz)],
                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        wait_for(lambda: self.text().count("\nboard ") + self.text().startswith("board ") >= BOARDS
                 or self.process.poll() is not None, "the emulated boards")
        if self.process.poll() is not None:
            raise RuntimeError("headboard_emulator ended: " + self.text())

    def text(self):
        with open(self.output, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """Ends the emulator and returns its summary."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait()
        return self.text()


class Unit:
    """A deployment folder (the library, its configuration, the waveform), the current folder
    while it lives, with emulated boards answering for it."""

    def __init__(self, load=True):
        self.previous = os.getcwd()
        self.folder = tempfile.mkdtemp(prefix="printport-python-")
        os.chdir(self.folder)
        self.library = os.path.join(self.folder, os.path.basename(library_path()))
        shutil.copy(library_path(), self.library)
        os.mkdir(os.path.join(self.folder, "waveforms"))
        shutil.copy(os.path.join(examples_dir(), "waveforms", "GH2220_2bit.dat"), os.path.join(self.folder, "waveforms"))
        self.config = os.path.join(self.folder, "PrintParam_G5.xml")
        with open(self.config, "w", encoding="utf-8") as f:
            f.write(config_xml(loopback_prefix()))
        self.boards = Boards(self.folder, self.config)
        self.port = orvane_printport.PrintPort(self.library) if load else None

    def close(self):
        if self.port:
            self.port.uninit_device()
        summary = self.boards.stop()
        os.chdir(self.previous)
        if not os.environ.get("PRINTPORT_KEEP_TEST_DIRS"):
            shutil.rmtree(self.folder, ignore_errors=True)
        return summary


@pytest.fixture
def unit():
    u = Unit()
    yield u
    u.close()
