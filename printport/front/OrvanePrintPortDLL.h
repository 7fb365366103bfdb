/**
 * @file OrvanePrintPortDLL.h
 * @brief The exported C interface of the print-port library OrvanePrintPortDLL.
 *
 * 48 plain functions and the factory getPrintController(). A host needs only
 * this header and the library; everything below is the contract.
 *
 * Rules that hold for every export unless its own text says otherwise:
 * - **Threads.** Any export may be called from any host thread at any time,
 *   also while another thread is inside InitDevice(), UninitDevice() or a job
 *   export. Calls on several threads are safe; two calls that change the same
 *   thing take turns.
 * - **No state.** Until InitDevice() has read the configuration and published
 *   the controller state, and from the moment UninitDevice() begins, an export
 *   finds no controller state and returns its "no state" result at once
 *   without touching a board. A call already in flight when UninitDevice()
 *   begins finishes on the state it holds; its waits (page budget, EndJob())
 *   end early, so UninitDevice() never waits for a host's long wait.
 * - **Results.** Integer results are 32-bit; 0 means success. -1 means that no
 *   controller state exists or a board did not answer, 10 the generic failure
 *   of a multi-board or per-board operation, 11 a board answered with another
 *   command code. PausePrint(), ResumesPrint() and AbortPrint() return a byte
 *   (0 success, 1 failure). No export lets an exception or a signal escape.
 * - **Blocking.** An export that talks to a board makes one exchange per board
 *   (a request and its reply, repeated up to the configured `RetryCnt` times,
 *   about 60 ms per attempt plus the command's own delay). Exports that only
 *   read the status cache return at once.
 * - **Text.** Every `char*` is zero-terminated text in the ANSI code page GBK
 *   (code page 936), on every platform; documents and names given to the
 *   library and written by it use that code page.
 * - **Buffers.** Every buffer is owned by the caller and used only during the
 *   call; page data is copied before an intake returns. The library keeps no
 *   pointer the host passed, except the board-error callback.
 * - **Callbacks.** Every export may be called from the board-error callback
 *   (PfnBoardErrorCodeCallback) and from a controller object's status
 *   listener; the library holds no lock while it calls either.
 */
#ifndef ORVANE_PRINT_PORT_DLL_H
#define ORVANE_PRINT_PORT_DLL_H

/** @brief Marks a function the library exports (imported by hosts on Windows). */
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

/**
 * @defgroup lifecycle Lifecycle
 * @brief Bringing the unit up and down, and what the library knows of its heads.
 * @{
 */

/**
 * @brief The host's board-error callback.
 *
 * Called from the library's monitor thread with every board's error code, in
 * board order, about every 100 ms while the library is initialised.
 *
 * @param pErrorCodes A copy of the codes, one per board; the callback may
 *        write into it. Valid during the call only.
 * @param nCount The number of codes (boards).
 * @return Ignored.
 *
 * @note The library holds no lock and no part of its state during the call:
 *       the callback may call any export, UninitDevice() and InitDevice()
 *       included (UninitDevice() then returns without waiting for the monitor,
 *       which ends after the callback). While it runs, monitoring pauses; an
 *       UninitDevice() on another thread does not wait for it, so a callback
 *       may also wait for such a thread. A host may end its process while a
 *       callback runs. The callback must not unload the library.
 */
typedef int (*PfnBoardErrorCodeCallback)(unsigned int* pErrorCodes, int nCount);

/**
 * @brief Brings the unit up: reads `PrintParam_G5.xml` beside the library,
 *        configures every board and starts the status query and monitor threads.
 *
 * Starts a new run log file, installs the crash-dump handler and releases an
 * earlier controller state first (as UninitDevice() would).
 *
 * @param pReserved1 Unused; pass NULL.
 * @param pReserved2 Unused; pass NULL.
 * @param PrintHeadType The head family: 1 Gen5, 2 Gen4, 3 GH2220, 4 Gen5I.
 *        Another value leaves the family unknown (pages cannot be prepared).
 * @retval 0 Every board was configured.
 * @retval 1 The configuration file is missing or unusable, or the state could
 *         not be made.
 * @retval -1 A board did not answer (the first such board ends the set-up).
 * @retval 11 A board answered with another command code.
 * @retval 12 The status query thread could not be started.
 * @note Blocks while every board is configured: one exchange per configuration
 *       step and board (about a second per board with the firmware's delays).
 *       Two InitDevice() or UninitDevice() calls take turns. During the call
 *       other exports find no state (GetDeviceStatus() reports 11, then 2).
 *       After a failure the state exists (exports answer, boards stay
 *       unconfigured); call UninitDevice() or InitDevice() again.
 */
