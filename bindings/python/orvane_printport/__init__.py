"""Python access to the Orvane print-port library (OrvanePrintPortDLL) through ctypes.

    from orvane_printport import PrintPort, PrintPortError
    port = PrintPort()                 # loads the library (see PrintPort for where from)
    port.init_device(3)                # GH2220 heads; raises PrintPortError(code) on failure
    port.start_job(600)
    port.write_prt_data_per_image(page, bytes_per_line, width, height, 1)
    port.end_job()
    port.uninit_device()

Conventions (the Python habits this package keeps):

* An export whose integer result is a status (0 success) raises PrintPortError carrying
  the export's name and its code when the result is not 0, and returns None otherwise.
  PausePrint, ResumesPrint and AbortPrint (a byte, 1 failure) raise the same way.
* An export whose result is a value (a count, the device status, a page label, a speed,
  the gray bits, the system error status) returns it as it comes; -1 and 0 keep the
  meanings the C header gives them.
* The per-board array exports take an optional element count (default: the number of
  boards) and return a list; the serial numbers are returned as bytes with the
  padding after the first zero byte cut off.
* Narrow text (documents, head names, waveform paths) is the library's ANSI code page,
  GBK (code page 936): str arguments are encoded to GBK (UnicodeEncodeError for a
  character GBK cannot hold), documents are decoded from GBK. bytes are passed unchanged.
* The board error-code callback is kept alive for the library's life: the library keeps
  the last one it was given across InitDevice and UninitDevice, so this package never
  lets it go. When the interpreter exits, the package calls UninitDevice on every library
  it gave a callback and waits for a callback that is running to return, so no callback
  reaches a finalised interpreter; a callback must therefore not block forever.
* getPrintController is left out: it returns a C++ object whose operations are virtual
  functions. Their table layout and calling convention belong to the C++ compiler
  (Itanium ABI with g++, MSVC's on Windows) and the object is released through its
  virtual destructor, none of which ctypes can call portably. Every feature of the
  object is reachable through the flat exports.

The library's state is one per process: every PrintPort of a process works on it.
Exports may be called from any thread; ctypes releases the interpreter lock during each
call, so a blocking export (EndJob, InitDevice) does not stop other Python threads.
"""
import atexit
import ctypes
import os
import sys
import threading

__all__ = ["PrintPort", "PrintPortError", "DeviceStatus", "library_file_name"]
__version__ = "@PROJECT_VERSION@"

ENCODING = "gbk"


class PrintPortError(Exception):
    """An export reported failure: .function is the export's name, .code its result."""

    def __init__(self, function, code):
        super().__init__("%s returned %d" % (function, code))
        self.function = function
        self.code = code


class DeviceStatus:
    """The codes GetDeviceStatus returns."""
    BOARD_LOST = 0
    READY = 1
    INITIALIZING = 2
    NO_PRINT_HEAD = 5
    INIT_FAILED = 7
    LOADING_CONFIG = 11
    PRINTING = 12
    ABORTING = 14
    JOB_STARTED = 16


def library_file_name():
    """The library's file name on this system."""
    return "OrvanePrintPortDLL.dll" if sys.platform == "win32" else "libOrvanePrintPortDLL.so"


_int, _uint, _float, _ubyte = ctypes.c_int, ctypes.c_uint, ctypes.c_float, ctypes.c_ubyte
_ptr = ctypes.c_void_p
_P = ctypes.POINTER
CALLBACK = ctypes.CFUNCTYPE(_int, _P(_uint), _int)

