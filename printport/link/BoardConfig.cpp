#include "printport/link/BoardConfig.h"

#include <algorithm>
#include <new>

#include "printport/diag/RunLog.h"
#include "printport/link/Cudp.h"

using printport::PrintLog;

namespace {

// "实时校准命令发送成功!" in the ANSI code page of the run log.
constexpr const char kCalibrationSentGbk[] =
    "\xca\xb5\xca\xb1\xd0\xa3\xd7\xbc\xc3\xfc\xc1\xee\xb7\xa2\xcb\xcd\xb3\xc9\xb9\xa6!";

// Gives a borrowed pointer that m_PrintHeaders keeps owning, or null for an index outside the
// list; callers turn the null into their own error code.
PrintHeader* HeadAt(const CParamData& param, int nBoardIndex)
{
    if (nBoardIndex < 0 || static_cast<size_t>(nBoardIndex) >= param.m_PrintHeaders.size())
        return nullptr;
    return param.m_PrintHeaders[static_cast<size_t>(nBoardIndex)].get();
}

// Has to run before the casts to uint16_t, which would wrap silently: 65537 would become port 1.
// Port 0 passes.
bool IsUdpPort(int32_t nPort) { return nPort >= 0 && nPort <= 0xFFFF; }

// The error list is optional: without one the text is dropped and the caller's return code is the
// only sign of the failure.
void AddError(CParamData& param, int32_t nType, const char16_t* pText)
{
    if (param.m_pErrorInforList)
        param.m_pErrorInforList->AddErrorInfor(nType, pText);
}

// Sends the settings block; a good reply without a configuration-file fault makes the board idle.
void SendFirmwareConfig(Cudp& udp, const FirmwareConfigBlock& block, const PrintHeader& head)
{
    PrintLog("OnFirmwareConfig(HeadBoard %s), bHeaterEnable=%d, HeadTargetTemperature=%d.",
             head.m_NetParam.RemoteAddress.c_str(), block.bHeaterEnable, block.HeadTargetTemperature);
    BoardReply reply;
    // A failed send, a reply to another command or a raised configuration-file flag leaves
    // m_nBoardState as it was. The caller gets no result from this step.
    if (udp.OnUdpSend(BuildFirmwareConfigRequest(block), reply, kFirmwareConfigDelayMs, false) == 0 &&
        reply.CmdCode == BoardCmd_FirmwareConfig && reply.SelfCheckFlags[SelfCheck_HeadConfigFile] != 1)
        udp.m_nBoardState = BoardState_Idle;
}

void SendBlackLabelConfig(Cudp& udp, const BlackLabelConfig& config)
{
    BoardReply reply;
    udp.SendCommand(BuildBlackLabelConfigRequest(config), reply);
}

}  // namespace

// Bit i stands for bank i and is set when that bank is off: with banks on, off, on, off the mask
// is 0x0A. Banks past the fourth are ignored, and a bank the head does not have leaves its bit
// clear.
uint8_t BankDisabledMask(const PrintHeader& head)
{
    uint8_t mask = 0;
    const size_t n = std::min<size_t>(head.Banks.size(), 4);
    for (size_t i = 0; i < n; ++i)
        if (!head.Banks[i].IsEnable)
            mask |= static_cast<uint8_t>(1u << i);
    return mask;
}

FirmwareConfigBlock FillFirmwareConfigBlock(const CParamData& param, const PrintHeader& head)
{
    FirmwareConfigBlock block;
    block.Optocoupler1 = param.Optocoupler1;
    block.Optocoupler2 = param.Optocoupler2;
    block.bHeaterEnable = head.HeaterEnable ? 1 : 0;
    block.Optocoupler4 = param.Optocoupler4;
    block.bNeedOutputPageStartSignal = head.bNeedOutputPageStartSignal ? 1 : 0;
    block.EncoderResolution = param.EncoderResolution;
    const size_t nBanks = std::min<size_t>(head.Banks.size(), 4);
    // Voltages travel as tenths in one byte, so 24.5 is sent as 245 and 25.5 is the highest value
    // that fits.
    for (size_t i = 0; i < nBanks; ++i)
        block.BankVoltage[i] =
            static_cast<uint8_t>(TruncToInt32(static_cast<double>(head.Banks[i].DrivePowerVoltage) * 10.0));
    // The temperature is also sent in tenths, but in 16 bits: 40.5 becomes 405.
    const float fTenths = head.HeaterTemperature * 10.0f;
    block.HeadTargetTemperature = static_cast<uint16_t>(TruncToInt32(fTenths));
    block.Tkling = param.Tkling;
    block.PrintType = static_cast<uint8_t>(param.PrintType);
    // Distances go out as encoder pulses, converted with the same EncoderResolution that the block
    // itself carries, so the two must change together.
    block.XMMTotalTargetPulses = MmToEncoderPulses(head.XMMTotalTarget, param.EncoderResolution);
    block.PrintIntervalPulses = MmToEncoderPulses(param.PrintInterval, param.EncoderResolution);
    block.TriggerIntervalPulses = MmToEncoderPulses(param.TriggerInterval, param.EncoderResolution);
    block.BankDisabledMask = BankDisabledMask(head);
    return block;
}

