#pragma once
// The status and counter queries behind the exports of the same names. They
// read the links' cached status only and never talk to a board. The exports
// add the guard for a missing controller state.
//
// Array queries: 10 when nCount is below the number of boards (nothing
// written), else 0; element i comes from board i, and a board without a link
// leaves its element unchanged.
#include <cstdint>

#include "printport/config/ParamData.h"

namespace printport {

int TP_GetPrintHeadTemp(const CParamData& param, float* pTemperatures, int nCount);
int TP_GetChipTemprature(const CParamData& param, float* pTemperatures, int nCount);
int GetElecEyeRectimes(const CParamData& param, int* pValues, unsigned int nCount);
int GetEncoderCountValue(const CParamData& param, int* pValues, unsigned int nCount);
int GetE_Eye_Trigger_TimesForPausingOrNoPrint(const CParamData& param, int* pValues, unsigned int nCount);
int GetBoardSN(const CParamData& param, unsigned char (*pBoardSN)[32], unsigned int nCount);
int GetPrintHeadSN(const CParamData& param, unsigned char (*pPrintHeadSN)[12], unsigned int nCount);
int GetFirmwareVersion(const CParamData& param, unsigned short* pVersions, unsigned int nCount);
// The board's own code, or 9001 after more than 30 failed socket operations in a row.
int GetBoardErrorCode(const CParamData& param, unsigned int* pCodes, unsigned int nCount);
int GetPrintedNumWhenLastTimePowerDown(const CParamData& param, unsigned char* pPowerDownDetected,
                                       int* pPrintedNum, unsigned int nCount);

// nHeadIndex -1: the lowest speed over the boards with a link (0 when none).
float GetRunSpd(const CParamData& param, int nHeadIndex);
// The fewest pages printed by a board with a link in this job (a negative
// count as 0); 0 when no board has a link.
int FewestPrintedPages(const CParamData& param);
// -1 for an index outside the head list.
int GetModuleGrayBits(const CParamData& param, int nHeadIndex);
unsigned int GetSystemErrorStatus(const CParamData& param);

}  // namespace printport
