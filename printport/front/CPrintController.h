/*
 * Puts the host's controller interface on a state held by value, so heads, links, locks and job
 * flags live and die with one object and two objects share none of them. The working calls are
 * defined out of line and the reserved slots answer constants right here. On destruction the
 * destructor body runs first, then m_Param is destroyed, and its own destructor joins the query
 * thread.
 */
#pragma once
// The controller object behind getPrintController: the object interface on a
// controller state of its own, which the exports never see.
#include <atomic>

#include "printport/front/ControllerState.h"
#include "printport/front/PrintController.h"

namespace printport {

// A second Initialize on the same object: refused, nothing changes.
inline constexpr int kControllerAlreadyInitialised = 13;

class CPrintController final : public CPrintControllerBase {
public:
    CPrintController() = default;
    // Inside this body m_Param is still whole and its query thread may still be running.
    ~CPrintController() override;

    int Initialize(const char* pszInitDocument, CPrintControllerListener* pListener) override;
    float GetRunSpeed() override;
    int PrintFromImageFiles(const char* pszPath) override;
    int EndJob() override;
    int PausePrint() override;
    int ResumePrint() override;
    int AbortPrint() override;
    int GetDeviceStatus() override;
    int GetPrintedPages() override;
    int GetReservedConstant() override { return 2; }
    int GetGeneralParam(char* pBuffer, int nBufferSize) override;
    int GetPrintHeadList(char* pBuffer, int nBufferSize) override;
    int GetPrintHeadParam(const char* pszHeadName, char* pBuffer, int nBufferSize) override;
    int Reserved13() override { return 0; }
    int SetGeneralParam(const char* pszDocument) override;
    int SetHeadParam(const char* pszDocument) override;
    int Reserved16() override { return 0; }
    int Reserved17() override { return 0; }
    int Reserved18() override { return 0; }
    int SpitByDocument(const char* pszDocument) override;
    int StopSpit() override;
    int Reserved21() override { return 0; }
    int Reserved22() override { return 0; }
    int Reserved23() override { return 0; }
    int Reserved24() override { return 0; }
    int Reserved25() override { return 0; }
    int Reserved26() override { return 0; }
    int ApplyWaveformsByDocument(const char* pszDocument) override;
    int Reserved28() override { return 0; }

    // The reference is valid only as long as the object; callers still have to take the state's
    // own locks.
    CControllerState& State() { return m_Param; }

private:
    CControllerState m_Param;
    // Atomic, so a caller can test and set it in one step without a lock.
    std::atomic<bool> m_bInitializeCalled{false};
};

}  // namespace printport