PRINTPORT_API int InitDevice(void* pReserved1, void* pReserved2, int PrintHeadType);

/**
 * @brief InitDevice() under its other name; the same behaviour and results.
 * @param pReserved1 Unused; pass NULL.
 * @param pReserved2 Unused; pass NULL.
 * @param PrintHeadType The head family, as for InitDevice().
 * @return As InitDevice().
 * @note As InitDevice().
 */
PRINTPORT_API int InitDev_WithOutDlg(void* pReserved1, void* pReserved2, int PrintHeadType);

/**
 * @brief Brings the unit down: closes the configuration editor, stops the
 *        job's send threads, the status query and the monitor, and releases
 *        the controller state.
 *
 * Pages queued and not yet sent are dropped. Safe without InitDevice(), twice,
 * and at any time during a job.
 *
 * @note Blocks until the library's threads have ended (each finishes its
 *       current board exchange, at most a few hundred milliseconds), except a
 *       monitor inside the host's board-error callback, which is not waited for.
 *       Exports in flight on other threads return soon after with their own
 *       results; later calls find no state. May be called from the board-error
 *       callback and from a status listener.
 */
PRINTPORT_API void UninitDevice(void);

/**
 * @brief The number of heads (boards) in the configuration.
 * @return The count, or -1 without a state.
 * @note Does not block.
 */
PRINTPORT_API int GetPrintHeadCount(void);

/**
 * @brief The geometry of the head family InitDevice() was given.
 * @param[out] pYDpi Nozzle resolution across the media (dots per inch); may be NULL.
 * @param[out] pPrintHeadHeight Printing height of one head in micrometres; may be NULL.
 * @param[out] pNozzleNumber Nozzles per head; may be NULL.
 * @retval 0 The family is known.
 * @retval 1 The family is unknown or there is no state; the Gen5 geometry is written.
 * @note Does not block.
 */
PRINTPORT_API int GetPrintHeadPhysicalInfo(int* pYDpi, int* pPrintHeadHeight, int* pNozzleNumber);

/**
 * @brief The device status code.
 * @return 0 a board is lost (or no state), 1 ready, 2 initialising,
 *         5 no print head configured, 7 initialisation failed,
 *         11 loading the configuration, 12 printing, 14 aborting, 16 job started.
 * @note Does not block. The only export that sees a state during InitDevice().
 */
PRINTPORT_API int GetDeviceStatus(void);

/**
 * @brief Sets the board-error callback the monitor calls (PfnBoardErrorCodeCallback).
 * @param callback The callback; NULL keeps the one set before.
 * @return Always 0.
 * @note Does not block. The callback is library-wide and stays set across
 *       UninitDevice() and InitDevice(); it may be set before InitDevice().
 */
PRINTPORT_API int SetCallBackFunc_GetBoardErrorCode(PfnBoardErrorCodeCallback callback);

/** @} */

/**
 * @defgroup controller Controller object
 * @brief The object interface for C++ hosts (PrintController.h).
 * @{
 */

/**
 * @brief Makes a controller object with a controller state of its own,
 *        independent of the one behind the flat exports.
 * @return The object, owned by the caller, who releases it with `delete`;
 *         NULL when it could not be made.
 * @note Does not block; needs no InitDevice(). See CPrintControllerBase.
 */
PRINTPORT_API CPrintControllerBase* getPrintController(void);

/** @} */

/**
 * @defgroup job Job control
 * @brief Starting, ending, pausing and aborting a print job on every board.
 *
 * A job is StartJob() (or StartJob_NoAutoStartPrint() and StartPrint()), pages
 * given through the print data exports, and EndJob(). The monitor thread may
 * abort a job at any time (a board error, counts that spread too far); the
 * intakes then refuse pages with -1 and EndJob() reports what was lost.
 * @{
 */

