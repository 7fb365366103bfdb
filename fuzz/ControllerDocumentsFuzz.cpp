// The controller object's documents (initialisation, waveform application,
// spit) on a state with two heads that have no board link.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/FuzzFolder.h"
#include "printport/config/ParamData.h"
#include "printport/front/ControllerDocuments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CParamData param;
    param.ConfigFilePath = fuzz::Folder() + "/PrintParam_G5.xml";
    for (const char* name : {"K1", "C1"}) {
        param.m_PrintHeaders.push_back(std::make_unique<PrintHeader>());
        param.m_PrintHeaders.back()->Name = name;
        param.m_PrintHeaders.back()->Banks.resize(2);
    }
    printport::ReadInitDocument(text.c_str());
    printport::ApplyWaveformDocument(param, text.c_str());
    printport::SpitDocument(param, text.c_str());
    return 0;
}
