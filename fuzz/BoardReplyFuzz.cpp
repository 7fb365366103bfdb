// A board's reply datagram as the link reads it: parsed into the reply record,
// folded into the cached status, read back as status and error code.
#include <cstddef>
#include <cstdint>

#include "printport/link/BoardProtocol.h"
#include "printport/link/Cudp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CudpPtr pUdp = MakeCudp();
    // Two replies in a row, so the fold sees a previous status.
    for (int i = 0; i < 2; ++i) {
        BoardReply reply;
        Cudp::ParseReply(data, size, reply);
        pUdp->UpdateStatus(reply);
    }
    const HeadBoardStatus status = pUdp->GetStatus();
    static_cast<void>(status);
    static_cast<void>(pUdp->GetBoardErrorCode());
    return 0;
}