/**
 * @brief Starts a job: every board enters data mode and gets its page send
 *        thread; printing starts by itself once the first page is sent.
 * @param nXResolution The job's x resolution (dots per inch) for the pages of
 *        every intake but WritePrtData_WithDiffXResolution(); the configured
 *        `Xdpi` in the file stays as it is.
 * @param bNeedDetectPrintDataRunOutError Non-zero: the boards report running
 *        out of page data as an error.
 * @retval 0 Every board is in data mode with a send thread.
 * @retval -1 No state, or a board did not answer.
 * @retval 11 A board answered data mode with another command code.
 * @retval 10 A send thread could not be started.
 * @note Ends an earlier job's send threads and drops its unsent pages first.
 *       On a failure the boards before the failing one stay in data mode, the
 *       others get no send thread, and the intakes refuse pages for them (-1).
 *       Blocks for one data-mode exchange per board (about 300 ms each). Two
 *       job starts take turns.
 */
PRINTPORT_API int StartJob(int nXResolution, int bNeedDetectPrintDataRunOutError);

/**
 * @brief StartJob() without the automatic start of printing: call StartPrint()
 *        when the boards should print.
 * @param nXResolution As StartJob().
 * @param bNeedDetectPrintDataRunOutError As StartJob().
 * @return As StartJob().
 * @note As StartJob().
 */
PRINTPORT_API int StartJob_NoAutoStartPrint(int nXResolution, int bNeedDetectPrintDataRunOutError);

/**
 * @brief Starts printing on every board whose link is not stopped.
 * @retval 0 Every board started.
 * @retval -1 No state.
 * @retval 10 A board failed; printing is then stopped (the job's intakes refuse pages).
 * @note Blocks for one exchange per board.
 */
PRINTPORT_API int StartPrint(void);

/**
 * @brief Sends the electric-eye (PD) enable signal to every board.
 * @param PdEnableSignal The signal; its low byte is sent.
 * @retval 0 Every board took it.
 * @retval -1 No state.
 * @retval 10 A board failed (later boards get nothing).
 * @note Blocks for one exchange per board.
 */
PRINTPORT_API int SetPdEnableSignal(int PdEnableSignal);

/**
 * @brief Ends the job: waits until every board has printed the pages sent to
 *        it, stops printing on every board, then ends the send threads.
 * @retval 0 Every page sent was printed (also when there was no job).
 * @retval -1 No state, or a board did not answer its stop command.
 * @retval 11 A board answered the stop command with another command code.
 * @retval 15 The job was stopped (aborted, a failed start of printing or a
 *         failed transfer) while a board had printed fewer pages than were sent
 *         to it: pages given to the intakes were not printed.
 * @note Blocks without a time limit while pages are being printed: the wait for
 *       a board ends when it has printed its pages, when the job is stopped,
 *       when the board's send thread has ended, or when UninitDevice() begins.
 *       A page the preparation drops (a bit depth its family cannot transfer)
 *       is not waited for. Pages given after EndJob() returned are refused (-1).
 *       May be called from the board-error callback and from a status
 *       listener (on the query thread the wait reads the boards itself).
 *       A second EndJob() returns at once.
 */
PRINTPORT_API int EndJob(void);

/**
 * @brief Pauses printing on every board.
 * @retval 0 Every board paused, or there is no state.
 * @retval 1 A board failed (later boards were not asked).
 * @note Blocks for one exchange per board.
 */
PRINTPORT_API unsigned char PausePrint(void);

/**
 * @brief Resumes printing on every board.
 * @retval 0 Every board resumed, or there is no state.
 * @retval 1 A board failed (later boards were not asked).
 * @note Blocks for one exchange per board.
 */
PRINTPORT_API unsigned char ResumesPrint(void);

/**
 * @brief Aborts the job on every board: the intakes refuse pages from now on,
 *        the send threads end, every board drops what it holds.
 * @retval 0 The last board took its abort, or there is no state.
 * @retval 1 The last board's abort failed.
 * @note Blocks for an abort exchange per board, then while a board reports
 *       busy (20 ms steps, at most 20 s per board), then 1.5 s for the boards
 *       to settle. A waiting EndJob() or intake on another thread returns.
 *       Also run by the monitor thread on a board error.
 */
PRINTPORT_API unsigned char AbortPrint(void);

/** @} */

