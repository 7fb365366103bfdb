#include "printport/link/BoardStatusQueries.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "printport/link/Cudp.h"

namespace printport {

namespace {

constexpr int kQueryFailed = 10;

// Calls write(i, link) for every board i that has a link, after the count check.
template <typename Count, typename Write>
int ForEachBoard(const CParamData& param, const void* pArray, Count nCount, Write write)
{
    const std::vector<PrintHeader*> heads = param.PrintHeaders();
    const size_t nBoards = heads.size();
    if constexpr (std::is_signed_v<Count>) {
        if (nCount < 0)
            return kQueryFailed;
    }
    if (pArray == nullptr || static_cast<size_t>(nCount) < nBoards)
        return kQueryFailed;
    for (size_t i = 0; i < nBoards; ++i) {
        const PrintHeader* pHead = heads[i];
        if (pHead->pUdp)
            write(i, *pHead->pUdp);
    }
    return 0;
}

}  // namespace

int TP_GetPrintHeadTemp(const CParamData& param, float* pTemperatures, int nCount)
{
    return ForEachBoard(param, pTemperatures, nCount, [&](size_t i, const Cudp& udp) {
        pTemperatures[i] = static_cast<float>(udp.GetStatus().HeadActualTemperature) / 10.0f;
    });
}

int TP_GetChipTemprature(const CParamData& param, float* pTemperatures, int nCount)
{
    return ForEachBoard(param, pTemperatures, nCount, [&](size_t i, const Cudp& udp) {
        pTemperatures[i] = static_cast<float>(udp.GetStatus().ChipTemprature) / 10.0f;
    });
}

int GetElecEyeRectimes(const CParamData& param, int* pValues, unsigned int nCount)
{
    return ForEachBoard(param, pValues, nCount,
                        [&](size_t i, const Cudp& udp) { pValues[i] = udp.GetStatus().ElecEyeRectimes; });
}

int GetEncoderCountValue(const CParamData& param, int* pValues, unsigned int nCount)
{
    return ForEachBoard(param, pValues, nCount,
                        [&](size_t i, const Cudp& udp) { pValues[i] = udp.GetStatus().EncoderCountValue; });
}

int GetE_Eye_Trigger_TimesForPausingOrNoPrint(const CParamData& param, int* pValues, unsigned int nCount)
{
    return ForEachBoard(param, pValues, nCount, [&](size_t i, const Cudp& udp) {
        pValues[i] = udp.GetStatus().E_Eye_Trigger_TimesForPausingOrNoPrint;
    });
}

int GetBoardSN(const CParamData& param, unsigned char (*pBoardSN)[32], unsigned int nCount)
{
    return ForEachBoard(param, pBoardSN, nCount, [&](size_t i, const Cudp& udp) {
        std::memcpy(pBoardSN[i], udp.GetStatus().BoardSN, 32);
    });
}

int GetPrintHeadSN(const CParamData& param, unsigned char (*pPrintHeadSN)[12], unsigned int nCount)
{
    return ForEachBoard(param, pPrintHeadSN, nCount, [&](size_t i, const Cudp& udp) {
        std::memcpy(pPrintHeadSN[i], udp.GetStatus().PrintHeadSN, 12);
    });
}

int GetFirmwareVersion(const CParamData& param, unsigned short* pVersions, unsigned int nCount)
{
    return ForEachBoard(param, pVersions, nCount,
                        [&](size_t i, const Cudp& udp) { pVersions[i] = udp.GetStatus().FirmwareVersion; });
}

int GetBoardErrorCode(const CParamData& param, unsigned int* pCodes, unsigned int nCount)
{
    return ForEachBoard(param, pCodes, nCount,
                        [&](size_t i, const Cudp& udp) { pCodes[i] = udp.GetBoardErrorCode(); });
}

int GetPrintedNumWhenLastTimePowerDown(const CParamData& param, unsigned char* pPowerDownDetected,
                                       int* pPrintedNum, unsigned int nCount)
{
    if (pPrintedNum == nullptr)
        return kQueryFailed;
    return ForEachBoard(param, pPowerDownDetected, nCount, [&](size_t i, const Cudp& udp) {
        const HeadBoardStatus status = udp.GetStatus();
        pPowerDownDetected[i] = status.bPowerDownDetected;
        pPrintedNum[i] = status.PrintedNumWhenLastTimePowerDown;
    });
}

int FewestPrintedPages(const CParamData& param)
{
    bool bAny = false;
    int nFewest = 0;
    for (const PrintHeader* pHead : param.PrintHeaders()) {
        if (!pHead->pUdp)
            continue;
        const int nPrinted = std::max(static_cast<int>(pHead->pUdp->GetStatus().PrintImage), 0);
        if (!bAny || nPrinted < nFewest)
            nFewest = nPrinted;
        bAny = true;
    }
    return nFewest;
}

float GetRunSpd(const CParamData& param, int nHeadIndex)
{
    const auto& heads = param.m_PrintHeaders;
    if (nHeadIndex == -1) {
        bool bAny = false;
        uint32_t nLowest = 0;
        for (const auto& pHead : heads) {
            if (!pHead || !pHead->pUdp)
                continue;
            const uint32_t nSpeed = pHead->pUdp->GetStatus().RunSpd;
            if (!bAny || nSpeed < nLowest)
                nLowest = nSpeed;
            bAny = true;
        }
        return bAny ? static_cast<float>(nLowest) / 10.0f : 0.0f;
    }
    if (nHeadIndex < 0 || static_cast<size_t>(nHeadIndex) >= heads.size())
        return 0.0f;
    const PrintHeader* pHead = heads[static_cast<size_t>(nHeadIndex)].get();
    if (!pHead || !pHead->pUdp)
        return 0.0f;
    return static_cast<float>(pHead->pUdp->GetStatus().RunSpd) / 10.0f;
}

int GetModuleGrayBits(const CParamData& param, int nHeadIndex)
{
    if (nHeadIndex < 0 || static_cast<size_t>(nHeadIndex) >= param.m_PrintHeaders.size())
        return -1;
    const PrintHeader* pHead = param.m_PrintHeaders[static_cast<size_t>(nHeadIndex)].get();
    return pHead ? param.GetHeadGrayBits(*pHead) : -1;
}

unsigned int GetSystemErrorStatus(const CParamData& param)
{
    return param.nSystemErrorStatus;
}

}  // namespace printport
