#pragma once
// What the library does with the error code a board reports: a log line for
// every change, and for the codes that mean printing cannot go on, an abort
// of the job and a message to the operator.
#include <cstdint>

#include "printport/front/Library.h"

namespace printport {

// Called by the monitor thread with a board's current error code and its
// reference to the state (empty: nothing to abort). The operator message is
// shown without holding the state; false when the state was released
// meanwhile (ref then holds no state or another one).
bool HandleBoardErrorCode(uint32_t nCode, int nBoardIndex, CParamDataRef& ref);

// The last code handled for a board (0 before any); the table grows with the
// board index.
uint32_t LastBoardErrorCode(int nBoardIndex);

// The table lives until the library unloads (or the process ends). The
// library owner creates it while it is built, so that it is destroyed after
// the owner, which joins the monitor thread.
void CreateBoardErrorCodeTable();

}  // namespace printport
