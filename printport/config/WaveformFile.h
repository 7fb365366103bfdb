#pragma once
// Waveform data files: scrambled UTF-8 XML holding the pulses and waves of a drive waveform.
#include <memory>

#include "printport/config/ParamData.h"

namespace tinyxml2 {
class XMLElement;
}

// Loads one "Waveform" element of the configuration file: checks that its file is
// present and parses it. nullptr when the entry is to be dropped.
std::unique_ptr<Waveform> LoadWaveformEntry(const tinyxml2::XMLElement& entry);