BlackLabelConfig FillBlackLabelConfig(const CParamData& param, const PrintHeader& head)
{
    BlackLabelConfig config;
    config.bNeedUseBlackLabelCompensation = param.bNeedUseBlackLabelCompensation ? 1 : 0;
    config.BlackLabelCompensationMaxNum = param.BlackLabelCompensationMaxNum;
    config.BlackLabelCompensationDistance_um = param.BlackLabelCompensationDistance_um;
    config.DecelerateJobNum = head.DecelerateJobNum;
    config.FirstOutputSignalOutputMode = head.FirstOutputSignalOutputMode;
    return config;
}

// The result follows bank order, and a waveform's position in it becomes its index on the board.
// Two banks with the same WaveId list that waveform twice, and disabled banks count too. The
// pointers are borrowed from m_Waveforms and last only as long as its entries.
std::vector<Waveform*> SelectWaveforms(CParamData& param, const PrintHeader& head)
{
    std::vector<Waveform*> selection;
    for (const PrintNozzleBank& bank : head.Banks)
        for (const auto& pWaveform : param.m_Waveforms)
            if (pWaveform && pWaveform->WaveId == static_cast<int32_t>(bank.WaveId))
                selection.push_back(pWaveform.get());
    return selection;
}

// Fills the pulse slots of the block and also writes the board index back into the pulses held by
// param, which is why param is not const. False means that no bank matched a waveform; the block
// is then unchanged.
bool PackWaveformPulses(FirmwareConfigBlock& block, CParamData& param, const PrintHeader& head)
{
    const std::vector<Waveform*> selection = SelectWaveforms(param, head);
    if (selection.empty())
        return false;
    size_t nSelected = 0;
    for (size_t j = 0; j < selection.size(); ++j) {
        const uint8_t nIndex = static_cast<uint8_t>(j);
        for (Pulse& pulse : selection[j]->Pulses) {
            pulse.nBoardWaveformIndex = nIndex;
            // Pulses beyond the last slot are still numbered and counted, only not copied. Two
            // waveforms of 20 pulses give nSelected 40: the first fills slots 0 to 19, the second
            // gets 12 slots, and nPulseCount is 32.
            if (nSelected < kMaxPulseRecords) {
                PulseRecord& record = block.Pulses[nSelected];
                record.VoltageFormat = pulse.VoltageFormat;
                record.FallTime = pulse.FallTime;
                record.LowVoltageScaling = pulse.LowVoltageScaling;
                record.LowVoltagePulseWidth = pulse.LowVoltagePulseWidth;
                record.RiseTime = pulse.RiseTime;
                record.HighVoltageScaling = pulse.HighVoltageScaling;
                record.PulseWaitInterval = pulse.PulseWaitInterval;
                std::copy(std::begin(pulse.MN0enabled), std::end(pulse.MN0enabled), record.MN0enabled);
                record.nBoardWaveformIndex = nIndex;
            }
            ++nSelected;
        }
    }
    // The block has 32 slots; more pulses would be cut by the board anyway, so say so here.
    if (nSelected > kMaxPulseRecords)
        PrintLog("OnFirmwareConfig(HeadBoard %s), %d pulses selected, only the first %d are sent.",
                 head.m_NetParam.RemoteAddress.c_str(), static_cast<int>(nSelected),
                 static_cast<int>(kMaxPulseRecords));
    block.nPulseCount = static_cast<uint8_t>(std::min(nSelected, kMaxPulseRecords));
    return true;
}

int SendBaseCalibration(const CParamData& param, const PrintHeader* pHead)
{
    if (pHead == nullptr || !pHead->pUdp)
        return -1;
    return SendBaseCalibration(param, *pHead, *pHead->pUdp);
}

int SendBaseCalibration(const CParamData& param, const PrintHeader& head, Cudp& udp)
{
    RealTimeCalibration calibration;
    calibration.ElecEyeDistancePulses = MmToEncoderPulses(head.XMMTotalTarget, param.EncoderResolution);
    calibration.InternalEncoderFrequencyHz = param.InternalEncoderFrequencyHz;
    calibration.Optocoupler1 = param.Optocoupler1;
    BoardReply reply;
    const int nResult = udp.SendCommand(BuildRealTimeCalibrationRequest(calibration), reply);
    if (nResult == 0)
        PrintLog("%s", kCalibrationSentGbk);
    return nResult;
}

