"""The Python binding against emulated boards: a job end to end, two threads, the exit guard."""
import os
import re
import subprocess
import sys
import textwrap
import threading

import pytest

import conftest
import orvane_printport
from conftest import BOARDS, NOZZLES, wait_for
from orvane_printport import DeviceStatus, PrintPortError

BYTES_PER_LINE, WIDTH = 4, 32


def page(number, lines=NOZZLES):
    return bytes((number * 7 + i) & 0xFF for i in range(lines * BYTES_PER_LINE))


def assert_every_board_printed(unit, pages):
    unit.port.uninit_device()
    summary = unit.boards.stop()
    assert [int(n) for n in re.findall(r"pages: \d+ received, (\d+) printed", summary)] == [pages] * BOARDS, summary
    assert "faults found: none" in summary


def test_every_export_of_the_header_has_its_prototype():
    with open(conftest.header_path(), encoding="utf-8") as f:
        exports = set(re.findall(r"^PRINTPORT_API [^(]*?\b(\w+)\(", f.read(), re.M))
    assert len(exports) == 49
    # The controller object's factory is left out on purpose.
    assert exports - {"getPrintController"} == set(orvane_printport._PROTOTYPES)


def test_a_job_prints_every_page_and_the_status_reads_back(unit):
    port = unit.port
    port.init_device(3)
    assert port.get_print_head_count() == BOARDS
    assert port.get_print_head_physical_info() == (300, 32512, 384)
    assert port.get_device_status() == DeviceStatus.READY
    assert port.get_print_head_list().startswith("<PrintController>")
    assert 'Name="Head1"' in port.get_print_head_param("Head1")
    with pytest.raises(PrintPortError) as refused:
        port.get_print_head_param("Head9")
    assert (refused.value.function, refused.value.code) == ("TP_GetPrintHeadParam", 1)
    assert "<EncoderResolution" in port.get_general_param()

    pages = 12
    port.start_job(600)
    for n in range(1, pages + 1):
        # One image covers both heads: each takes its band of 384 lines.
        port.write_prt_data_per_image(page(n, BOARDS * NOZZLES), BYTES_PER_LINE, WIDTH, BOARDS * NOZZLES, 1)
    wait_for(lambda: port.get_printed_label(-1) == pages, "the pages to print")
    port.end_job()

    assert len(port.get_board_error_code()) == BOARDS
    assert len(port.get_print_head_temp()) == BOARDS
    assert all(isinstance(sn, bytes) and len(sn) <= 32 for sn in port.get_board_sn())
    assert all(len(sn) <= 12 for sn in port.get_print_head_sn())
    assert len(port.get_printed_num_when_last_time_power_down()) == BOARDS
    with pytest.raises(PrintPortError) as short:
        port.get_elec_eye_rectimes(BOARDS - 1)
    assert short.value.code == 10
    assert_every_board_printed(unit, pages)


def test_two_threads_feed_their_heads_while_a_third_reads_the_status(unit):
    port = unit.port
    port.init_device(3)
    port.start_job(600)
    pages, errors, feeding = 15, [], threading.Event()

    def feed(head):
        try:
            for n in range(1, pages + 1):
                port.write_prt_data(head, bytearray(page(n)), BYTES_PER_LINE, WIDTH, NOZZLES, 1)
        except Exception as e:  # reported by the main thread
            errors.append(e)

    def watch():
        while not feeding.is_set():
            port.get_board_error_code()
            port.get_device_status()
            port.get_send_page_id(-1)

    threads = [threading.Thread(target=feed, args=(h,)) for h in range(BOARDS)]
    watcher = threading.Thread(target=watch)
    watcher.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wait_for(lambda: port.get_printed_label(-1) == pages, "the pages to print")
    feeding.set()
    watcher.join()
    port.end_job()
    assert errors == []
    assert_every_board_printed(unit, pages)


def test_failures_raise_with_the_export_and_its_code(unit):
    port = unit.port
    assert port.get_print_head_count() == -1
    with pytest.raises(PrintPortError) as no_state:
        port.start_job(600)
    assert (no_state.value.function, no_state.value.code) == ("StartJob", -1)
    with pytest.raises(PrintPortError) as no_boards:
        port.get_board_error_code()
    assert (no_boards.value.function, no_boards.value.code) == ("GetBoardErrorCode", 10)
    port.init_device(3)
    # A buffer shorter than the page it claims is refused before the library reads past it.
    with pytest.raises(ValueError):
        port.write_prt_data(0, b"\0" * 10, BYTES_PER_LINE, WIDTH, NOZZLES, 1)
    with pytest.raises(PrintPortError) as bad_height:
        port.write_prt_data(0, page(1), BYTES_PER_LINE, WIDTH, NOZZLES - 1, 1)
    assert bad_height.value.function == "WritePrtData"


def test_text_goes_to_the_library_as_gbk(unit):
    port = unit.port
    port.init_device(3)
    folder = os.path.join(unit.folder, "波形")
    os.mkdir(folder)
    # The library's file calls take GBK and the file system here is UTF-8: only a path
    # converted to GBK names the file.
    os.rename(os.path.join(unit.folder, "waveforms", "GH2220_2bit.dat"), os.path.join(folder, "喷头.dat"))
    port.set_print_head_waveform(0, os.path.join(folder, "喷头.dat"))
    with pytest.raises(PrintPortError):
        port.set_print_head_waveform(0, os.path.join(folder, "喷头.dat").encode("utf-8"))
    with pytest.raises(UnicodeEncodeError):
        port.set_print_head_waveform(0, "\U0001F600.dat")


EXIT_HOST = textwrap.dedent("""
    import atexit, sys, threading, time
    sys.path[:0] = [{tests!r}]
    import conftest
    unit = conftest.Unit()
    inside, leaving = threading.Event(), threading.Event()

    def on_codes(codes):
        inside.set()
        leaving.wait()  # still running when the interpreter begins to exit
        time.sleep(1)  # without the package's guard the interpreter is gone by now
        print("callback returned", len(codes), flush=True)

    def at_exit():  # registered after the package's own guard, so it runs first
        print("exit begins", flush=True)
        leaving.set()
        unit.close()

    atexit.register(at_exit)
    unit.port.set_board_error_code_callback(on_codes)
    unit.port.init_device(3)
    inside.wait()
""")


def test_the_process_exits_cleanly_while_a_callback_runs(tmp_path):
    tests = os.path.dirname(os.path.abspath(__file__))
    script = tmp_path / "exit_host.py"
    script.write_text(EXIT_HOST.format(tests=tests))
    run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    # The package waits for the callback before the interpreter goes, and calls no other.
    assert run.stdout.splitlines() == ["exit begins", "callback returned %d" % BOARDS], run.stdout + run.stderr
