/*
 * Builds a full calibration set for one head and sends it to the board as a single request. Both
 * adjustments take the same path: lock the configuration's m_csModel, fill the shared values, add
 * electric-eye distance, row offsets and option byte, unlock, then send. They differ in where the
 * distance and the row order come from. RowBank decides which bank's offset a nozzle row gets.
 */
#include "printport/pipeline/PrintGeometry.h"

#include <algorithm>
#include <mutex>

#include "printport/diag/RunLog.h"
#include "printport/link/BoardConfig.h"
#include "printport/link/Cudp.h"

namespace {

// The reply's content is dropped; the caller learns only the code SendCommand returns, and a head
// without a link yields 0 as a success does.
int SendPrintParameters(const PrintHeader& head, const RealTimeCalibration& values)
{
    if (!head.pUdp)
        return 0;
    BoardReply reply;
    return head.pUdp->SendCommand(BuildRealTimeCalibrationRequest(values), reply);
}

}  // namespace

RealTimeCalibration FillPrintParameterValues(const CParamData& param, const PrintHeader& head)
{
    RealTimeCalibration values;
    // The set has room for four banks: further banks are left out, and with fewer the remaining
    // voltages keep their initial value.
    const size_t nBanks = std::min<size_t>(head.Banks.size(), 4);
    for (size_t i = 0; i < nBanks; ++i) {
        // Voltages travel as tenths in one byte, so 24.5 becomes 245 and 25.5 is the largest value
        // that fits.
        const float fTenths = head.Banks[i].DrivePowerVoltage * 10.0f;
        values.BankVoltage[i] = static_cast<uint8_t>(TruncToInt32(double{fTenths}));
    }
    values.HeadTemperature = static_cast<uint16_t>(TruncToInt32(double{head.HeaterTemperature}));
    values.InternalEncoderFrequencyHz = param.InternalEncoderFrequencyHz;
    values.PrintIntervalPulses = MmToEncoderPulses(param.PrintInterval, param.EncoderResolution);
    values.TriggerIntervalPulses = MmToEncoderPulses(param.TriggerInterval, param.EncoderResolution);
    values.PrintType = static_cast<uint8_t>(param.PrintType);
    values.BankDisabledMask = BankDisabledMask(head);
    return values;
}

int RowBank(const PrintHeader& head, int nRow, bool bReversed)
{
    const int nBanks = static_cast<int>(head.Banks.size());
    if (nRow < 0 || nRow >= std::min(4, nBanks))
        return -1;
    // Reversed order counts from the last bank present: row 0 takes bank 3 of four, but bank 1 of
    // two.
    return bReversed ? nBanks - 1 - nRow : nRow;
}

int AdjustPrintHeaderParamValue(const CParamData& param, const PrintHeader& head, float ElcEyeDistAdjustValue,
                                float LAAdjustValue, float LBAdjustValue, float LCAdjustValue, float LDAdjustValue)
{
    // A change assigns these under the model lock; the board gets one consistent set.
    platform::UniqueLock model(param.m_csModel);
    RealTimeCalibration values = FillPrintParameterValues(param, head);
    // Copied under the lock because the log line after the unlock still needs it.
    const float fTotalTarget = head.XMMTotalTarget;
    const float fDistance = fTotalTarget + ElcEyeDistAdjustValue;
    values.ElecEyeDistancePulses = MmToEncoderPulses(fDistance, param.EncoderResolution);
    const float adjust[4] = {LAAdjustValue, LBAdjustValue, LCAdjustValue, LDAdjustValue};
    for (int r = 0; r < 4; ++r) {
        const int nBank = RowBank(head, r, head.XInvertDirection);
        if (nBank < 0)
            continue;
        // The adjustment belongs to the row and the target to the bank: with four banks reversed,
        // LAAdjustValue is added to bank 3's target.
        const float fOffset = adjust[r] + head.Banks[static_cast<size_t>(nBank)].XLocalMMTarget;
        values.RowOffsetNm[r] = MmToNanometres(fOffset);
    }
    values.Optocoupler1 = param.Optocoupler1;
    // The set is complete by now, so neither the log nor the exchange with the board holds the
    // model lock.
    model.unlock();
    printport::PrintLog("AdjustPrintHeaderParamValue(), fXMMTotalTarget=%f, fXMMDelay=%f, uiDelay=%d",
                        double{fTotalTarget}, 0.0, values.ElecEyeDistancePulses);
    return SendPrintParameters(head, values);
}

int AdjustPrintHeadParamsForScanning(const CParamData& param, const PrintHeader& head, uint8_t nOption,
                                     bool bReverseRows, float fElcEyeDistance)
{
    platform::UniqueLock model(param.m_csModel);
    RealTimeCalibration values = FillPrintParameterValues(param, head);
    // The pass's distance is used as given; XMMTotalTarget is not added here.
    values.ElecEyeDistancePulses = MmToEncoderPulses(fElcEyeDistance, param.EncoderResolution);
    for (int r = 0; r < 4; ++r) {
        // The caller's direction decides the row order, not the head's XInvertDirection.
        const int nBank = RowBank(head, r, bReverseRows);
        if (nBank >= 0)
            values.RowOffsetNm[r] = MmToNanometres(head.Banks[static_cast<size_t>(nBank)].XLocalMMTarget);
    }
    values.Optocoupler1 = nOption;
    model.unlock();
    return SendPrintParameters(head, values);
}
