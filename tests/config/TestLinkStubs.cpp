// Weak stand-ins for the symbols the configuration layer needs from its
// neighbours, so these tests link on their own; the real definitions win
// whenever they are part of the link.
#include <tinyxml2.h>

#include "printport/config/WaveformFile.h"

__attribute__((weak)) std::unique_ptr<Waveform> LoadWaveformEntry(const tinyxml2::XMLElement&) { return nullptr; }

__attribute__((weak)) void CudpDeleter::operator()(Cudp*) const {}
