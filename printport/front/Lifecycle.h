#pragma once
// The lifecycle behind InitDevice / UninitDevice and the head-family queries.
#include <cstdint>
#include <functional>
#include <string>

class CControllerState;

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

// The configuration file beside the library, found without logging.
std::string LibraryConfigPath();

// InitDevice and InitDev_WithOutDlg; pExportName goes into the first log line.
int OnInitDevice(const char* pExportName, int PrintHeadType);
// The part of InitDevice that builds the controller state: releases an earlier
// state, creates the new one, reads the configuration file at configPath()
// (asked for once the state exists), configures the boards, starts the status
// query thread and the monitor thread. InitDevice's result.
int InitControllerState(int PrintHeadType, const std::function<std::string()>& configPath);
void OnUninitDevice();
// Called by UninitDevice before the state is released, so that the
// configuration editor lets go of it (set by the editor when it first opens).
void SetEditorReleaseHook(void (*pfnHook)());
// What InitDevice tells the configuration editor while it builds the state,
// so that an editor opened meanwhile fills as boards answer: first that an
// earlier state goes (pState nullptr: the editor lets go of what it opened to
// that unit's boards), after each board was configured (its index and result)
// and once the state is published (nBoard -1, InitDevice's result). Called on
// InitDevice's thread with no lock of the state held; the hook returns at
// once and never calls back into the lifecycle. Set by the editor when it
// first opens.
void SetEditorInitHook(void (*pfnHook)(const CControllerState* pState, int nBoard, int nResult));
int OnGetPrintHeadPhysicalInfo(int* pYDpi, int* pPrintHeadHeight, int* pNozzleNumber);
int OnGetPrintHeadCount();
int OnGetDeviceStatus();

}  // namespace printport
