#include "printport/front/Monitor.h"

#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/Library.h"

namespace printport {

// The boards are not watched yet, so there is no monitor thread to start.
void StartMonitor() {}

void CheckIsDLLAlive() {
    do {
        PrintLog("CheckIsDLLAlive().");
        platform::sleepMs(500);
    } while (!bLibraryClosing.load());
}

}  // namespace printport
