#pragma once
// The three documents only the controller object accepts: initialisation
// (which configuration file to load), waveform application and spitting.
// Narrow ANSI (GBK) text; the root element may have any name.
#include <cstdint>
#include <string>

#include "printport/config/ParamData.h"

namespace printport {

// What the initialisation document names. An absent ConfigFile element or
// DeviceConfigPath attribute (or a text that is not a document) gives an
// empty path; PrintHeadType is 0 unless the attribute reads 1..4.
struct InitDocument {
    std::string strConfigPath;
    uint32_t nPrintHeadType = 0;
};
InitDocument ReadInitDocument(const char* pDocument);

// <Any><WaveApply ApplyMode="1"><WaveForm Color=".." FilePath=".."/>...</WaveApply></Any>:
// 0 every WaveForm applied (or none asked for, or no WaveApply element), 1
// ApplyMode missing or empty, 2 a waveform file did not load, else the
// failing board configuration's result. Whenever ApplyMode is present the
// configuration file is written, also after a failure.
int ApplyWaveformDocument(CParamData& param, const char* pDocument);

// <Any><SpitParam SplitHz=".." SpitTime=".." SpitType=".." Color=".."><PrintHead Name=".."/>...</SpitParam></Any>:
// 0, or the first failing spit command's result (1 for a head without a link).
int SpitDocument(CParamData& param, const char* pDocument);

}  // namespace printport
