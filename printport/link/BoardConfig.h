#pragma once
// Downloading a head board's settings: the first configuration at
// initialisation and the shorter reconfiguration after a change.
#include <memory>
#include <vector>

#include "printport/config/ParamData.h"
#include "printport/config/WaveformFile.h"
#include "printport/link/BoardProtocol.h"

class Cudp;

// Bit i set when the head has bank i (of the first four) and it is disabled.
uint8_t BankDisabledMask(const PrintHeader& head);

// The settings of BoardCmd_FirmwareConfig, without the pulses.
FirmwareConfigBlock FillFirmwareConfigBlock(const CParamData& param, const PrintHeader& head);
BlackLabelConfig FillBlackLabelConfig(const CParamData& param, const PrintHeader& head);

// The waveforms whose pulses go to the head: per bank, every waveform of the
// list whose WaveId is the bank's. A waveform may appear more than once.
std::vector<Waveform*> SelectWaveforms(CParamData& param, const PrintHeader& head);

// Writes the pulse records of the head's waveforms into the block and sets
// each pulse's board waveform index. false (block unchanged) when no waveform
// is selected. More than 32 pulses: the first 32 are sent, and that is logged.
bool PackWaveformPulses(FirmwareConfigBlock& block, CParamData& param, const PrintHeader& head);

// BoardCmd_RealTimeCalibration in its configuration form: 0, -1 or 11.
int SendBaseCalibration(const CParamData& param, const PrintHeader* pHead);
// The same through a given link (the head's own or another one to its board).
int SendBaseCalibration(const CParamData& param, const PrintHeader& head, Cudp& udp);

// Creates and opens the link of the head at nBoardIndex and downloads its
// settings: 0, 2 (no link / socket), 3 (no connect reply), 5 (no waveform),
// -1 or 11 (calibration).
int OnFirmwareConfig(CParamData& param, int nBoardIndex);

// Downloads the settings of the head at nBoardIndex again: 0, 5, 6 (no link),
// -1 or 11. -1 also for an index outside the head list.
int ReconfigureBoard(CParamData& param, int nBoardIndex);
// ReconfigureBoard on param, for the configuration operations that take it as a callback.
ReconfigureBoardFn ReconfigureBoardOf(CParamData& param);
// ReconfigureBoard through pLink instead of the head's own link (the editor's
// link to a board InitDevice never reached); nullptr gives 6.
int ReconfigureBoardThrough(CParamData& param, int nBoardIndex, Cudp* pLink);

// Row offsets (nm) of BoardCmd_DataModel for the head family.
void DataModelRowOffsets(uint32_t nPrintHeadType, const PrintHeader& head, int32_t rowOffsetNm[4]);
