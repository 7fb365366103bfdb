#pragma once
// The process-wide items behind the exported interface: the one controller
// state, the library-closing flag and the host's board error code callback.
#include <atomic>

#include "printport/config/ParamData.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace printport {

// The controller state of the exports, or nullptr. Read without a lock (threads
// read it afresh on every use).
CParamData* CurrentParamData();

// Releases the current state (if any), then creates a new one and makes it
// current. nullptr (and no state) when the state cannot be created.
CParamData* CreateParamData();

// Releases the current state (if any); the pointer reads null before the state
// is torn down.
void ReleaseParamData();

// Set by UninitDevice, cleared by InitDevice; the monitor and heartbeat
// threads run until it is set.
extern std::atomic<bool> bLibraryClosing;

// Stores a non-null callback (replacing an earlier one) and logs it; null
// changes nothing. Kept across InitDevice / UninitDevice.
void SetBoardErrorCodeCallback(PfnBoardErrorCodeCallback callback);
PfnBoardErrorCodeCallback BoardErrorCodeCallback();

}  // namespace printport
