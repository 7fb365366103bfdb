#pragma once
// The status query thread of a controller state: it polls every board, keeps
// the per-board connection states and the device status, and reports boards
// that stop answering.
#include "platform/text.h"
#include "printport/front/ControllerState.h"

namespace printport {

// Thread procedure; runs while the state's running flag is 1.
void QueryThread(CControllerState& param);

// One poll pass over all boards (the caller holds the state lock).
void PollBoardStatus(CControllerState& param) REQUIRES(param.m_csState);

// Hands one cycle's head-status document to a controller object's status
// listener (its sixth virtual operation), as null-terminated UTF-16.
void PublishHeadStatus(CPrintControllerListener& listener, const platform::text::WideString& strDocument);

}  // namespace printport
