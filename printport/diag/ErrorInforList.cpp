/*
 * Keeps typed messages with the time they were added, behind one lock. GBK texts are widened first
 * and then take the same path as wide ones, so the stamp is made in one place.
 */
#include "printport/diag/ErrorInforList.h"

#include <cstdio>
#include <mutex>

#include "platform/clock.h"

namespace printport {

namespace {

// "hh:mm:ss" of the local time; -1 for a field whose conversion failed.
platform::text::WideString FormatNow()
{
    // The fields stay at -1 when the clock gives no local time, so the stamp then reads
    // "-1:-1:-1".
    int nHour = -1, nMinute = -1, nSecond = -1;
    platform::LocalTime t{};
    if (platform::tryLocalTime(t)) {
        nHour = static_cast<int>(t.hour);
        nMinute = static_cast<int>(t.minute);
        nSecond = static_cast<int>(t.second);
    }
    char szTime[40];
    const int n = std::snprintf(szTime, sizeof szTime, "%02d:%02d:%02d", nHour, nMinute, nSecond);
    return platform::text::WideString(szTime, szTime + (n > 0 ? n : 0));
}

}  // namespace

void CErrorInforList::AddErrorInfor(int32_t nType, const platform::text::WideString& strMessage)
{
    platform::LockGuard guard(m_Lock);
    m_Entries.push_back(ErrorInfor{nType, strMessage, FormatNow()});
    m_bChanged = true;
}

void CErrorInforList::AddErrorInforAnsi(int32_t nType, const char* pGbkMessage)
{
    AddErrorInfor(nType, platform::text::gbkToWide(pGbkMessage != nullptr ? pGbkMessage : ""));
}

void CErrorInforList::ResetWithOneEntry(int32_t nType, const platform::text::WideString& strMessage)
{
    // Held across the clear and the add, so no reader sees the list empty. AddErrorInfor takes it
    // again, which needs a recursive lock.
    platform::LockGuard guard(m_Lock);
    m_Entries.clear();
    AddErrorInfor(nType, strMessage);
}

std::vector<ErrorInfor> CErrorInforList::CopyEntries() const
{
    platform::LockGuard guard(m_Lock);
    return m_Entries;
}

bool CErrorInforList::IsChanged() const
{
    platform::LockGuard guard(m_Lock);
    return m_bChanged;
}

}  // namespace printport
