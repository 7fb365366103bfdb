#pragma once
// The time-stamped list of library-side errors that the configuration editor shows.
#include <cstdint>
#include <vector>

#include "platform/lock.h"
#include "platform/text.h"

namespace printport {

// Error types of AddErrorInfor (a number space of their own, apart from board error codes).
enum ErrorInforType : int32_t {
    ErrorType_ConfigReload = 1,
    ErrorType_SocketInit = 2,
    ErrorType_BoardDisconnected = 3,
    ErrorType_WaveformRead = 5,
    ErrorType_UdpNotInitialised = 6,
    ErrorType_TifRead = 7,
    ErrorType_StartPrint = 10,
    ErrorType_DataMode = 11,
    ErrorType_QueryThread = 12,
    ErrorType_TiffLibLoad = 1001,
    ErrorType_TiffLibEntry = 1002,
    ErrorType_TiffLibHandle = 1003,
    ErrorType_TiffInit = 1004,
};

struct ErrorInfor {
    int32_t nType = 0;
    platform::text::WideString strMessage;
    platform::text::WideString strTime;  // "%02d:%02d:%02d"
};

class CErrorInforList {
public:
    void AddErrorInfor(int32_t nType, const platform::text::WideString& strMessage);
    // Convenience for the GBK narrow texts the library keeps its messages in.
    void AddErrorInforAnsi(int32_t nType, const char* pGbkMessage);
    // Empties the list and adds one entry (used by the configuration reader).
    void ResetWithOneEntry(int32_t nType, const platform::text::WideString& strMessage);
    std::vector<ErrorInfor> CopyEntries() const;
    bool IsChanged() const;

private:
    mutable platform::RecursiveLock m_Lock;
    std::vector<ErrorInfor> m_Entries;
    bool m_bChanged = false;
};

}  // namespace printport
