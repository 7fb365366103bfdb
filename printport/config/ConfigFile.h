#pragma once
// PrintParam_G5.xml: reading it into the model, writing the model back in full,
// and re-reading it into a running controller state.
#include <functional>
#include <string>

#include "printport/config/ParamData.h"

// The file name beside the library.
inline constexpr const char* kConfigFileName = "PrintParam_G5.xml";

// Reads the file at strPath into a fresh controller state. Sets ConfigFilePath,
// the device status (11, then 5 when the file is unusable or names no head) and
// the log switches. 0 on success, 1 on failure.
int ReadConfigFile(CParamData& param, const std::string& strPath);

// Writes the whole model to ConfigFilePath, replacing the file atomically.
// false (old file untouched) when the text is not well-formed or cannot be written.
bool WriteConfigFile(const CParamData& param);

// Re-reads head and bank values from the file at strLibraryConfigPath into the
// existing records (matched by position), then reconfigures every board through
// reconfigureBoard(board index). 1 when the file cannot be used, otherwise the
// first non-zero result of reconfigureBoard, or 0.
int RereadConfigFile(CParamData& param, const std::string& strLibraryConfigPath,
                     const std::function<int(int nBoardIndex)>& reconfigureBoard);

// The image-log switch, a copy of bLogImage taken at every read of the file.
void SetImageLogSwitch(bool bOn);
bool IsImageLogOn();
