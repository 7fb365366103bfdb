#pragma once
// Run-time print geometry: where a head prints is set on its board by the
// electric-eye distance, the print and trigger intervals and one X offset per
// nozzle row, all in BoardCmd_RealTimeCalibration. The adjustments send a
// complete set computed from the configuration and their arguments; the
// configuration itself is not changed.
#include <cstdint>

#include "printport/config/ParamData.h"
#include "printport/link/BoardProtocol.h"

// The values every adjustment shares: bank voltages, heater temperature,
// internal encoder frequency, intervals, print type and bank-disabled mask.
// Electric-eye distance, row offsets and option byte are left 0.
RealTimeCalibration FillPrintParameterValues(const CParamData& param, const PrintHeader& head);

// Row r (0-based, r < min(4, banks)) takes bank r, or bank K-1-r of K banks
// in reversed order; -1 for a row the head has no bank for.
int RowBank(const PrintHeader& head, int nRow, bool bReversed);

// Electric-eye distance XMMTotalTarget + ElcEyeDistAdjustValue and per row the
// bank's XLocalMMTarget plus LA..LD (rows reversed with XInvertDirection);
// option byte Optocoupler1. 0 without sending when the head has no link, else
// 0, -1 (no reply) or 11 (another reply code).
int AdjustPrintHeaderParamValue(const CParamData& param, const PrintHeader& head, float ElcEyeDistAdjustValue,
                                float LAAdjustValue, float LBAdjustValue, float LCAdjustValue, float LDAdjustValue);

// One scanning pass: the pass's electric-eye distance, the banks' own offsets,
// rows reversed when bReverseRows, and the given option byte. Results as above.
int AdjustPrintHeadParamsForScanning(const CParamData& param, const PrintHeader& head, uint8_t nOption,
                                     bool bReverseRows, float fElcEyeDistance);