# Every export but getPrintController: result type and argument types.
_PROTOTYPES = {
    "InitDevice": (_int, [_ptr, _ptr, _int]),
    "InitDev_WithOutDlg": (_int, [_ptr, _ptr, _int]),
    "UninitDevice": (None, []),
    "GetPrintHeadCount": (_int, []),
    "GetPrintHeadPhysicalInfo": (_int, [_P(_int), _P(_int), _P(_int)]),
    "GetDeviceStatus": (_int, []),
    "SetCallBackFunc_GetBoardErrorCode": (_int, [CALLBACK]),
    "StartJob": (_int, [_int, _int]),
    "StartJob_NoAutoStartPrint": (_int, [_int, _int]),
    "StartPrint": (_int, []),
    "SetPdEnableSignal": (_int, [_int]),
    "EndJob": (_int, []),
    "PausePrint": (_ubyte, []),
    "ResumesPrint": (_ubyte, []),
    "AbortPrint": (_ubyte, []),
    "WritePrtData": (_int, [_int, _ptr, _int, _int, _int, _int]),
    "WritePrtData_Gen5I": (_int, [_int, _ptr, _ptr, _int, _int, _int, _int]),
    "WritePrtData_Scanning": (_int, [_int, _ptr, _int, _int, _int, _int, _int, _ubyte, _int]),
    "WritePrtData_WithDiffXResolution": (_int, [_int, _ptr, _int, _int, _int, _int, _int]),
    "WritePrtData_PerImage": (_int, [_ptr, _int, _int, _int, _int]),
    "WritePrtData_PerImage_Gen5I": (_int, [_ptr, _ptr, _int, _int, _int, _int]),
    "TP_GetSendPageId": (_int, [_int]),
    "TP_GetPrintedLabel": (_int, [_int]),
    "SetPrintHeadParamValue": (_int, []),
    "AdjustPrintHeadParamsForScanning": (_int, [_int, _int, _int, _float]),
    "AdjustHeaderParamValues": (_int, [_int, _float, _float, _float, _float, _float]),
    "GetRunSpd": (_float, [_int]),
    "GetModuleGrayBits": (_int, [_int]),
    "TP_GetPrintHeadTemp": (_int, [_P(_float), _int]),
    "TP_GetChipTemprature": (_int, [_P(_float), _int]),
    "GetElecEyeRectimes": (_int, [_P(_int), _uint]),
    "GetEncoderCountValue": (_int, [_P(_int), _uint]),
    "GetBoardErrorCode": (_int, [_P(_uint), _uint]),
    "GetPrintedNumWhenLastTimePowerDown": (_int, [_P(_ubyte), _P(_int), _uint]),
    "GetE_Eye_Trigger_TimesForPausingOrNoPrint": (_int, [_P(_int), _uint]),
    "GetBoardSN": (_int, [_P(_ubyte * 32), _uint]),
    "GetPrintHeadSN": (_int, [_P(_ubyte * 12), _uint]),
    "GetFirmwareVersion": (_int, [_P(ctypes.c_ushort), _uint]),
    "GetSystemErrorStatus": (_uint, []),
    "Spit": (_int, [_int, _float]),
    "SinglePrintHeadSpit": (_int, [_int, _int, _float]),
    "TP_SetPrintHeadWaveForm": (_int, [_int, ctypes.c_char_p]),
    "TP_OpenCfgEditor": (_int, []),
    "Tp_GetGeneralParam": (_int, [ctypes.c_char_p, _int]),
    "TP_SetGeneralParam": (_int, [ctypes.c_char_p]),
    "TP_GetPrintHeadList": (_int, [ctypes.c_char_p, _int]),
    "TP_GetPrintHeadParam": (_int, [ctypes.c_char_p, ctypes.c_char_p, _int]),
    "TP_SetHeadParam": (_int, [ctypes.c_char_p]),
}

# The documents are small; a larger buffer is tried while the library says "too small".
_DOCUMENT_START = 64 * 1024
_DOCUMENT_LIMIT = 64 * 1024 * 1024
_BUFFER_TOO_SMALL = 10


def _text(value):
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    return value.encode(ENCODING)


def _check(function, result):
    if result != 0:
        raise PrintPortError(function, result)


class _Plane:
    """A page plane as a pointer the library reads; keeps what backs it alive."""

    def __init__(self, data, bytes_per_line, height, what):
        if data is None:
            self.pointer, self._keep = None, None
            return
        view = memoryview(data).cast("B")
        need = max(bytes_per_line, 0) * max(height, 0)
        if view.nbytes < need:
            raise ValueError("%s holds %d bytes, a page of %d lines of %d bytes needs %d"
                             % (what, view.nbytes, height, bytes_per_line, need))
        if isinstance(data, bytes):
            self._keep = data
            self.pointer = ctypes.cast(ctypes.c_char_p(data), _ptr)
        elif not view.readonly and view.nbytes > 0:
            self._keep = (ctypes.c_ubyte * view.nbytes).from_buffer(view)
            self.pointer = ctypes.cast(self._keep, _ptr)
        else:
            self._keep = ctypes.create_string_buffer(view.tobytes(), max(view.nbytes, 1))
            self.pointer = ctypes.cast(self._keep, _ptr)


