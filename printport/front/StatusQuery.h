#pragma once
// The status query thread of a controller state: it polls every board, keeps
// the per-board connection states and the device status, and reports boards
// that stop answering.
#include "printport/config/ParamData.h"

namespace printport {

// Thread procedure; runs while the state's running flag is 1.
void QueryThread(CParamData& param);

// One poll pass over all boards (the caller holds the state lock).
void PollBoardStatus(CParamData& param);

// Hands the head-status document of the current board status to the state's
// status listener, when one is registered (called once per query cycle).
void PublishHeadStatus(CParamData& param);

}  // namespace printport
