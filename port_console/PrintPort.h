#pragma once
// The print-port library's entry points, bound by export name at run time.
// The exported header supplies only the function types; nothing is linked.
#include <memory>

#include "platform/dynlib.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace port_console {

struct EntryPoints {
    decltype(&::InitDevice) InitDevice = nullptr;
    decltype(&::TP_OpenCfgEditor) TP_OpenCfgEditor = nullptr;
    decltype(&::StartJob) StartJob = nullptr;
    decltype(&::WritePrtData) WritePrtData = nullptr;
    decltype(&::WritePrtData_Gen5I) WritePrtData_Gen5I = nullptr;
    decltype(&::WritePrtData_PerImage) WritePrtData_PerImage = nullptr;
    decltype(&::WritePrtData_PerImage_Gen5I) WritePrtData_PerImage_Gen5I = nullptr;
    decltype(&::EndJob) EndJob = nullptr;
    decltype(&::PausePrint) PausePrint = nullptr;
    decltype(&::ResumesPrint) ResumesPrint = nullptr;
    decltype(&::AbortPrint) AbortPrint = nullptr;
    decltype(&::GetPrintHeadCount) GetPrintHeadCount = nullptr;
    decltype(&::GetElecEyeRectimes) GetElecEyeRectimes = nullptr;
    decltype(&::GetEncoderCountValue) GetEncoderCountValue = nullptr;
    decltype(&::SinglePrintHeadSpit) SinglePrintHeadSpit = nullptr;
    decltype(&::TP_SetPrintHeadWaveForm) TP_SetPrintHeadWaveForm = nullptr;
    decltype(&::GetPrintedNumWhenLastTimePowerDown) GetPrintedNumWhenLastTimePowerDown = nullptr;
    decltype(&::GetE_Eye_Trigger_TimesForPausingOrNoPrint) GetE_Eye_Trigger_TimesForPausingOrNoPrint = nullptr;
    decltype(&::GetBoardSN) GetBoardSN = nullptr;
    decltype(&::GetPrintHeadSN) GetPrintHeadSN = nullptr;
    decltype(&::GetFirmwareVersion) GetFirmwareVersion = nullptr;
    decltype(&::SetCallBackFunc_GetBoardErrorCode) SetCallBackFunc_GetBoardErrorCode = nullptr;
    decltype(&::AdjustPrintHeadParamsForScanning) AdjustPrintHeadParamsForScanning = nullptr;
    decltype(&::SetPdEnableSignal) SetPdEnableSignal = nullptr;
    decltype(&::SetPrintHeadParamValue) SetPrintHeadParamValue = nullptr;
};

class PrintPort {
public:
    PrintPort() = default;
    PrintPort(const PrintPort&) = delete;
    PrintPort& operator=(const PrintPort&) = delete;

    // Loads the library (again), binds every name and initialises the unit:
    // InitDevice's result, or -1 when the library or a required name is missing.
    int init();

    const EntryPoints& entries() const { return m_entries; }

private:
    EntryPoints m_entries;
};

}  // namespace port_console
