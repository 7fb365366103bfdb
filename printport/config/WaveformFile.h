#pragma once
// Waveform data files: scrambled UTF-8 XML holding the pulses and waves of a drive waveform.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "printport/config/ParamData.h"

namespace tinyxml2 {
class XMLElement;
}

// First byte of the key stream the waveform files of this installation are scrambled with:
// byte i of a file is the plain byte XOR ((kWaveformKeyStart + i) mod 256).
// waveform_tool writes files with the same constant.
constexpr uint8_t kWaveformKeyStart = 0xA5;

// XORs data with the key stream; the same call scrambles and unscrambles.
std::string ScrambleWaveformBytes(std::string_view data);
// The plain text of a file's bytes: unscrambled, up to the first zero byte.
std::string UnscrambleWaveformText(std::string_view fileBytes);

// Bits per pixel for the highest wave number that named a known pulse:
// 1 for 1-2, 2 for 3-4, 3 for 5-8, 0 otherwise.
int32_t GrayBitsForWaveCount(int nHighestWave);

// Fills waveform.Pulses and GrayBits from plain UTF-8 XML text. Pulses no wave uses are
// dropped (their names go to pDroppedPulses when given). True when GrayBits is at least 1.
bool ParseWaveformText(std::string_view utf8Text, Waveform& waveform,
                       std::vector<platform::text::WideString>* pDroppedPulses = nullptr);
// Reads, unscrambles and parses the file named by waveform.WaveformFile (GBK, as all narrow
// text of the model). A relative path is looked for in the current folder first, then (when
// strConfigFolder is given) in the configuration file's folder; the next place is tried only
// where the file is missing. The UTF-8 paths tried go to pTried when given. A path that is not
// GBK text is no file (nothing is tried).
bool ParseWaveformDataFile(Waveform& waveform, const std::string& strConfigFolder = std::string(),
                           std::vector<std::string>* pTried = nullptr);

// True when the folder before the last "/" of the path lists the name after it (exact case),
// in the places ParseWaveformDataFile looks in, in its order. A path without "/" is not present.
bool IsWaveformFilePresent(const std::string& strPath, const std::string& strConfigFolder = std::string(),
                           std::vector<std::string>* pTried = nullptr);

// False when the narrow path does not convert as GBK text.
bool IsGbkPath(const std::string& strGbkPath);
// The bytes as two-digit hex numbers apart by spaces, for log lines.
std::string HexBytes(std::string_view bytes);

// Loads one "Waveform" element of the configuration file: checks that its file is
// present (in the current folder, then in strConfigFolder) and parses it. nullptr when the
// entry is to be dropped; the paths tried go to pTried when given.
std::unique_ptr<Waveform> LoadWaveformEntry(const tinyxml2::XMLElement& entry,
                                            const std::string& strConfigFolder = std::string(),
                                            std::vector<std::string>* pTried = nullptr);

// Sends the board configuration of the head at nBoardIndex again (CParamData::ReconfigureBoard,
// supplied by the layer that owns the links); returns its result.
using ReconfigureBoardFn = std::function<int(int nBoardIndex)>;

struct AddWaveformResult {
    Waveform* pWaveform = nullptr;  // owned by the waveform list; nullptr when the file did not load
    bool bNew = false;
};

// Returns the waveform already loaded from exactly tmpl.WaveformFile (bNew false), or loads
// the file into a new record (WaveformFile with "/" separators, ColorPane and WaveName of the
// template, next free WaveId), appends it and, with bSave, writes the configuration file.
AddWaveformResult AddWaveformFile(CParamData& param, const Waveform& tmpl, bool bSave);

// Points the banks of colour plane nColorPane at the waveform and reconfigures every head that
// changed. Returns the result of the last configuration sent, 0 when none was sent.
int ApplyWaveformToColorPane(CParamData& param, int nColorPane, const Waveform& waveform,
                             const ReconfigureBoardFn& reconfigureBoard);

// Sets WaveId nWaveId in every bank whose ColorPane is nColorPane, writes the configuration
// file and reconfigures each head concerned. -1 when the last configuration sent failed, else 0.
int SetBankWaveformByColorPane(CParamData& param, int nWaveId, int nColorPane,
                               const ReconfigureBoardFn& reconfigureBoard);

// TP_SetPrintHeadWaveForm with a controller state (without one the export returns 0):
// -1 for an index outside the head list or a file that does not load, otherwise the result
// of reconfiguring that head after all its banks were set to the file's waveform.
int SetPrintHeadWaveForm(CParamData& param, int nIndex, const char* pPath,
                         const ReconfigureBoardFn& reconfigureBoard);