/**
 * @defgroup printdata Print data
 * @brief Handing page images to the heads.
 *
 * Every intake copies the page, gives it the head's next label (1, 2, ... per
 * job) and queues it for the head's send thread; the call returns before the
 * page is sent. A page the intake accepts (0) is printed, or the host learns
 * otherwise: EndJob() returns 15 when the job stopped with pages unprinted.
 *
 * Common results: 0 queued; -1 no state, printing stopped (abort, failed
 * start of printing or transfer), or no send thread runs for the head (no job,
 * after EndJob(), or a head StartJob() did not reach); 1 head index out of
 * range (or no head); 2 the height is not the head's nozzle count; 3 the bits
 * per pixel do not match the line length and width, or the width or line
 * length is not positive; 4 the page cannot be copied (negative height, more
 * than 2^31 − 1 bytes, NULL data); 6 a Gen5I head without its second plane.
 *
 * A page of a bit depth its family cannot transfer (4 bits on Gen5, 2 bits on
 * Gen4, GH2220 and Gen5I, 8 bits on every family) is accepted and logged but
 * dropped before transfer; it counts as sent for TP_GetSendPageId() and is not
 * waited for by EndJob().
 *
 * Blocking: while more than 256 MiB of page data waits for transfer an intake
 * waits until memory is returned, the job ends or is aborted, no send thread
 * is left, or UninitDevice() begins. Otherwise it returns at once.
 * @{
 */

/**
 * @brief Queues one page for one head at the job's x resolution.
 * @param nHeadId The head's index (0-based, configuration order).
 * @param pData The page's rows, nHeight rows of nBytePerLines bytes; copied.
 * @param nBytePerLines Bytes per row.
 * @param nWidth Pixels per row (along the media).
 * @param nHeight Rows; must equal the head's nozzle count.
 * @param nBitsPerPixel Bits per pixel (1, 2, 4 or 8).
 * @return See the group's results.
 */
PRINTPORT_API int WritePrtData(int nHeadId, const unsigned char* pData, int nBytePerLines, int nWidth,
                               int nHeight, int nBitsPerPixel);

/**
 * @brief Queues one page for one Gen5I head, with the second nozzle plane.
 * @param nHeadId The head's index.
 * @param pData The first plane's rows; copied.
 * @param pHeadData_LineBD The second plane's rows, the same size; copied.
 * @param nBytePerLines Bytes per row.
 * @param nWidth Pixels per row.
 * @param nHeight Rows.
 * @param nBitsPerPixel Bits per pixel.
 * @return See the group's results (6 without the second plane).
 */
PRINTPORT_API int WritePrtData_Gen5I(int nHeadId, const unsigned char* pData, const unsigned char* pHeadData_LineBD,
                                     int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel);

/**
 * @brief Queues one page of a scanning pass for one head.
 * @param nHeadId The head's index.
 * @param pData The page's rows; copied.
 * @param nBytePerLines Bytes per row.
 * @param nWidth Pixels per row.
 * @param nHeight Rows; the head's nozzle count.
 * @param nBitsPerPixel Bits per pixel.
 * @param ImageStartFirePosition_nm Where the pass starts firing, in nanometres.
 * @param bCurrentPassForwardPrint Non-zero for a forward pass.
 * @param EEyeDelayDistance_nm The electric-eye delay distance, in nanometres.
 * @return See the group's results.
 * @note Switches the unit into scanning mode.
 */
PRINTPORT_API int WritePrtData_Scanning(int nHeadId, const unsigned char* pData, int nBytePerLines, int nWidth,
                                        int nHeight, int nBitsPerPixel, int ImageStartFirePosition_nm,
                                        unsigned char bCurrentPassForwardPrint, int EEyeDelayDistance_nm);

/**
 * @brief Queues one page for one head at an x resolution of its own.
 * @param nHeadId The head's index.
 * @param pData The page's rows; copied.
 * @param nBytePerLines Bytes per row.
 * @param nWidth Pixels per row.
 * @param nHeight Rows; the head's nozzle count.
 * @param nBitsPerPixel Bits per pixel.
 * @param nXdpi The page's x resolution (dots per inch). It travels with this
 *        page only; the configured `Xdpi` stays as it is.
 * @return See the group's results.
 */
PRINTPORT_API int WritePrtData_WithDiffXResolution(int nHeadId, const unsigned char* pData, int nBytePerLines,
                                                   int nWidth, int nHeight, int nBitsPerPixel, int nXdpi);

/**
 * @brief Queues one tall image for every head; each head gets its own copy
 *        and prints its band of rows.
 * @param pData The image's rows; copied once per head.
 * @param nBytePerLines Bytes per row.
 * @param nWidth Pixels per row.
 * @param nHeight Rows (all heads' bands).
 * @param nBitsPerPixel Bits per pixel.
 * @return See the group's results (1: no head).
 */