# What outlives every PrintPort: the callback the library holds, and the exit guard.
class _CallbackRegistry:
    def __init__(self):
        self.lock = threading.Condition()  # guards running, closing and the objects below
        self.running = 0
        self.closing = False
        self.user = None
        self.trampoline = CALLBACK(self._call)  # the one pointer the library is ever given
        self.libraries = []  # those given the trampoline

    def _call(self, codes, count):
        with self.lock:
            if self.closing or self.user is None:
                return 0
            function = self.user
            self.running += 1
        try:
            function([codes[i] for i in range(max(count, 0))])
        except BaseException:  # a host error must not unwind through the library
            sys.excepthook(*sys.exc_info())
        finally:
            with self.lock:
                self.running -= 1
                self.lock.notify_all()
        return 0

    def at_exit(self):
        with self.lock:
            self.closing = True
            libraries = list(self.libraries)
        for library in libraries:
            library.UninitDevice()
        # UninitDevice does not wait for a callback in progress; the interpreter must.
        with self.lock:
            while self.running:
                self.lock.wait()


_registry = _CallbackRegistry()
atexit.register(_registry.at_exit)
_loaded = {}
_loaded_lock = threading.Lock()  # guards _loaded


def _load(path):
    with _loaded_lock:
        library = _loaded.get(path)
        if library is None:
            library = ctypes.CDLL(path)
            for name, (result, arguments) in _PROTOTYPES.items():
                function = getattr(library, name)
                function.restype = result
                function.argtypes = arguments
            _loaded[path] = library
        return library


