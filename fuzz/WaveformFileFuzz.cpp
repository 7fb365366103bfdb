// The waveform data file reader on a file's (scrambled) bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "printport/config/WaveformFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Waveform waveform;
    ParseWaveformText(UnscrambleWaveformText(std::string_view(reinterpret_cast<const char*>(data), size)), waveform);
    return 0;
}
