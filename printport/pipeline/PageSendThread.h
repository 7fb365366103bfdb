#pragma once
// The page send threads of a job: one per board, each taking its head's
// pages in label order, preparing and transferring one page at a time and
// returning the page's memory to the budget right after its transfer.
#include <functional>

#include "printport/config/ParamData.h"
#include "printport/pipeline/ImagePreparation.h"
#include "printport/pipeline/PrintPage.h"

namespace printport {

// Starts the send thread of head and adds it to the state's send threads.
// startPrint runs once when the thread starts if the job starts printing by
// itself (bAutoStartPrint). false when the system refuses the thread or the
// state is being released.
bool StartPageSendThread(CParamData& param, PrintHeader& head, std::function<int()> startPrint);

// Asks every send thread to stop and joins it. A thread still inside a
// transfer after 100 ms gets its link's stop flag, so the transfer ends after
// its current exchange; no thread is killed.
void StopSendThreads(CParamData& param);

// The library stops a job because of board nBoardIndex: an entry in the
// error list with the reason (GBK), the head and its address, and the board
// kept for the editor's tree.
void NoteJobStopped(CParamData& param, int nBoardIndex, const char* pGbkReason);

// The send thread's view of a queued page, and the head's settings for it
// (one consistent copy, taken under the model lock).
PageImage ImageOf(const PrintPage& page);
HeadPrepSettings PrepSettingsOf(CParamData& param, const PrintHeader& head, const PrintPage& page);

// The per-page step: prepares the page for the head's family and transfers
// it; 0 on success (also for a family that has no transfer).
int ProcessAndSendDataToHead(CParamData& param, PrintHeader& head, PrintPage& page);

}  // namespace printport