class PrintPort:
    """The loaded library.

    path: the library file. Without it, ORVANE_PRINTPORT_LIBRARY names it; else the
    system's ordinary search finds libOrvanePrintPortDLL.so (OrvanePrintPortDLL.dll).
    The library reads PrintParam_G5.xml from its own folder.

    .raw holds the typed ctypes function of every export (getPrintController aside) under
    its export name, for a host that wants the C results as they are.
    """

    def __init__(self, path=None):
        path = path or os.environ.get("ORVANE_PRINTPORT_LIBRARY") or library_file_name()
        self.path = os.fspath(path)
        self.raw = _load(self.path)

    def _count(self, count):
        # Without a unit the count is 0 and the export itself reports its failure.
        return max(self.raw.GetPrintHeadCount(), 0) if count is None else count

    # Lifecycle
    def init_device(self, print_head_type, show_dialogs=True):
        """InitDevice (or InitDev_WithOutDlg with show_dialogs False); blocks while the boards are set up."""
        name = "InitDevice" if show_dialogs else "InitDev_WithOutDlg"
        _check(name, getattr(self.raw, name)(None, None, print_head_type))

    def uninit_device(self):
        self.raw.UninitDevice()

    def get_print_head_count(self):
        """Number of boards, -1 without an initialised unit."""
        return self.raw.GetPrintHeadCount()

    def get_print_head_physical_info(self):
        """(Y dpi, head height in µm, nozzle count); PrintPortError for an unknown head family."""
        values = [_int() for _ in range(3)]
        _check("GetPrintHeadPhysicalInfo", self.raw.GetPrintHeadPhysicalInfo(*[ctypes.byref(v) for v in values]))
        return tuple(v.value for v in values)

    def get_device_status(self):
        """One of DeviceStatus; 0 without a state."""
        return self.raw.GetDeviceStatus()

    def set_board_error_code_callback(self, function):
        """function(codes) is called on the library's monitor thread about every 100 ms with a list
        of every board's error code. Replaces an earlier function; None stops the calls (the
        library itself keeps calling this package, which then returns at once)."""
        with _registry.lock:
            _registry.user = function
            if self.raw not in _registry.libraries:
                _registry.libraries.append(self.raw)  # released at exit: it may call back
        _check("SetCallBackFunc_GetBoardErrorCode", self.raw.SetCallBackFunc_GetBoardErrorCode(_registry.trampoline))

    # Job control
    def start_job(self, x_resolution, detect_print_data_run_out=False, auto_start_print=True):
        name = "StartJob" if auto_start_print else "StartJob_NoAutoStartPrint"
        _check(name, getattr(self.raw, name)(x_resolution, int(bool(detect_print_data_run_out))))

    def start_print(self):
        _check("StartPrint", self.raw.StartPrint())

    def set_pd_enable_signal(self, signal):
        _check("SetPdEnableSignal", self.raw.SetPdEnableSignal(signal))

    def end_job(self):
        """Waits until every page handed over is printed, or the job is aborted."""
        _check("EndJob", self.raw.EndJob())

    def pause_print(self):
        _check("PausePrint", self.raw.PausePrint())

    def resume_print(self):
        _check("ResumesPrint", self.raw.ResumesPrint())

    def abort_print(self):
        _check("AbortPrint", self.raw.AbortPrint())

    # Print data: data is any bytes-like object of at least bytes_per_line * height bytes;
    # the library copies it before the call returns.
    def write_prt_data(self, head, data, bytes_per_line, width, height, bits_per_pixel):
        page = _Plane(data, bytes_per_line, height, "data")
        _check("WritePrtData", self.raw.WritePrtData(head, page.pointer, bytes_per_line, width, height, bits_per_pixel))

    def write_prt_data_gen5i(self, head, data, line_bd, bytes_per_line, width, height, bits_per_pixel):
        page, second = _Plane(data, bytes_per_line, height, "data"), _Plane(line_bd, bytes_per_line, height, "line_bd")
        _check("WritePrtData_Gen5I", self.raw.WritePrtData_Gen5I(head, page.pointer, second.pointer, bytes_per_line,
                                                                 width, height, bits_per_pixel))

    def write_prt_data_scanning(self, head, data, bytes_per_line, width, height, bits_per_pixel,
                                start_fire_position_nm, forward_pass, eye_delay_distance_nm):
        page = _Plane(data, bytes_per_line, height, "data")
        _check("WritePrtData_Scanning", self.raw.WritePrtData_Scanning(
            head, page.pointer, bytes_per_line, width, height, bits_per_pixel, start_fire_position_nm,
            int(bool(forward_pass)), eye_delay_distance_nm))

    def write_prt_data_with_diff_x_resolution(self, head, data, bytes_per_line, width, height, bits_per_pixel, x_dpi):
        page = _Plane(data, bytes_per_line, height, "data")
        _check("WritePrtData_WithDiffXResolution", self.raw.WritePrtData_WithDiffXResolution(
            head, page.pointer, bytes_per_line, width, height, bits_per_pixel, x_dpi))

    def write_prt_data_per_image(self, data, bytes_per_line, width, height, bits_per_pixel):
        page = _Plane(data, bytes_per_line, height, "data")
        _check("WritePrtData_PerImage", self.raw.WritePrtData_PerImage(page.pointer, bytes_per_line, width, height,
                                                                       bits_per_pixel))

    def write_prt_data_per_image_gen5i(self, data, line_bd, bytes_per_line, width, height, bits_per_pixel):
        page, second = _Plane(data, bytes_per_line, height, "data"), _Plane(line_bd, bytes_per_line, height, "line_bd")
        _check("WritePrtData_PerImage_Gen5I", self.raw.WritePrtData_PerImage_Gen5I(
            page.pointer, second.pointer, bytes_per_line, width, height, bits_per_pixel))

    # Pages and geometry
    def get_send_page_id(self, head):
        """Label of the last page handed to the board (-1: the least over the boards)."""
        return self.raw.TP_GetSendPageId(head)

    def get_printed_label(self, head):
        """Label of the last page the board printed (-1: the least over the boards)."""
        return self.raw.TP_GetPrintedLabel(head)

    def set_print_head_param_value(self):
        _check("SetPrintHeadParamValue", self.raw.SetPrintHeadParamValue())

    def adjust_print_head_params_for_scanning(self, head, option, reverse_rows, eye_distance_mm):
        _check("AdjustPrintHeadParamsForScanning", self.raw.AdjustPrintHeadParamsForScanning(
            head, option, int(bool(reverse_rows)), eye_distance_mm))

    def adjust_header_param_values(self, head, eye_distance_mm, la_mm, lb_mm, lc_mm, ld_mm):
        _check("AdjustHeaderParamValues", self.raw.AdjustHeaderParamValues(head, eye_distance_mm, la_mm, lb_mm,
                                                                           lc_mm, ld_mm))

    # Board status and counters
    def get_run_spd(self, head=-1):
        return self.raw.GetRunSpd(head)

    def get_module_gray_bits(self, head):
        return self.raw.GetModuleGrayBits(head)

    def _array(self, name, element, count):
        count = self._count(count)
        values = (element * max(count, 1))()
        _check(name, getattr(self.raw, name)(values, count))
        return list(values[:count])

    def get_print_head_temp(self, count=None):
        return self._array("TP_GetPrintHeadTemp", _float, count)

    def get_chip_temprature(self, count=None):
        return self._array("TP_GetChipTemprature", _float, count)

    def get_elec_eye_rectimes(self, count=None):
        return self._array("GetElecEyeRectimes", _int, count)

    def get_encoder_count_value(self, count=None):
        return self._array("GetEncoderCountValue", _int, count)

    def get_board_error_code(self, count=None):
        return self._array("GetBoardErrorCode", _uint, count)

    def get_e_eye_trigger_times_for_pausing_or_no_print(self, count=None):
        return self._array("GetE_Eye_Trigger_TimesForPausingOrNoPrint", _int, count)

    def get_firmware_version(self, count=None):
        return self._array("GetFirmwareVersion", ctypes.c_ushort, count)

    def get_printed_num_when_last_time_power_down(self, count=None):
        """[(power down detected, printed count), ...] per board."""
        count = self._count(count)
        flags, numbers = (_ubyte * max(count, 1))(), (_int * max(count, 1))()
        _check("GetPrintedNumWhenLastTimePowerDown", self.raw.GetPrintedNumWhenLastTimePowerDown(flags, numbers, count))
        return [(bool(flags[i]), numbers[i]) for i in range(count)]

    def _serials(self, name, size, count):
        count = self._count(count)
        blocks = ((_ubyte * size) * max(count, 1))()
        _check(name, getattr(self.raw, name)(blocks, count))
        # The blocks are padded, not terminated: a full block has no zero byte.
        return [bytes(blocks[i]).split(b"\0", 1)[0] for i in range(count)]

    def get_board_sn(self, count=None):
        return self._serials("GetBoardSN", 32, count)

    def get_print_head_sn(self, count=None):
        return self._serials("GetPrintHeadSN", 12, count)

    def get_system_error_status(self):
        return self.raw.GetSystemErrorStatus()

    # Maintenance
    def spit(self, frequency_hz, duration_s):
        _check("Spit", self.raw.Spit(frequency_hz, duration_s))

    def single_print_head_spit(self, head, frequency_hz, duration_s):
        _check("SinglePrintHeadSpit", self.raw.SinglePrintHeadSpit(head, frequency_hz, duration_s))

    def set_print_head_waveform(self, head, path):
        """path: str or path (encoded to GBK) or bytes (GBK already)."""
        _check("TP_SetPrintHeadWaveForm", self.raw.TP_SetPrintHeadWaveForm(head, _text(path)))

    # Parameter documents: str in and out (GBK on the library's side)
    def open_cfg_editor(self):
        _check("TP_OpenCfgEditor", self.raw.TP_OpenCfgEditor())

    def _document(self, name, *arguments):
        size = _DOCUMENT_START
        while True:
            buffer = ctypes.create_string_buffer(size)
            result = getattr(self.raw, name)(*arguments, buffer, size)
            if result == _BUFFER_TOO_SMALL and size < _DOCUMENT_LIMIT:
                size *= 4
                continue
            _check(name, result)
            return buffer.value.decode(ENCODING)

    def get_general_param(self):
        return self._document("Tp_GetGeneralParam")

    def set_general_param(self, document):
        _check("TP_SetGeneralParam", self.raw.TP_SetGeneralParam(_text(document)))

    def get_print_head_list(self):
        return self._document("TP_GetPrintHeadList")

    def get_print_head_param(self, head_name):
        return self._document("TP_GetPrintHeadParam", _text(head_name))

    def set_head_param(self, document):
        _check("TP_SetHeadParam", self.raw.TP_SetHeadParam(_text(document)))
