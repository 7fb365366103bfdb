// The window library's entry points. In a host that runs a Qt application the
// window lives on that application's thread and its event loop drives it;
// in any other host the first open starts a window thread with its own
// application and event loop: one application and one window thread for the
// life of the process (Qt takes the first thread it runs on as its main
// thread), ended at process exit.
#include "printport/editor/EditorPlugin.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "platform/lock.h"
#include "platform/thread.h"
#include "printport/editor/qt/EditorView.h"

namespace {

using printport::editor::CEditorModel;

// The window cannot be created: no display to show it on.
constexpr int kNoDisplay = 6;

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

class CEditorHost {
public:
    ~CEditorHost() { Shutdown(); }

    int Open(CEditorModel* pModel) {
        if (QCoreApplication* pApp = QCoreApplication::instance(); pApp != nullptr && !m_bOwnThread) {
            if (qobject_cast<QApplication*>(pApp) == nullptr) return kNoDisplay;
            if (QThread::currentThread() == pApp->thread()) {
                Replace(pModel);
            } else {
                QMetaObject::invokeMethod(pApp, [this, pModel] { Replace(pModel); }, Qt::QueuedConnection);
            }
            return 0;
        }
        if (!m_bOwnThread) {
            if (!HasDisplay()) return kNoDisplay;
            if (!StartThread()) return kNoDisplay;
        }
        int nResult = 0;
        QMetaObject::invokeMethod(
            m_pApp.load(), [this, pModel, &nResult] { nResult = Replace(pModel) ? 0 : kNoDisplay; },
            Qt::BlockingQueuedConnection);
        return nResult;
    }

    void Close() {
        if (m_bOwnThread) {
            CloseOnWindowThread();
            return;
        }
        // A host's application: on its thread the window goes now; otherwise
        // it goes when the application quits (a blocking call could wait on a
        // thread that waits for this one).
        if (QCoreApplication* pApp = QCoreApplication::instance())
            if (QThread::currentThread() == pApp->thread()) delete m_pWindow.data();
    }

    // Process exit: the window thread and its application end.
    void Shutdown() {
        if (!m_bOwnThread) {
            Close();
            return;
        }
        QMetaObject::invokeMethod(m_pApp.load(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        m_thread.join();
        m_bOwnThread = false;
    }

private:
    // The window goes on its thread, the thread stays. A box or dialog of the
    // window that runs its own loop is ended first, and the window is deleted
    // once control is back in the outer loop, so nothing of it is left on
    // the window thread's stack.
    void CloseOnWindowThread() {
        platform::Event closed(true, false);
        QMetaObject::invokeMethod(
            m_pApp.load(),
            [this, &closed] {
                QWidget* pWindow = m_pWindow.data();
                if (pWindow == nullptr) {
                    closed.set();
                    return;
                }
                for (QDialog* pDialog : pWindow->findChildren<QDialog*>()) pDialog->reject();
                QObject::connect(pWindow, &QObject::destroyed, [&closed] { closed.set(); });
                pWindow->hide();
                pWindow->deleteLater();
            },
            Qt::QueuedConnection);
        while (!closed.wait(1000)) {
        }
    }

    bool Replace(CEditorModel* pModel) {
        delete m_pWindow.data();
        m_pWindow = printport::editor::view::CreateMainWindow(*pModel);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_pWindow, [this] { delete m_pWindow.data(); });
        m_pWindow->show();
        m_pWindow->raise();
        return true;
    }

    bool StartThread() {
        platform::Event ready(true, false);
        const bool bStarted = m_thread.start([this, &ready] {
            static int argc = 1;
            static char name[] = "OrvanePrintPortEditor";
            static char* argv[] = {name, nullptr};
            auto pApp = std::make_unique<QApplication>(argc, argv);
            pApp->setQuitOnLastWindowClosed(false);
            m_pApp = pApp.get();
            ready.set();
            QApplication::exec();
            delete m_pWindow.data();
            // The loop ends only at process exit, when Qt's process-wide data
            // made after the application (input devices, fonts) may be gone
            // already: the application is left to the process's end.
            m_pApp = nullptr;
            static_cast<void>(pApp.release());
        });
        if (!bStarted) return false;
        while (!ready.wait(1000)) {
        }
        m_bOwnThread = true;
        // At exit the window thread ends before the process's own teardown.
        std::atexit(CloseAtExit);
        return true;
    }

    static void CloseAtExit();

    platform::Thread m_thread;
    std::atomic<QApplication*> m_pApp{nullptr};
    bool m_bOwnThread = false;
    QPointer<QWidget> m_pWindow;
};

// The library's calls come one at a time (the core holds its editor lock).
CEditorHost& Host() {
    static CEditorHost host;
    return host;
}

void CEditorHost::CloseAtExit() { Host().Shutdown(); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int OrvaneEditor_Open(CEditorModel* pModel) {
    try {
        return Host().Open(pModel);
    } catch (...) {
        return kNoDisplay;
    }
}

__attribute__((visibility("default"))) void OrvaneEditor_Close() {
    try {
        Host().Close();
    } catch (...) {
    }
}

}  // extern "C"
