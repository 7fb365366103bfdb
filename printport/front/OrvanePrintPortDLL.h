/* The exported C interface of the print-port library OrvanePrintPortDLL.
 *
 * 48 plain functions and the factory getPrintController. Integer results are
 * 32-bit; 0 means success, -1 that no controller state exists (or a board did
 * not answer), 10 the generic failure of a multi-board or per-board operation.
 * PausePrint, ResumesPrint and AbortPrint return a byte (0 success, 1 failure).
 * Buffers are owned by the caller; page data is copied before a call returns.
 */
#ifndef ORVANE_PRINT_PORT_DLL_H
#define ORVANE_PRINT_PORT_DLL_H

#if defined(_WIN32)
#  if defined(ORVANE_PRINTPORT_BUILD)
#    define PRINTPORT_API __declspec(dllexport)
#  else
#    define PRINTPORT_API __declspec(dllimport)
#  endif
#else
#  define PRINTPORT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
class CPrintControllerBase;
extern "C" {
#else
typedef struct CPrintControllerBase CPrintControllerBase;
#endif

/* Called from the monitor thread with every board's error code, in board order,
 * about every 100 ms while the library is initialised. The library holds no
 * lock and no part of its state during the call: the callback may call any
 * export, UninitDevice and InitDevice included (UninitDevice then returns
 * without waiting for the monitor, which ends after the callback). It may
 * write into the array, which is a copy. While it runs, monitoring pauses;
 * an UninitDevice on another thread does not wait for it, so a callback may
 * also wait for such a thread. It must not unload the library. */
typedef int (*PfnBoardErrorCodeCallback)(unsigned int* pErrorCodes, int nCount);

/* Lifecycle */
PRINTPORT_API int InitDevice(void* pReserved1, void* pReserved2, int PrintHeadType);
PRINTPORT_API int InitDev_WithOutDlg(void* pReserved1, void* pReserved2, int PrintHeadType);
PRINTPORT_API void UninitDevice(void);
PRINTPORT_API int GetPrintHeadCount(void);
PRINTPORT_API int GetPrintHeadPhysicalInfo(int* pYDpi, int* pPrintHeadHeight, int* pNozzleNumber);
PRINTPORT_API int GetDeviceStatus(void);
PRINTPORT_API int SetCallBackFunc_GetBoardErrorCode(PfnBoardErrorCodeCallback callback);
PRINTPORT_API CPrintControllerBase* getPrintController(void);

/* Job control */
PRINTPORT_API int StartJob(int nXResolution, int bNeedDetectPrintDataRunOutError);
PRINTPORT_API int StartJob_NoAutoStartPrint(int nXResolution, int bNeedDetectPrintDataRunOutError);
PRINTPORT_API int StartPrint(void);
PRINTPORT_API int SetPdEnableSignal(int PdEnableSignal);
PRINTPORT_API int EndJob(void);
PRINTPORT_API unsigned char PausePrint(void);
PRINTPORT_API unsigned char ResumesPrint(void);
PRINTPORT_API unsigned char AbortPrint(void);

/* Print data */
PRINTPORT_API int WritePrtData(int nHeadId, const unsigned char* pData, int nBytePerLines, int nWidth,
                               int nHeight, int nBitsPerPixel);
PRINTPORT_API int WritePrtData_Gen5I(int nHeadId, const unsigned char* pData, const unsigned char* pHeadData_LineBD,
                                     int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel);
PRINTPORT_API int WritePrtData_Scanning(int nHeadId, const unsigned char* pData, int nBytePerLines, int nWidth,
                                        int nHeight, int nBitsPerPixel, int ImageStartFirePosition_nm,
                                        unsigned char bCurrentPassForwardPrint, int EEyeDelayDistance_nm);
PRINTPORT_API int WritePrtData_WithDiffXResolution(int nHeadId, const unsigned char* pData, int nBytePerLines,
                                                   int nWidth, int nHeight, int nBitsPerPixel, int nXdpi);
PRINTPORT_API int WritePrtData_PerImage(const unsigned char* pData, int nBytePerLines, int nWidth, int nHeight,
                                        int nBitsPerPixel);
PRINTPORT_API int WritePrtData_PerImage_Gen5I(const unsigned char* pData, const unsigned char* pHeadData_LineBD,
                                              int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel);

/* Pages and geometry */
PRINTPORT_API int TP_GetSendPageId(int nHeadIndex);
PRINTPORT_API int TP_GetPrintedLabel(int nHeadIndex);
PRINTPORT_API int SetPrintHeadParamValue(void);
PRINTPORT_API int AdjustPrintHeadParamsForScanning(int nHeadIndex, int nOption, int bReverseRows,
                                                   float ElcEyeDistance);
PRINTPORT_API int AdjustHeaderParamValues(int nHeadIndex, float ElcEyeDistAdjustValue, float LAAdjustValue,
                                          float LBAdjustValue, float LCAdjustValue, float LDAdjustValue);

/* Board status and counters */
PRINTPORT_API float GetRunSpd(int nHeadIndex);
PRINTPORT_API int GetModuleGrayBits(int nHeadIndex);
PRINTPORT_API int TP_GetPrintHeadTemp(float* pTemperatures, int nCount);
PRINTPORT_API int TP_GetChipTemprature(float* pTemperatures, int nCount);
PRINTPORT_API int GetElecEyeRectimes(int* pValues, unsigned int nCount);
PRINTPORT_API int GetEncoderCountValue(int* pValues, unsigned int nCount);
PRINTPORT_API int GetBoardErrorCode(unsigned int* pCodes, unsigned int nCount);
PRINTPORT_API int GetPrintedNumWhenLastTimePowerDown(unsigned char* pPowerDownDetected, int* pPrintedNum,
                                                     unsigned int nCount);
PRINTPORT_API int GetE_Eye_Trigger_TimesForPausingOrNoPrint(int* pValues, unsigned int nCount);
PRINTPORT_API int GetBoardSN(unsigned char (*pBoardSN)[32], unsigned int nCount);
PRINTPORT_API int GetPrintHeadSN(unsigned char (*pPrintHeadSN)[12], unsigned int nCount);
PRINTPORT_API int GetFirmwareVersion(unsigned short* pVersions, unsigned int nCount);
PRINTPORT_API unsigned int GetSystemErrorStatus(void);

/* Maintenance */
PRINTPORT_API int Spit(int nFrequencyHz, float fDurationSeconds);
PRINTPORT_API int SinglePrintHeadSpit(int nHeadIndex, int nFrequencyHz, float fDurationSeconds);
PRINTPORT_API int TP_SetPrintHeadWaveForm(int nHeadIndex, const char* pWaveformFilePath);

/* Parameter documents (narrow ANSI XML text) */
PRINTPORT_API int TP_OpenCfgEditor(void);
PRINTPORT_API int Tp_GetGeneralParam(char* pBuffer, int nBufferSize);
PRINTPORT_API int TP_SetGeneralParam(const char* pDocument);
PRINTPORT_API int TP_GetPrintHeadList(char* pBuffer, int nBufferSize);
PRINTPORT_API int TP_GetPrintHeadParam(const char* pHeadName, char* pBuffer, int nBufferSize);
PRINTPORT_API int TP_SetHeadParam(const char* pDocument);

#ifdef __cplusplus
}
#endif

#endif