int OnFirmwareConfig(CParamData& param, int nBoardIndex)
{
    PrintHeader* pHead = HeadAt(param, nBoardIndex);
    if (pHead == nullptr)
        return 2;
    try {
        pHead->pUdp = MakeCudp();
    } catch (const std::bad_alloc&) {
        return 2;
    }
    Cudp& udp = *pHead->pUdp;
    const NetParam& net = pHead->m_NetParam;
    // A port that does not fit 16 bits would bind or reach another port than the one configured.
    if (!IsUdpPort(net.LocalPort) || !IsUdpPort(net.RemotePort)) {
        PrintLog("%s: OnFirmwareConfig(), LocalPort %d or RemotePort %d is outside 0..65535, the link is not opened",
                 net.RemoteAddress.c_str(), net.LocalPort, net.RemotePort);
        return 2;
    }
    if (!udp.Open(net.LocalAddress, static_cast<uint16_t>(net.LocalPort), net.RemoteAddress,
                  static_cast<uint16_t>(net.RemotePort), static_cast<uint32_t>(param.TimeOut)))
        return 2;
    if (udp.OnConnect() != 0)
        return 3;

    FirmwareConfigBlock block = FillFirmwareConfigBlock(param, *pHead);
    const BlackLabelConfig blackLabel = FillBlackLabelConfig(param, *pHead);
    PrintLog("BlackLabelCompensationDistance_um=%d", param.BlackLabelCompensationDistance_um);
    if (!PackWaveformPulses(block, param, *pHead))
        return 5;
    SendBlackLabelConfig(udp, blackLabel);
    SendFirmwareConfig(udp, block, *pHead);
    const int nResult = SendBaseCalibration(param, pHead);
    // Leaves the board stopped until a job's data mode (each board once: the
    // boards configured before it were stopped by their own configuration).
    udp.OnAbortPrint();
    return nResult;
}

int ReconfigureBoard(CParamData& param, int nBoardIndex)
{
    const PrintHeader* pHead = HeadAt(param, nBoardIndex);
    return ReconfigureBoardThrough(param, nBoardIndex, pHead != nullptr ? pHead->pUdp.get() : nullptr);
}

int ReconfigureBoardThrough(CParamData& param, int nBoardIndex, Cudp* pLink)
{
    PrintHeader* pHead = HeadAt(param, nBoardIndex);
    if (pHead == nullptr)
        return -1;
    FirmwareConfigBlock block = FillFirmwareConfigBlock(param, *pHead);
    const BlackLabelConfig blackLabel = FillBlackLabelConfig(param, *pHead);
    if (!PackWaveformPulses(block, param, *pHead)) {
        AddError(param, printport::ErrorType_WaveformRead, u"读取波形文件失败");
        return 5;
    }
    if (pLink == nullptr) {
        AddError(param, printport::ErrorType_UdpNotInitialised, u"UDP对象没有初始化");
        return 6;
    }
    SendFirmwareConfig(*pLink, block, *pHead);
    SendBlackLabelConfig(*pLink, blackLabel);
    return SendBaseCalibration(param, *pHead, *pLink);
}

ReconfigureBoardFn ReconfigureBoardOf(CParamData& param)
{
    // The function holds a reference to param, so it must not be called after param is destroyed.
    return [&param](int nBoardIndex) { return ReconfigureBoard(param, nBoardIndex); };
}

// Head types 1 and 4 use four rows, 2 and 3 use two; for other types, and for unused rows, the
// offset stays 0.
void DataModelRowOffsets(uint32_t nPrintHeadType, const PrintHeader& head, int32_t rowOffsetNm[4])
{
    auto bankOffset = [&head](size_t i) {
        return i < head.Banks.size() ? MmToNanometres(head.Banks[i].XLocalMMTarget) : 0;
    };
    for (int i = 0; i < 4; ++i)
        rowOffsetNm[i] = 0;
    size_t nRows = 0;
    if (nPrintHeadType == 1 || nPrintHeadType == 4)
        nRows = 4;
    else if (nPrintHeadType == 2 || nPrintHeadType == 3)
        nRows = 2;
    // An inverted head reads its banks backwards within the rows in use: with four rows, row 0
    // takes bank 3 and row 3 takes bank 0. A missing bank gives 0, so an inverted four-row head
    // with two banks has offsets only in rows 2 and 3.
    for (size_t r = 0; r < nRows; ++r)
        rowOffsetNm[r] = bankOffset(head.XInvertDirection ? nRows - 1 - r : r);
}
