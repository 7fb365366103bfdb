// C# access to the Orvane print-port library (OrvanePrintPortDLL): the P/Invoke
// declarations of the exports (NativeMethods) and a thin wrapper (PrintUnit).
//
// Text: every char* of the library is GBK (code page 936). Strings are never left to the
// marshaller (which would use the platform's ANSI page on Windows and UTF-8 under Mono):
// they cross as byte arrays encoded and decoded by Gbk below. On .NET Core / .NET 5+ code
// page 936 needs System.Text.Encoding.CodePages and
// Encoding.RegisterProvider(CodePagesEncodingProvider.Instance) once at start; .NET
// Framework has it built in; Mono needs its I18N.CJK assembly (Debian:
// libmono-i18n-cjk4.0-cil).
//
// Library name: DllImport names "OrvanePrintPortDLL". Windows finds OrvanePrintPortDLL.dll
// beside the program; Mono maps the name through OrvanePrintPort.dll.config
// (libOrvanePrintPortDLL.so); .NET on Linux probes libOrvanePrintPortDLL.so itself.
// The calling convention is the C one (cdecl; on x64 there is only one).
//
// getPrintController is not declared: it returns a C++ object whose virtual operations
// follow the C++ compiler's ABI and cannot be called through P/Invoke.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Orvane.PrintPort
{
    // Called on the library's monitor thread about every 100 ms with every board's error code.
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int BoardErrorCodeCallback(IntPtr codes, int count);

    public static class NativeMethods
    {
        const string Library = "OrvanePrintPortDLL";
        const CallingConvention C = CallingConvention.Cdecl;

        [DllImport(Library, CallingConvention = C)] public static extern int InitDevice(IntPtr reserved1, IntPtr reserved2, int printHeadType);
        [DllImport(Library, CallingConvention = C)] public static extern int InitDev_WithOutDlg(IntPtr reserved1, IntPtr reserved2, int printHeadType);
        [DllImport(Library, CallingConvention = C)] public static extern void UninitDevice();
        [DllImport(Library, CallingConvention = C)] public static extern int GetPrintHeadCount();
        [DllImport(Library, CallingConvention = C)] public static extern int GetPrintHeadPhysicalInfo(out int yDpi, out int printHeadHeight, out int nozzleNumber);
        [DllImport(Library, CallingConvention = C)] public static extern int GetDeviceStatus();
        [DllImport(Library, CallingConvention = C)] public static extern int SetCallBackFunc_GetBoardErrorCode(BoardErrorCodeCallback callback);

        [DllImport(Library, CallingConvention = C)] public static extern int StartJob(int xResolution, int needDetectPrintDataRunOutError);
        [DllImport(Library, CallingConvention = C)] public static extern int StartJob_NoAutoStartPrint(int xResolution, int needDetectPrintDataRunOutError);
        [DllImport(Library, CallingConvention = C)] public static extern int StartPrint();
        [DllImport(Library, CallingConvention = C)] public static extern int SetPdEnableSignal(int pdEnableSignal);
        [DllImport(Library, CallingConvention = C)] public static extern int EndJob();
        [DllImport(Library, CallingConvention = C)] public static extern byte PausePrint();
        [DllImport(Library, CallingConvention = C)] public static extern byte ResumesPrint();
        [DllImport(Library, CallingConvention = C)] public static extern byte AbortPrint();

        [DllImport(Library, CallingConvention = C)] public static extern int WritePrtData(int headId, byte[] data, int bytePerLines, int width, int height, int bitsPerPixel);
        [DllImport(Library, CallingConvention = C)] public static extern int WritePrtData_Gen5I(int headId, byte[] data, byte[] headDataLineBD, int bytePerLines, int width, int height, int bitsPerPixel);
        [DllImport(Library, CallingConvention = C)] public static extern int WritePrtData_Scanning(int headId, byte[] data, int bytePerLines, int width, int height, int bitsPerPixel, int imageStartFirePositionNm, byte currentPassForwardPrint, int eEyeDelayDistanceNm);
        [DllImport(Library, CallingConvention = C)] public static extern int WritePrtData_WithDiffXResolution(int headId, byte[] data, int bytePerLines, int width, int height, int bitsPerPixel, int xDpi);
        [DllImport(Library, CallingConvention = C)] public static extern int WritePrtData_PerImage(byte[] data, int bytePerLines, int width, int height, int bitsPerPixel);
        [DllImport(Library, CallingConvention = C)] public static extern int WritePrtData_PerImage_Gen5I(byte[] data, byte[] headDataLineBD, int bytePerLines, int width, int height, int bitsPerPixel);

        [DllImport(Library, CallingConvention = C)] public static extern int TP_GetSendPageId(int headIndex);
        [DllImport(Library, CallingConvention = C)] public static extern int TP_GetPrintedLabel(int headIndex);
        [DllImport(Library, CallingConvention = C)] public static extern int SetPrintHeadParamValue();
        [DllImport(Library, CallingConvention = C)] public static extern int AdjustPrintHeadParamsForScanning(int headIndex, int option, int reverseRows, float elcEyeDistance);
        [DllImport(Library, CallingConvention = C)] public static extern int AdjustHeaderParamValues(int headIndex, float elcEyeDistAdjustValue, float laAdjustValue, float lbAdjustValue, float lcAdjustValue, float ldAdjustValue);

        [DllImport(Library, CallingConvention = C)] public static extern float GetRunSpd(int headIndex);
        [DllImport(Library, CallingConvention = C)] public static extern int GetModuleGrayBits(int headIndex);
        [DllImport(Library, CallingConvention = C)] public static extern int TP_GetPrintHeadTemp([Out] float[] temperatures, int count);
        [DllImport(Library, CallingConvention = C)] public static extern int TP_GetChipTemprature([Out] float[] temperatures, int count);
        [DllImport(Library, CallingConvention = C)] public static extern int GetElecEyeRectimes([Out] int[] values, uint count);
        [DllImport(Library, CallingConvention = C)] public static extern int GetEncoderCountValue([Out] int[] values, uint count);
        [DllImport(Library, CallingConvention = C)] public static extern int GetBoardErrorCode([Out] uint[] codes, uint count);
        [DllImport(Library, CallingConvention = C)] public static extern int GetPrintedNumWhenLastTimePowerDown([Out] byte[] powerDownDetected, [Out] int[] printedNum, uint count);
        [DllImport(Library, CallingConvention = C)] public static extern int GetE_Eye_Trigger_TimesForPausingOrNoPrint([Out] int[] values, uint count);
        // 32-byte blocks, one per board, padded (not terminated).
        [DllImport(Library, CallingConvention = C)] public static extern int GetBoardSN([Out] byte[] boardSN, uint count);
        // 12-byte blocks, one per board, padded (not terminated).
        [DllImport(Library, CallingConvention = C)] public static extern int GetPrintHeadSN([Out] byte[] printHeadSN, uint count);
        [DllImport(Library, CallingConvention = C)] public static extern int GetFirmwareVersion([Out] ushort[] versions, uint count);
        [DllImport(Library, CallingConvention = C)] public static extern uint GetSystemErrorStatus();

        [DllImport(Library, CallingConvention = C)] public static extern int Spit(int frequencyHz, float durationSeconds);
        [DllImport(Library, CallingConvention = C)] public static extern int SinglePrintHeadSpit(int headIndex, int frequencyHz, float durationSeconds);
        // Text arguments: zero-terminated GBK bytes (Gbk.Encode).
        [DllImport(Library, CallingConvention = C)] public static extern int TP_SetPrintHeadWaveForm(int headIndex, byte[] waveformFilePath);

        [DllImport(Library, CallingConvention = C)] public static extern int TP_OpenCfgEditor();
        [DllImport(Library, CallingConvention = C)] public static extern int Tp_GetGeneralParam([Out] byte[] buffer, int bufferSize);
        [DllImport(Library, CallingConvention = C)] public static extern int TP_SetGeneralParam(byte[] document);
        [DllImport(Library, CallingConvention = C)] public static extern int TP_GetPrintHeadList([Out] byte[] buffer, int bufferSize);
        [DllImport(Library, CallingConvention = C)] public static extern int TP_GetPrintHeadParam(byte[] headName, [Out] byte[] buffer, int bufferSize);
        [DllImport(Library, CallingConvention = C)] public static extern int TP_SetHeadParam(byte[] document);
    }

    // The library's narrow text: code page 936.
    public static class Gbk
    {
        public static readonly Encoding Encoding = Encoding.GetEncoding(936);

        // Zero-terminated bytes for a text argument.
        public static byte[] Encode(string text)
        {
            var bytes = new byte[Encoding.GetByteCount(text) + 1];
            Encoding.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        // The text before the first zero byte.
        public static string Decode(byte[] bytes)
        {
            int end = Array.IndexOf(bytes, (byte)0);
            return Encoding.GetString(bytes, 0, end < 0 ? bytes.Length : end);
        }
    }

    public class PrintPortException : Exception
    {
        public string Function { get; }
        public int Code { get; }
        public PrintPortException(string function, int code) : base(function + " returned " + code)
        {
            Function = function;
            Code = code;
        }
    }

    // The initialised unit as a handle: released (UninitDevice) once, by Dispose or, if the
    // host forgets, by the finalizer.
    public sealed class UnitHandle : SafeHandle
    {
        internal UnitHandle() : base(IntPtr.Zero, true) { SetHandle(new IntPtr(1)); }
        public override bool IsInvalid => handle == IntPtr.Zero;
        protected override bool ReleaseHandle()
        {
            NativeMethods.UninitDevice();
            return true;
        }
    }

    // A thin wrapper: status results (0 success) become PrintPortException, text is GBK.
    // The library's state is one per process: open one PrintUnit at a time.
    public sealed class PrintUnit : IDisposable
    {
        // The library keeps the last callback it was given for its whole life: so does this.
        static BoardErrorCodeCallback s_callback;
        static readonly object s_callbackLock = new object();  // guards s_callback

        readonly UnitHandle m_handle;

        PrintUnit(UnitHandle handle) { m_handle = handle; }

        static void Check(string function, int result)
        {
            if (result != 0) throw new PrintPortException(function, result);
        }

        // InitDevice with the head family (1 Gen5, 2 Gen4, 3 GH2220, 4 Gen5I); blocks while the boards are set up.
        public static PrintUnit Open(int printHeadType)
        {
            var handle = new UnitHandle();
            int result = NativeMethods.InitDevice(IntPtr.Zero, IntPtr.Zero, printHeadType);
            if (result != 0)
            {
                handle.Dispose();  // a failed InitDevice leaves a state to release
                throw new PrintPortException("InitDevice", result);
            }
            return new PrintUnit(handle);
        }

        public void Dispose() => m_handle.Dispose();

        // handler(codes) runs on the library's monitor thread.
        public static void SetBoardErrorCodeCallback(Action<uint[]> handler)
        {
            lock (s_callbackLock)
            {
                s_callback = (codes, count) =>
                {
                    var copy = new uint[Math.Max(count, 0)];
                    for (int i = 0; i < copy.Length; ++i) copy[i] = unchecked((uint)Marshal.ReadInt32(codes, 4 * i));
                    handler(copy);
                    return 0;
                };
                Check("SetCallBackFunc_GetBoardErrorCode", NativeMethods.SetCallBackFunc_GetBoardErrorCode(s_callback));
            }
        }

        public int HeadCount => NativeMethods.GetPrintHeadCount();
        public int DeviceStatus => NativeMethods.GetDeviceStatus();

        public void StartJob(int xResolution, bool detectRunOut = false) =>
            Check("StartJob", NativeMethods.StartJob(xResolution, detectRunOut ? 1 : 0));
        public void EndJob() => Check("EndJob", NativeMethods.EndJob());
        public void AbortPrint() => Check("AbortPrint", NativeMethods.AbortPrint());

        static void CheckSize(byte[] data, int bytePerLines, int height)
        {
            if (data == null || (long)data.Length < (long)Math.Max(bytePerLines, 0) * Math.Max(height, 0))
                throw new ArgumentException("the page buffer is shorter than its lines");
        }

        public void WritePrtData(int head, byte[] data, int bytePerLines, int width, int height, int bitsPerPixel)
        {
            CheckSize(data, bytePerLines, height);
            Check("WritePrtData", NativeMethods.WritePrtData(head, data, bytePerLines, width, height, bitsPerPixel));
        }

        public void WritePrtDataPerImage(byte[] data, int bytePerLines, int width, int height, int bitsPerPixel)
        {
            CheckSize(data, bytePerLines, height);
            Check("WritePrtData_PerImage", NativeMethods.WritePrtData_PerImage(data, bytePerLines, width, height, bitsPerPixel));
        }

        public int PrintedLabel(int head) => NativeMethods.TP_GetPrintedLabel(head);
        public int SendPageId(int head) => NativeMethods.TP_GetSendPageId(head);

        public uint[] BoardErrorCodes()
        {
            var codes = new uint[Math.Max(HeadCount, 0)];
            Check("GetBoardErrorCode", NativeMethods.GetBoardErrorCode(codes, (uint)codes.Length));
            return codes;
        }

        public string[] BoardSerialNumbers()
        {
            int n = Math.Max(HeadCount, 0);
            var blocks = new byte[32 * n];
            Check("GetBoardSN", NativeMethods.GetBoardSN(blocks, (uint)n));
            var serials = new string[n];
            for (int i = 0; i < n; ++i)
            {
                var block = new byte[32];
                Array.Copy(blocks, 32 * i, block, 0, 32);
                serials[i] = Gbk.Decode(block);
            }
            return serials;
        }

        delegate int DocumentCall(byte[] buffer, int size);

        static string Document(string function, DocumentCall call)
        {
            for (int size = 64 * 1024; ; size *= 4)
            {
                var buffer = new byte[size];
                int result = call(buffer, size);
                if (result == 10 && size < 64 * 1024 * 1024) continue;  // too small: a larger buffer
                Check(function, result);
                return Gbk.Decode(buffer);
            }
        }

        public string GeneralParam() => Document("Tp_GetGeneralParam", NativeMethods.Tp_GetGeneralParam);
        public string PrintHeadList() => Document("TP_GetPrintHeadList", NativeMethods.TP_GetPrintHeadList);
        public string PrintHeadParam(string headName)
        {
            byte[] name = Gbk.Encode(headName);
            return Document("TP_GetPrintHeadParam", (buffer, size) => NativeMethods.TP_GetPrintHeadParam(name, buffer, size));
        }
        public void SetGeneralParam(string document) => Check("TP_SetGeneralParam", NativeMethods.TP_SetGeneralParam(Gbk.Encode(document)));
        public void SetHeadParam(string document) => Check("TP_SetHeadParam", NativeMethods.TP_SetHeadParam(Gbk.Encode(document)));
        public void SetPrintHeadWaveForm(int head, string path) =>
            Check("TP_SetPrintHeadWaveForm", NativeMethods.TP_SetPrintHeadWaveForm(head, Gbk.Encode(path)));
    }
}
