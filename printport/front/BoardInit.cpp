#include "printport/front/BoardInit.h"

namespace printport {

// No board is contacted yet: a state whose configuration was read is ready
// as it stands, with its boards unlinked.
int InitializeBoards(CParamData& param) {
    param.nDeviceStatus = DeviceStatus_Ready;
    return 0;
}

void StopStatusThreads(CParamData& param) {
    param.m_PrintHeaders.clear();
    param.m_Waveforms.clear();
}

}  // namespace printport
