#pragma once
// What the library does with the error code a board reports.
#include <cstdint>

namespace printport {

// Called by the monitor thread with a board's current error code.
void HandleBoardErrorCode(uint32_t nCode, int nBoardIndex);

}  // namespace printport
