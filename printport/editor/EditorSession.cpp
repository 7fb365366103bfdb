#include "printport/editor/EditorSession.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dynlib.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "printport/diag/RunLog.h"
#include "printport/editor/EditorPlugin.h"
#include "printport/editor/EditorTexts.h"
#include "printport/front/Library.h"
#include "printport/front/Lifecycle.h"

namespace printport::editor {
namespace {

// The window library is loaded once and kept: a host's later opens are quick,
// and the window thread it may run (one Qt application per process) ends only
// at process exit.
class CEditorSession {
public:
    ~CEditorSession() {
        m_pProgressModel = nullptr;
        platform::LockGuard guard(m_Lock);
        CloseWindow();
        m_pModel.reset();
        // Never unloaded: a host's Qt application may still hold pointers into
        // the code that made the window (as Qt never unloads its own plugins).
        if (m_pPlugin) m_pPlugin->keepLoaded();
        m_pPlugin.reset();
    }

    // 0: window shown; otherwise the error code of a window that cannot be created.
    int Open(const CParamDataRef& pParam) {
        platform::LockGuard guard(m_Lock);
        // One model for the life of the process: a window being replaced may
        // still be reached by queued events, so the model is re-attached
        // rather than destroyed.
        if (m_pModel)
            m_pModel->Attach(pParam);
        else
            m_pModel = CreateEditorModel(pParam, LibraryConfigPath());
        m_pProgressModel = m_pModel.get();
        if (!LoadPlugin()) return m_nLoadError;
        return m_pfnOpen(m_pModel.get());
    }

    // The window goes too, so that nothing of the editor shows or touches the
    // unit it showed; the model's board work started from it runs to its end.
    // InitDevice's progress, without the session's lock (an open may be
    // waiting for the window's thread meanwhile).
    void TellProgress(const CControllerState* pState, int nBoard, int nResult) {
        if (CEditorModel* pModel = m_pProgressModel.load()) pModel->OnInitProgress(pState, nBoard, nResult);
    }

    void Release() {
        platform::LockGuard guard(m_Lock);
        if (m_pModel) m_pModel->ClearReferences();
        CloseWindow();
    }

private:
    bool LoadPlugin() REQUIRES(m_Lock) {
        if (m_pfnOpen != nullptr) return true;
        const std::string strOwnFolder =
            platform::folderOf(platform::modulePathOf(reinterpret_cast<const void*>(&OpenCfgEditor)));
        std::string strError;
        if (!strOwnFolder.empty())
            m_pPlugin = platform::DynamicLibrary::open(strOwnFolder + "/" + kEditorPluginName, &strError);
#ifdef PRINTPORT_EDITOR_VIEW_BUILT_IN
        // The view inside the library, unless a window library beside it takes its place.
        if (!m_pPlugin) {
            m_pfnOpen = &OrvaneEditor_Open;
            m_pfnClose = &OrvaneEditor_Close;
            return true;
        }
#else
        if (!m_pPlugin) m_pPlugin = platform::DynamicLibrary::open(kEditorPluginName, &strError);
#endif
        if (m_pPlugin) {
            m_pfnOpen = reinterpret_cast<PfnOrvaneEditorOpen>(m_pPlugin->symbol(kEditorOpenEntry));
            m_pfnClose = reinterpret_cast<PfnOrvaneEditorClose>(m_pPlugin->symbol(kEditorCloseEntry));
        }
        if (m_pfnOpen == nullptr || m_pfnClose == nullptr) {
            PrintLog("Editor window library %s not usable: %s", kEditorPluginName,
                     m_pPlugin ? "entry points missing" : strError.c_str());
            m_pfnOpen = nullptr;
            m_pfnClose = nullptr;
            m_pPlugin.reset();
            return false;
        }
        return true;
    }

    void CloseWindow() REQUIRES(m_Lock) {
        if (m_pfnClose != nullptr) m_pfnClose();
    }

    platform::RecursiveLock m_Lock;
    std::unique_ptr<CEditorModel> m_pModel GUARDED_BY(m_Lock);
    std::unique_ptr<platform::DynamicLibrary> m_pPlugin GUARDED_BY(m_Lock);
    PfnOrvaneEditorOpen m_pfnOpen GUARDED_BY(m_Lock) = nullptr;
    PfnOrvaneEditorClose m_pfnClose GUARDED_BY(m_Lock) = nullptr;
    // The model, for InitDevice's progress (it lives as long as the session).
    std::atomic<CEditorModel*> m_pProgressModel{nullptr};
    // The code reported when the window library cannot be loaded (ENOENT-like).
    int m_nLoadError = 2;
};

CEditorSession& Session() {
    static CEditorSession session;
    return session;
}

void TellInitProgress(const CControllerState* pState, int nBoard, int nResult) {
    Session().TellProgress(pState, nBoard, nResult);
}

}  // namespace

int OpenCfgEditor() {
    int nError = 0;
    {
        // The reference is the model's only for the time of its creation.
        CParamDataRef pParam = AcquireParamData();
        // While InitDevice configures the boards the window shows their heads
        // and fills as they answer.
        if (!pParam) pParam = AcquireParamDataForStatus();
        if (pParam && !pParam->m_bBoardsBeingConfigured.load() && pParam != AcquireParamData()) pParam.reset();
        // Boards that did not all answer at InitDevice leave a state the
        // operator can mend the configuration on (as the parameter documents do).
        if (!pParam || (!pParam->m_bInitialized.load() && pParam->GetPrintHeadCount() == 0)) return -1;
        SetEditorReleaseHook(&ReleaseEditorState);
        SetEditorInitHook(&TellInitProgress);
        nError = Session().Open(pParam);
    }
    if (nError != 0) {
        // Not held across the message box.
        PrintLog("%s, GetLastError=%d", text::kCreateDialogFailed, nError);
        platform::messageBox(u"Error", platform::text::gbkToWide(text::kCreateDialogFailed));
    }
    return 0;
}

void ReleaseEditorState() { Session().Release(); }

}  // namespace printport::editor