PRINTPORT_API int WritePrtData_PerImage(const unsigned char* pData, int nBytePerLines, int nWidth, int nHeight,
                                        int nBitsPerPixel);

/**
 * @brief WritePrtData_PerImage() for Gen5I heads, with the second plane.
 * @param pData The first plane's image; copied once per head.
 * @param pHeadData_LineBD The second plane's image, the same size; copied.
 * @param nBytePerLines Bytes per row.
 * @param nWidth Pixels per row.
 * @param nHeight Rows.
 * @param nBitsPerPixel Bits per pixel.
 * @return See the group's results (1 also when the heads are not Gen5I).
 */
PRINTPORT_API int WritePrtData_PerImage_Gen5I(const unsigned char* pData, const unsigned char* pHeadData_LineBD,
                                              int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel);

/** @} */

/**
 * @defgroup status Status and counters
 * @brief What the status cache holds of every board.
 *
 * These exports read the status the query thread refreshes about every 50 ms;
 * they never talk to a board and return at once.
 *
 * Array queries: element i comes from board i; nCount is the number of
 * elements the caller's arrays hold. Results: 0 written; 10 no state or nCount
 * below the number of boards (nothing written). A board without a link leaves
 * its element unchanged.
 * @{
 */

/**
 * @brief The label of the last page the head's send thread handed to the
 *        board (or dropped) in this job, plus one.
 * @param nHeadIndex The head's index.
 * @return The label; 0 without a state, for an index out of range or a head without a link.
 */
PRINTPORT_API int TP_GetSendPageId(int nHeadIndex);

/**
 * @brief Pages the board has printed in this job.
 * @param nHeadIndex The head's index; a negative index asks for the fewest
 *        pages any board has printed.
 * @return The count; 0 without a state or for an index out of range.
 */
PRINTPORT_API int TP_GetPrintedLabel(int nHeadIndex);

/**
 * @brief The media speed one board measures.
 * @param nHeadIndex The head's index; -1 for the lowest speed over the boards.
 * @return The speed (the board's tenths as a float); 0.0 without a state or board.
 */
PRINTPORT_API float GetRunSpd(int nHeadIndex);

/**
 * @brief The gray bits (bits per pixel) of the head's waveform.
 * @param nHeadIndex The head's index.
 * @return The bits; -1 for an index out of range; 0 without a state.
 */
PRINTPORT_API int GetModuleGrayBits(int nHeadIndex);

/**
 * @brief Every head's temperature in degrees Celsius.
 * @param[out] pTemperatures One element per board.
 * @param nCount Elements in pTemperatures.
 * @return See the group's array results.
 */
PRINTPORT_API int TP_GetPrintHeadTemp(float* pTemperatures, int nCount);

/**
 * @brief Every board's chip temperature in degrees Celsius.
 * @param[out] pTemperatures One element per board.
 * @param nCount Elements in pTemperatures.
 * @return See the group's array results.
 */
PRINTPORT_API int TP_GetChipTemprature(float* pTemperatures, int nCount);

/**
 * @brief Every board's count of electric-eye triggers.
 * @param[out] pValues One element per board.
 * @param nCount Elements in pValues.
 * @return See the group's array results.
 */
PRINTPORT_API int GetElecEyeRectimes(int* pValues, unsigned int nCount);

/**
 * @brief Every board's encoder count.
 * @param[out] pValues One element per board.
 * @param nCount Elements in pValues.
 * @return See the group's array results.
 */
PRINTPORT_API int GetEncoderCountValue(int* pValues, unsigned int nCount);

/**
 * @brief Every board's error code (0 none; 9001 after more than 30 failed
 *        socket operations in a row).
 * @param[out] pCodes One element per board.
 * @param nCount Elements in pCodes.
 * @return See the group's array results.
 */
PRINTPORT_API int GetBoardErrorCode(unsigned int* pCodes, unsigned int nCount);

/**
 * @brief Whether each board saw a power loss, and the pages it had printed then.
 * @param[out] pPowerDownDetected One element per board (non-zero: detected).
 * @param[out] pPrintedNum One element per board.
 * @param nCount Elements in each array.
 * @return See the group's array results.
 */
PRINTPORT_API int GetPrintedNumWhenLastTimePowerDown(unsigned char* pPowerDownDetected, int* pPrintedNum,
                                                     unsigned int nCount);

