#include "printport/front/BoardErrorCodes.h"

namespace printport {

// The reaction to board error codes (log line per change, abort, operator
// message) is not built yet: for now the codes reach the host only through
// the board error code callback and GetBoardErrorCode, and this does nothing.
void HandleBoardErrorCode(uint32_t /*nCode*/, int /*nBoardIndex*/) {}

}  // namespace printport
