// Waveform operations on the model: adding a waveform file and pointing nozzle banks at it.
// The board configuration is sent through the callback of the layer that owns the links.
#include "printport/config/WaveformFile.h"

#include <algorithm>
#include <mutex>

#include "platform/module.h"
#include "printport/config/ConfigFile.h"
#include "printport/diag/RunLog.h"

namespace {

// Adds waveforms to the model's list and assigns them to nozzle banks by WaveId, then has the
// affected boards configured through the caller's callback. SetPrintHeadWaveForm does the whole
// sequence for one head: it loads or finds the file through AddWaveformFile, writes the id into
// the banks and sends the configuration. The two colour plane functions start from a known
// waveform or id and go through all heads. Only SetPrintHeadWaveForm takes the model's locks
// itself.
int32_t NextWaveId(const CParamData& param) {
    if (param.m_Waveforms.empty()) {
        return 1;
    }
    // Starting from a real id instead of 0 keeps the result right even if all ids are negative.
    // Ids 3, 7 and 5 give 8; gaps are not filled.
    int32_t nLargest = param.m_Waveforms.front()->WaveId;
    for (const auto& pWaveform : param.m_Waveforms) {
        nLargest = std::max(nLargest, pWaveform->WaveId);
    }
    // Wraps instead of overflowing when a file carries the largest id.
    return static_cast<int32_t>(static_cast<uint32_t>(nLargest) + 1u);
}

}  // namespace

AddWaveformResult AddWaveformFile(CParamData& param, const Waveform& tmpl, bool bSave) {
    if (Waveform* pLoaded = param.FindWaveformByFile(tmpl.WaveformFile)) {
        return {pLoaded, false};
    }

    // Invalid GBK would convert to U+FFFD and name another file.
    if (!IsGbkPath(tmpl.WaveformFile)) {
        printport::PrintLog("AddWaveformFile failed: the path is not GBK text (bytes %s).",
                            HexBytes(tmpl.WaveformFile).c_str());
        return {nullptr, true};
    }

    auto pWaveform = std::make_unique<Waveform>();
    pWaveform->WaveformFile = tmpl.WaveformFile;
    std::replace(pWaveform->WaveformFile.begin(), pWaveform->WaveformFile.end(), '\\', '/');
    pWaveform->ColorPane = tmpl.ColorPane;
    pWaveform->WaveName = tmpl.WaveName;
    pWaveform->WaveId = NextWaveId(param);
    // From the current folder first, then beside the configuration file.
    std::vector<std::string> tried;
    if (!ParseWaveformDataFile(*pWaveform, platform::folderOf(param.ConfigFilePath), &tried)) {
        std::string strTried;
        for (const std::string& strOne : tried) {
            strTried += (strTried.empty() ? "" : ", ") + strOne;
        }
        printport::PrintLog("AddWaveformFile(%s) failed: no usable waveform (missing or unusable); tried %s.",
                            pWaveform->WaveformFile.c_str(), strTried.c_str());
        return {nullptr, true};
    }

    Waveform* pAdded = pWaveform.get();
    param.m_Waveforms.push_back(std::move(pWaveform));
    printport::PrintLog("AddWaveformFile(%s), WaveId=%d, GrayBits=%d.", pAdded->WaveformFile.c_str(),
                        pAdded->WaveId, pAdded->GrayBits);
    if (bSave) {
        WriteConfigFile(param);
    }
    return {pAdded, true};
}

// Changes the banks in memory and does not write the configuration file.
int ApplyWaveformToColorPane(CParamData& param, int nColorPane, const Waveform& waveform,
                             const ReconfigureBoardFn& reconfigureBoard) {
    const auto nBankWaveId = static_cast<uint8_t>(waveform.WaveId);
    int nResult = 0;
    for (int nIndex = 0; nIndex < param.GetPrintHeadCount(); ++nIndex) {
        PrintHeader& head = *param.m_PrintHeaders[static_cast<size_t>(nIndex)];
        bool bChanged = false;
        // With -1 the banks decide one by one; otherwise the head's own plane decides for all its
        // banks, whatever their ColorPane says. For plane 2, a head set to -1 with banks 1 and 2
        // changes only the second, while a head set to 2 changes both.
        if (head.ColorPane == -1) {
            // Each bank carries its own colour plane.
            for (PrintNozzleBank& bank : head.Banks) {
                if (bank.ColorPane == nColorPane) {
                    bank.WaveId = nBankWaveId;
                    bChanged = true;
                }
            }
        } else if (head.ColorPane == nColorPane && !head.Banks.empty()) {
            for (PrintNozzleBank& bank : head.Banks) {
                bank.WaveId = nBankWaveId;
            }
            bChanged = true;
        }
        // Sent after the bank loop, so a board gets one configuration holding all its changes.
        if (bChanged) {
            nResult = reconfigureBoard(nIndex);
        }
    }
    return nResult;
}

int SetBankWaveformByColorPane(CParamData& param, int nWaveId, int nColorPane,
                               const ReconfigureBoardFn& reconfigureBoard) {
    const auto nBankWaveId = static_cast<uint8_t>(nWaveId);
    int nResult = 0;
    for (int nIndex = 0; nIndex < param.GetPrintHeadCount(); ++nIndex) {
        PrintHeader& head = *param.m_PrintHeaders[static_cast<size_t>(nIndex)];
        bool bMatched = false;
        for (PrintNozzleBank& bank : head.Banks) {
            // Only the bank's own plane counts here; unlike ApplyWaveformToColorPane, the head's
            // ColorPane is not consulted.
            if (bank.ColorPane == nColorPane) {
                bank.WaveId = nBankWaveId;
                bMatched = true;
            }
        }
        // One write and one configuration per head, however many of its banks matched.
        if (bMatched) {
            // Written before the board is configured, so the file holds the new id even if the
            // board refuses it.
            WriteConfigFile(param);
            nResult = reconfigureBoard(nIndex) != 0 ? -1 : 0;
        }
    }
    return nResult;
}

int SetPrintHeadWaveForm(CParamData& param, int nIndex, const char* pPath,
                         const ReconfigureBoardFn& reconfigureBoard) {
    platform::LockGuard change(param.m_csChange);
    PrintHeader* pHead = param.GetPrintHeader(nIndex);
    if (pHead == nullptr) {
        return -1;
    }
    Waveform tmpl;
    tmpl.WaveformFile = pPath != nullptr ? pPath : "";
    tmpl.ColorPane = 0;
    AddWaveformResult added;
    {
        platform::LockGuard model(param.m_csModel);
        added = AddWaveformFile(param, tmpl, true);
        if (added.pWaveform == nullptr) {
            return -1;
        }
        // The new assignment stays in memory; only a newly added waveform was written above.
        for (PrintNozzleBank& bank : pHead->Banks) {
            bank.WaveId = static_cast<uint8_t>(added.pWaveform->WaveId);
        }
    }
    const int nResult = reconfigureBoard(nIndex);
    printport::PrintLog("TP_SetPrintHeadWaveForm(HeadBoard %s), WaveId=%d, result=%d.",
                        pHead->m_NetParam.RemoteAddress.c_str(), added.pWaveform->WaveId, nResult);
    return nResult;
}
