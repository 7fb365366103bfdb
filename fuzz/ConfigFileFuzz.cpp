// The configuration file reader, on a file of the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzFolder.h"
#include "platform/fs.h"
#include "printport/config/ConfigFile.h"
#include "printport/config/ParamData.h"

// Passes each input through a real file, because the reader takes a path, and fills a fresh model
// every time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string strPath = fuzz::Folder() + "/PrintParam_G5.xml";
    // After a failed write the file may not hold this input, so it is skipped.
    if (!platform::fs::writeFile(strPath, std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    CParamData param;
    ReadConfigFile(param, strPath);
    return 0;
}
