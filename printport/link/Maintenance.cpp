/*
 * Computes drop counts and passes spit and stop commands to the heads one after another, each call
 * waiting for its board's answer.
 */
#include "printport/link/Maintenance.h"

#include "printport/link/BoardProtocol.h"
#include "printport/link/Cudp.h"

int32_t SpitDropCount(int32_t nFrequencyHz, float fDurationSeconds)
{
    // For example 1000 Hz for 0.25 s gives 250 drops.
    const float fDrops = static_cast<float>(nFrequencyHz) * fDurationSeconds;
    return TruncToInt32(static_cast<double>(fDrops));
}

int SpitOneHead(const PrintHeader* pHead, int32_t nFrequencyHz, int32_t nDropCount)
{
    if (pHead == nullptr || !pHead->pUdp)
        return 1;
    return pHead->pUdp->OnSpit(nFrequencyHz, nDropCount);
}

int SpitByColourPlane(const CParamData& param, int32_t nFrequencyHz, int32_t nDropCount, int32_t nColorPane)
{
    for (const PrintHeader* pHead : param.PrintHeaders()) {
        // Heads without a link are skipped here, so SpitOneHead's result 1 does not end the loop.
        if (!pHead->pUdp || (nColorPane != -1 && nColorPane != int32_t{pHead->ColorPane}))
            continue;
        const int nResult = SpitOneHead(pHead, nFrequencyHz, nDropCount);
        // Heads earlier in the order have already taken the spit; no stop is sent to them.
        if (nResult != 0)
            return nResult;
    }
    return 0;
}

int StopSpit(const CParamData& param)
{
    for (const PrintHeader* pHead : param.PrintHeaders()) {
        if (!pHead->pUdp)
            continue;
        const int nResult = pHead->pUdp->OnStopSpit();
        if (nResult != 0)
            return nResult;
    }
    return 0;
}