/**
 * @brief Every board's count of electric-eye triggers while paused or not printing.
 * @param[out] pValues One element per board.
 * @param nCount Elements in pValues.
 * @return See the group's array results.
 */
PRINTPORT_API int GetE_Eye_Trigger_TimesForPausingOrNoPrint(int* pValues, unsigned int nCount);

/**
 * @brief Every board's serial number, 32 bytes as the board reports them.
 * @param[out] pBoardSN One 32-byte element per board.
 * @param nCount Elements in pBoardSN.
 * @return See the group's array results.
 */
PRINTPORT_API int GetBoardSN(unsigned char (*pBoardSN)[32], unsigned int nCount);

/**
 * @brief Every head's serial number, 12 bytes as the board reports them.
 * @param[out] pPrintHeadSN One 12-byte element per board.
 * @param nCount Elements in pPrintHeadSN.
 * @return See the group's array results.
 */
PRINTPORT_API int GetPrintHeadSN(unsigned char (*pPrintHeadSN)[12], unsigned int nCount);

/**
 * @brief Every board's firmware version.
 * @param[out] pVersions One element per board.
 * @param nCount Elements in pVersions.
 * @return See the group's array results.
 */
PRINTPORT_API int GetFirmwareVersion(unsigned short* pVersions, unsigned int nCount);

/**
 * @brief The unit's system error status (set by the monitor, cleared by a job start).
 * @return The status; 0 without a state.
 */
PRINTPORT_API unsigned int GetSystemErrorStatus(void);

/** @} */

/**
 * @defgroup geometry Geometry and configuration
 * @brief Print geometry sent to one board, and re-reading the configuration file.
 * @{
 */

/**
 * @brief Re-reads the head and bank values of `PrintParam_G5.xml` beside the
 *        library into the running unit and configures every board again.
 * @retval 0 The re-read ran (its own failures go to the error list and the run log).
 * @retval 10 No state.
 * @note Blocks for the configuration of every board. Takes turns with the
 *       parameter document changes and the editor. A job in progress keeps its
 *       x resolution.
 */
PRINTPORT_API int SetPrintHeadParamValue(void);

/**
 * @brief Sends one board a complete set of print parameters for scanning,
 *        without changing the configuration.
 * @param nHeadIndex The head's index.
 * @param nOption The scanning option (its low byte).
 * @param bReverseRows Non-zero (low byte): the rows are sent in reverse order.
 * @param ElcEyeDistance The electric-eye distance in millimetres.
 * @retval 0 The board took it.
 * @retval 10 No state, an index out of range, or the board failed.
 * @note Blocks for one exchange.
 */
PRINTPORT_API int AdjustPrintHeadParamsForScanning(int nHeadIndex, int nOption, int bReverseRows,
                                                   float ElcEyeDistance);

/**
 * @brief Sends one board its print parameters with the given adjustments,
 *        without changing the configuration.
 * @param nHeadIndex The head's index.
 * @param ElcEyeDistAdjustValue Added to the electric-eye distance (millimetres).
 * @param LAAdjustValue Added to bank A's offset (millimetres).
 * @param LBAdjustValue Added to bank B's offset.
 * @param LCAdjustValue Added to bank C's offset.
 * @param LDAdjustValue Added to bank D's offset.
 * @retval 0 The board took it.
 * @retval 10 No state, an index out of range, or the board failed.
 * @note Blocks for one exchange.
 */
PRINTPORT_API int AdjustHeaderParamValues(int nHeadIndex, float ElcEyeDistAdjustValue, float LAAdjustValue,
                                          float LBAdjustValue, float LCAdjustValue, float LDAdjustValue);

/** @} */

/**
 * @defgroup maintenance Spitting and maintenance
 * @brief Keeping the nozzles wet and changing a head's waveform.
 * @{
 */

/**
 * @brief Every head fires frequency × duration drops (single precision, truncated).
 * @param nFrequencyHz Drops per second.
 * @param fDurationSeconds Seconds.
 * @retval 0 Every board took it.
 * @retval -1 No state, or a board did not answer (later boards get nothing).
 * @retval 11 A board answered with another command code.
 * @note Blocks for one exchange per board.
 */
PRINTPORT_API int Spit(int nFrequencyHz, float fDurationSeconds);

/**
 * @brief One head fires frequency × duration drops.
 * @param nHeadIndex The head's index.
 * @param nFrequencyHz Drops per second.
 * @param fDurationSeconds Seconds.
 * @retval 0 The board took it.
 * @retval 10 No state, an index out of range, or the board failed.
 * @note Blocks for one exchange.
 */
