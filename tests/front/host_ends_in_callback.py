"""A Python host that returns right after UninitDevice while its board-error
callback still runs: the interpreter ends the callback's thread as it shuts
down. Argument: the library's path. Exit code 0 when the host got that far."""
import ctypes
import sys
import threading
import time

library = ctypes.CDLL(sys.argv[1])
Callback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_uint), ctypes.c_int)
entered = threading.Event()


def on_error_codes(codes, count):
    entered.set()
    # Short sleeps: the thread keeps asking for the interpreter back, so it
    # is ended the moment the shutdown begins.
    for _ in range(5000):
        time.sleep(0.001)
    return 0


callback = Callback(on_error_codes)
library.SetCallBackFunc_GetBoardErrorCode(callback)
if library.InitDevice(None, None, 3) != 0:
    sys.exit(3)
if not entered.wait(30):
    sys.exit(4)
library.UninitDevice()
