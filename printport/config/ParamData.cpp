#include "printport/config/ParamData.h"

#include <algorithm>
#include <mutex>

#include "printport/config/ConfigFile.h"

CParamData::CParamData() : m_pErrorInforList(std::make_unique<printport::CErrorInforList>()) {}

// The owner's teardown stops the send threads first; this only makes sure a
// state destroyed without it never leaves a thread running on freed members.
CParamData::~CParamData()
{
    // Long waits are ended and the stop flag is set before the join, so that the threads can leave
    // their loops while the members they use still exist.
    BeginRelease();
    m_bStopSendThreads = true;
    m_SendThreads.clear();  // joins
}

std::vector<PrintHeader*> CParamData::PrintHeaders() const
{
    platform::LockGuard model(m_csModel);
    std::vector<PrintHeader*> heads;
    heads.reserve(m_PrintHeaders.size());
    for (const auto& pHead : m_PrintHeaders)
        heads.push_back(pHead.get());
    return heads;
}

PrintHeader* CParamData::GetPrintHeader(int nIndex) const
{
    platform::LockGuard model(m_csModel);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_PrintHeaders.size())
        return nullptr;
    return m_PrintHeaders[static_cast<size_t>(nIndex)].get();
}

int CParamData::GetPrintHeadCount() const
{
    platform::LockGuard model(m_csModel);
    return static_cast<int>(m_PrintHeaders.size());
}

PrintHeader* CParamData::FindPrintHeaderByName(const std::string& strName) const
{
    platform::LockGuard model(m_csModel);
    for (const auto& pHead : m_PrintHeaders)
        if (pHead->Name == strName)
            return pHead.get();
    return nullptr;
}

PrintNozzleBank* CParamData::FindBankByName(PrintHeader& head, const std::string& strName)
{
    for (PrintNozzleBank& bank : head.Banks)
        if (bank.Name == strName)
            return &bank;
    return nullptr;
}

Waveform* CParamData::FindWaveformByFile(const std::string& strPath) const
{
    for (const auto& pWave : m_Waveforms)
        if (pWave->WaveformFile == strPath)
            return pWave.get();
    return nullptr;
}

Waveform* CParamData::FindWaveformById(int32_t nWaveId) const
{
    for (const auto& pWave : m_Waveforms)
        if (pWave->WaveId == nWaveId)
            return pWave.get();
    return nullptr;
}

int CParamData::GetHeadGrayBits(const PrintHeader& head) const
{
    const Waveform* pCurrent = nullptr;
    // The last bank with a loaded waveform wins: for banks with WaveId 3, 4 and 9 where 9 is not
    // loaded, the result is the GrayBits of waveform 4.
    for (const PrintNozzleBank& bank : head.Banks)
        if (const Waveform* pWave = FindWaveformById(bank.WaveId))
            pCurrent = pWave;
    return pCurrent != nullptr ? pCurrent->GrayBits : 0;
}

namespace {

// Copies field by field, so a field added to PrintNozzleBank must be added here too, or snapshots
// and restores lose it.
void CopyBank(const PrintNozzleBank& source, PrintNozzleBank& target)
{
    target.Name = source.Name;
    target.IsEnable = source.IsEnable;
    target.XLocalMMTarget = source.XLocalMMTarget;
    target.ColorPane = source.ColorPane;
    target.XOffset = source.XOffset;
    target.WaveId = source.WaveId;
    target.DrivePowerVoltage = source.DrivePowerVoltage;
}

}  // namespace

// PrintHeader holds atomics and an owned link and cannot be assigned as a whole, hence the
// explicit list of settings.
void CParamData::CopyPrintHeaderSettings(const PrintHeader& source, PrintHeader& target, BankCopyMode mode)
{
    target.IsEnable = source.IsEnable;
    target.HeaterEnable = source.HeaterEnable;
    target.bNeedOutputPageStartSignal = source.bNeedOutputPageStartSignal;
    target.ColorPane = source.ColorPane;
    target.Xdpi = source.Xdpi;
    target.Ydpi = source.Ydpi;
    target.YStep = source.YStep;
    target.XMMTotalTarget = source.XMMTotalTarget;
    target.YPixelTotalTarget = source.YPixelTotalTarget;
    target.YDisableCountL = source.YDisableCountL;
    target.YDisableCountR = source.YDisableCountR;
    target.HeaterTemperature = source.HeaterTemperature;
    target.XInvertDirection = source.XInvertDirection;
    target.XMirrorSwathe = source.XMirrorSwathe;
    target.DecelerateJobNum = source.DecelerateJobNum;
    target.FirstOutputSignalOutputMode = source.FirstOutputSignalOutputMode;

    // Appending a head's banks to itself would grow the vector while the loop walks it.
    if (&source == &target)
        return;
    if (mode == BankCopyMode::Append) {
        for (const PrintNozzleBank& bank : source.Banks) {
            PrintNozzleBank copy;
            CopyBank(bank, copy);
            target.Banks.push_back(copy);
        }
        return;
    }
    // Source banks without a namesake in the target are skipped, and target banks without one keep
    // their values.
    for (const PrintNozzleBank& bank : source.Banks)
        if (PrintNozzleBank* pTarget = FindBankByName(target, bank.Name))
            CopyBank(bank, *pTarget);
}

bool CParamData::RemoveWaveformById(int32_t nWaveId)
{
    platform::LockGuard model(m_csModel);
    const auto it = std::find_if(m_Waveforms.begin(), m_Waveforms.end(),
                                 [nWaveId](const auto& pWave) { return pWave->WaveId == nWaveId; });
    if (it == m_Waveforms.end())
        return false;
    m_Waveforms.erase(it);
    WriteConfigFile(*this);
    return true;
}

bool CParamData::RemovePrintHeader(int nIndex)
{
    // A change (holding m_csChange) walks the list by index: one at a time.
    // The send threads of a job hold their heads until the job ends: a head
    // goes only while there are none.
    platform::LockGuard change(m_csChange);
    platform::LockGuard threads(m_csSendThreads);
    if (!m_SendThreads.empty())
        return false;
    platform::LockGuard model(m_csModel);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_PrintHeaders.size())
        return false;
    const auto it = m_PrintHeaders.begin() + nIndex;
    m_RemovedHeads.push_back(std::move(*it));
    m_PrintHeaders.erase(it);
    WriteConfigFile(*this);
    return true;
}