PRINTPORT_API int SinglePrintHeadSpit(int nHeadIndex, int nFrequencyHz, float fDurationSeconds);

/**
 * @brief Loads a waveform data file and gives it to every bank of one head,
 *        then configures that board again.
 * @param nHeadIndex The head's index.
 * @param pWaveformFilePath The file's path (GBK); read during the call only.
 * @retval 0 Applied, or no state.
 * @retval -1 An index out of range, a file that does not load, or the board did not answer.
 * @retval 11 The board answered with another command code.
 * @note Blocks for the board's configuration. Takes turns with the parameter
 *       document changes and the editor; the configuration file is rewritten
 *       with the configured values.
 */
PRINTPORT_API int TP_SetPrintHeadWaveForm(int nHeadIndex, const char* pWaveformFilePath);

/** @} */

/**
 * @defgroup editor Configuration editor
 * @brief The editor window over the running unit.
 * @{
 */

/**
 * @brief Opens the configuration editor over the running unit.
 * @retval 0 Opened, or the window could not be made (the editor plugin is
 *         missing or there is no display: logged, a message is shown).
 * @retval -1 No state, or a state whose configuration holds no head. After an
 *         InitDevice() that failed because boards did not answer, the editor
 *         opens all the same (the answering boards live, the others shown by
 *         their connection state), so the configuration can be mended. While
 *         InitDevice() runs on another thread it opens once the configuration
 *         is read (-1 before) and fills as the boards answer.
 * @note Returns at once: in a host that runs a Qt application the window lives
 *       on that application's thread, otherwise on a thread of the editor's
 *       own. A second call replaces the open window. UninitDevice() closes it.
 */
PRINTPORT_API int TP_OpenCfgEditor(void);

/** @} */

/**
 * @defgroup documents Parameter documents
 * @brief The configuration as small single-line XML documents (GBK, root
 *        element `PrintController`, no declaration).
 *
 * A get export copies its document with the terminating zero only when it is
 * shorter than nBufferSize; otherwise not a byte is written. A set export reads
 * the caller's document during the call only; a change that reconfigures
 * boards blocks for their configuration, takes turns with other changes, the
 * re-read and the editor, and rewrites `PrintParam_G5.xml` with the configured
 * values (a running job's x resolution is never stored).
 * @{
 */

/**
 * @brief The general document (`SystemParam`).
 * @param[out] pBuffer The caller's buffer.
 * @param nBufferSize Its size in bytes.
 * @retval 0 Copied.
 * @retval 10 The buffer is missing or too small.
 * @retval -1 No state.
 */
PRINTPORT_API int Tp_GetGeneralParam(char* pBuffer, int nBufferSize);

/**
 * @brief Applies the `SystemParam` elements of a document.
 * @param pDocument The document (GBK).
 * @retval 0 Applied, or nothing to apply (also text that is not one element).
 * @retval 10 No state, or a board refused (the old values are put back and the
 *         boards that took the change are configured again with them).
 */
PRINTPORT_API int TP_SetGeneralParam(const char* pDocument);

/**
 * @brief The head list document (`HeadList`).
 * @param[out] pBuffer The caller's buffer.
 * @param nBufferSize Its size in bytes.
 * @retval 0 Copied.
 * @retval 10 The buffer is missing or too small.
 * @retval -1 No state.
 */
PRINTPORT_API int TP_GetPrintHeadList(char* pBuffer, int nBufferSize);

/**
 * @brief The parameters of one head (`PhysicalPrintHeadParam`).
 * @param pHeadName The head's name (GBK).
 * @param[out] pBuffer The caller's buffer.
 * @param nBufferSize Its size in bytes.
 * @retval 0 Copied.
 * @retval 1 No head of that name.
 * @retval 10 The buffer is missing or too small.
 * @retval -1 No state.
 */
PRINTPORT_API int TP_GetPrintHeadParam(const char* pHeadName, char* pBuffer, int nBufferSize);

/**
 * @brief Applies a `PhysicalPrintHeadParam` document to the head its
 *        `HeadName` names and configures that board.
 * @param pDocument The document (GBK).
 * @retval 0 Applied, or nothing matched.
 * @retval 10 No state, empty text, or the board refused (the head is restored;
 *         the file is written in either case).
 */
PRINTPORT_API int TP_SetHeadParam(const char* pDocument);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
