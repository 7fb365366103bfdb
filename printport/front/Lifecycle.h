#pragma once
// The lifecycle behind InitDevice / UninitDevice and the head-family queries.
#include <cstdint>
#include <string>

namespace printport {

struct HeadFamily {
    uint32_t nPrintHeadType;
    const char* pName;
    uint32_t nNozzleNumber;
    int32_t nYDpi;
    float fHeightMM;     // as configured
    int32_t nHeightUM;   // fHeightMM * 1000, truncated
};

// nullptr for a head type outside 1..4.
const HeadFamily* FindHeadFamily(uint32_t nPrintHeadType);

// The folder of the library's own file ("" when unknown); logs the module
// path and the folder whatever the log gate says.
std::string ModuleFolder();

// InitDevice and InitDev_WithOutDlg; pExportName goes into the first log line.
int OnInitDevice(const char* pExportName, int PrintHeadType);
void OnUninitDevice();
int OnGetPrintHeadPhysicalInfo(int* pYDpi, int* pPrintHeadHeight, int* pNozzleNumber);
int OnGetPrintHeadCount();
int OnGetDeviceStatus();

}  // namespace printport
