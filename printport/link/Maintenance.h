#pragma once
// Spitting: the heads fire a number of drops at a frequency to keep the
// nozzles wet, on all heads, one head or the heads of one colour plane.
#include <cstdint>

#include "printport/config/ParamData.h"

// The drops of a spit: the frequency in single precision times the duration,
// truncated toward zero; the low 32 bits.
int32_t SpitDropCount(int32_t nFrequencyHz, float fDurationSeconds);

// 1 for a missing head or link, else the result of Cudp::OnSpit (0, -1 or 11).
int SpitOneHead(const PrintHeader* pHead, int32_t nFrequencyHz, int32_t nDropCount);

// Every head with a link in board order whose ColorPane is nColorPane (-1:
// every head); the first failure ends it and is returned, else 0.
int SpitByColourPlane(const CParamData& param, int32_t nFrequencyHz, int32_t nDropCount, int32_t nColorPane);

// BoardCmd_StopSpit to every head with a link in board order; the first
// failure (-1, or 11 for another reply code) ends it and is returned, else 0.
int StopSpit(const CParamData& param);
