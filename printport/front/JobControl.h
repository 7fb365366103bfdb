#pragma once
// Job control operations shared by the exports and the library's threads.
#include "printport/front/ControllerState.h"

namespace printport {

// StartJob and StartJob_NoAutoStartPrint after their guard: stores the job's
// flags and runs OnDataModel.
int StartJob(CControllerState& param, int nXResolution, int bNeedDetectPrintDataRunOutError, bool bAutoStartPrint);

// Puts every board into data mode for a new job and starts its page send
// thread: 0, or the first failing board's code (-1 no reply, 11 another
// command code answered); the boards before it stay in data mode.
int OnDataModel(CControllerState& param, int nXResolution);

// Starts printing on every board whose link is not stopped: 0, or 10 when a
// board failed (printing is then stopped).
int StartPrint(CControllerState& param);

// Sends the PD enable signal (its low byte) to every board: 0 or 10.
int SetPdEnableSignal(CControllerState& param, int nPdEnableSignal);

// The end of a job: waits until every board has printed what was sent to it
// (or the job is stopped, or the board's send thread ended), stops it, then
// stops the send threads. 0, the first failing board's code, or 15 when a
// board printed fewer pages than it was sent.
int OnStopPrint(CControllerState& param);

// Pause or resume printing on every board, stopping at the first failure:
// 0, or that board's code.
int PausePrint(CControllerState& param);
int ResumePrint(CControllerState& param);

// Aborts the job on every board: stops page intake and the send threads
// (bPrintStopped), aborts each board, waits until the boards are idle, then
// marks the unit ready and no board as holding job data. The result is that
// of the last board's abort command (0, -1 or 11).
int AbortJob(CControllerState& param);

}  // namespace printport
