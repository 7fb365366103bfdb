#include "port_console/PrintPort.h"

#include <type_traits>

#include "platform/msgbox.h"

namespace port_console {

namespace {

constexpr const char* kLibraryName = "OrvanePrintPortDLL.dll";

int doNothingWithBoardErrorCodes(unsigned int*, int) { return 0; }

// Resolves every name of the table, in table order; false when a required one is missing.
bool bindAll(const platform::DynamicLibrary& library, EntryPoints& e) {
    bool complete = true;
    auto bind = [&](const char* name, auto& slot, bool required) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.symbol(name));
        if (required && slot == nullptr) complete = false;
    };
#define PORT_CONSOLE_BIND(name, required) bind(#name, e.name, required)
    PORT_CONSOLE_BIND(InitDevice, true);
    PORT_CONSOLE_BIND(TP_OpenCfgEditor, true);
    PORT_CONSOLE_BIND(StartJob, true);
    PORT_CONSOLE_BIND(WritePrtData, true);
    PORT_CONSOLE_BIND(WritePrtData_Gen5I, true);
    PORT_CONSOLE_BIND(WritePrtData_PerImage, true);
    PORT_CONSOLE_BIND(WritePrtData_PerImage_Gen5I, true);
    PORT_CONSOLE_BIND(EndJob, true);
    PORT_CONSOLE_BIND(PausePrint, true);
    PORT_CONSOLE_BIND(ResumesPrint, true);
    PORT_CONSOLE_BIND(AbortPrint, true);
    PORT_CONSOLE_BIND(GetPrintHeadCount, true);
    PORT_CONSOLE_BIND(GetElecEyeRectimes, true);
    PORT_CONSOLE_BIND(GetEncoderCountValue, true);
    PORT_CONSOLE_BIND(SinglePrintHeadSpit, true);
    PORT_CONSOLE_BIND(TP_SetPrintHeadWaveForm, true);
    PORT_CONSOLE_BIND(GetPrintedNumWhenLastTimePowerDown, true);
    PORT_CONSOLE_BIND(GetE_Eye_Trigger_TimesForPausingOrNoPrint, true);
    PORT_CONSOLE_BIND(GetBoardSN, true);
    PORT_CONSOLE_BIND(GetPrintHeadSN, true);
    PORT_CONSOLE_BIND(GetFirmwareVersion, true);
    PORT_CONSOLE_BIND(SetCallBackFunc_GetBoardErrorCode, false);
    PORT_CONSOLE_BIND(AdjustPrintHeadParamsForScanning, true);
    PORT_CONSOLE_BIND(SetPdEnableSignal, false);
    PORT_CONSOLE_BIND(SetPrintHeadParamValue, false);
#undef PORT_CONSOLE_BIND
    return complete;
}

}  // namespace

int PrintPort::init() {
    m_entries = {};
    auto library = platform::DynamicLibrary::open(kLibraryName);
    if (!library) {
        platform::messageBox(u"port_console", u"加载 OrvanePrintPortDLL.dll 失败");
        return -1;
    }
    // The library runs threads of its own until the process ends; unloading it
    // under them would pull their code away, so it is never unloaded. A second
    // init loads it again, which only raises the loader's reference count.
    const platform::DynamicLibrary& loaded = *library.release();

    const bool complete = bindAll(loaded, m_entries);
    const int result = complete ? m_entries.InitDevice(nullptr, nullptr, 3) : -1;
    if (m_entries.SetCallBackFunc_GetBoardErrorCode != nullptr)
        m_entries.SetCallBackFunc_GetBoardErrorCode(&doNothingWithBoardErrorCodes);
    return result;
}

}  // namespace port_console
