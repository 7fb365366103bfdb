#pragma once
// Job control operations shared by the exports and the library's threads.
#include "printport/config/ParamData.h"

namespace printport {

// Aborts the job on every board: stops page intake (bPrintStopped), aborts
// each board, waits until the boards are idle, then marks the unit ready and
// no board as holding job data. The result is that of the last board's abort
// command (0, -1 or 11).
int AbortJob(CParamData& param);

}  // namespace printport
