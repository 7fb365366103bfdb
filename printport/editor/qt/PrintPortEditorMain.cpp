// printport_editor: initialises the unit of a deployment folder (the
// print-port library and its PrintParam_G5.xml) and opens the configuration
// editor on it, so a machine's configuration can be edited without a host.
// It is a Qt host: the window lives on its main thread. Boards that do not
// all answer still open it (the configuration can be mended); what keeps it
// from opening is said in a message box, or without a display on one line of
// standard error.
//
// Usage: printport_editor [DEPLOYMENT_FOLDER] [--pictures OUT_FOLDER]
//   --pictures  draws every page of the editor into OUT_FOLDER as PNG files
//               and exits (with QT_QPA_PLATFORM=offscreen no display is needed).
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <functional>
#include <utility>
#include <memory>
#include <string>

#include "platform/dynlib.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

struct PrintPort {
    std::unique_ptr<platform::DynamicLibrary> pLibrary;
    decltype(&InitDevice) pInitDevice = nullptr;
    decltype(&TP_OpenCfgEditor) pOpenCfgEditor = nullptr;
    decltype(&UninitDevice) pUninitDevice = nullptr;
    // For the pictures of a job the library stops.
    decltype(&StartJob) pStartJob = nullptr;
    decltype(&AbortPrint) pAbortPrint = nullptr;
};

bool Load(const std::string& strFolder, PrintPort& port) {
    std::string strError;
    port.pLibrary = platform::DynamicLibrary::open(strFolder + "/OrvanePrintPortDLL.dll", &strError);
    if (!port.pLibrary) {
        std::fprintf(stderr, "printport_editor: cannot load the print-port library in %s: %s\n", strFolder.c_str(),
                     strError.c_str());
        return false;
    }
    port.pInitDevice = reinterpret_cast<decltype(&InitDevice)>(port.pLibrary->symbol("InitDevice"));
    port.pOpenCfgEditor = reinterpret_cast<decltype(&TP_OpenCfgEditor)>(port.pLibrary->symbol("TP_OpenCfgEditor"));
    port.pUninitDevice = reinterpret_cast<decltype(&UninitDevice)>(port.pLibrary->symbol("UninitDevice"));
    port.pStartJob = reinterpret_cast<decltype(&StartJob)>(port.pLibrary->symbol("StartJob"));
    port.pAbortPrint = reinterpret_cast<decltype(&AbortPrint)>(port.pLibrary->symbol("AbortPrint"));
    return port.pInitDevice != nullptr && port.pOpenCfgEditor != nullptr && port.pUninitDevice != nullptr;
}

QWidget* EditorWindow() {
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (pWidget->objectName() == "editorWindow" && pWidget->isVisible()) return pWidget;
    return nullptr;
}

void Settle(int nMs) {
    QTimer timer;
    // Once: a repeating timer starts again and keeps the loop going.
    timer.setSingleShot(true);
    timer.start(nMs);
    while (timer.isActive() && timer.remainingTime() > 0) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget* pWidget, const QString& path) {
    if (!pWidget->grab().save(path)) return false;
    std::printf("  %s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
    return true;
}

// Message boxes the pictures bring up are drawn once (first) and closed.
class CBoxCloser {
public:
    explicit CBoxCloser(QString folder) : m_folder(std::move(folder)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (pBox == nullptr) return;
            if (!m_strNext.isEmpty()) Save(pBox, m_folder + "/" + m_strNext);
            m_strNext.clear();
            ++m_nClosed;
            pBox->accept();
        });
        m_timer.start(50);
    }
    void DrawNext(const QString& name) { m_strNext = name; }
    int Closed() const { return m_nClosed; }

private:
    QString m_folder;
    QString m_strNext;
    int m_nClosed = 0;
    QTimer m_timer;
};

// Settles until condition holds (at most nMs).
bool SettleUntil(const std::function<bool()>& condition, int nMs) {
    for (int nWaited = 0; nWaited < nMs; nWaited += 50) {
        if (condition()) return true;
        Settle(50);
    }
    return condition();
}

// A system apply while it works on the boards (board k of n), and its result.
bool SaveApplyPictures(QWidget* pWindow, QTreeWidget* pTree, CBoxCloser& boxes, const QString& folder) {
    pTree->setCurrentItem(pTree->topLevelItem(0));
    Settle(200);
    auto* pFrequency = pWindow->findChild<QLineEdit*>("internalEncoderFrequency");
    auto* pBusy = pWindow->findChild<QWidget*>("busyPanel");
    auto* pBar = pWindow->findChild<QProgressBar*>("busyProgress");
    if (pFrequency == nullptr || pBusy == nullptr || pBar == nullptr) return false;
    pFrequency->setText(QString::number(pFrequency->text().toInt() + 1));
    const int nClosed = boxes.Closed();
    boxes.DrawNext("editor_apply_result.png");
    pWindow->findChild<QPushButton*>("applySystem")->click();
    SettleUntil([&] { return pBar->value() >= 2 || boxes.Closed() > nClosed; }, 20000);
    const bool bSaved = !pBusy->isVisible() || Save(pWindow, folder + "/editor_busy_apply.png");
    SettleUntil([&] { return boxes.Closed() > nClosed && !pBusy->isVisible(); }, 60000);
    return bSaved;
}

// A job the library stops (a board reports an error code in the demo): the
// error page says why, the head's item is marked.
bool SaveStoppedJobPicture(const PrintPort& port, QWidget* pWindow, QTreeWidget* pTree, const QString& folder) {
    if (port.pStartJob == nullptr || port.pStartJob(600, 0) != 0) return true;  // nothing to draw
    auto* pErrors = pWindow->findChild<QWidget*>("errorPage");
    pTree->setCurrentItem(pTree->topLevelItem(3));
    auto* pTable = pErrors != nullptr ? pErrors->findChild<QTableWidget*>("table") : nullptr;
    const auto stopped = [&] {
        for (int r = 0; pTable != nullptr && r < pTable->rowCount(); ++r)
            if (pTable->item(r, 0) != nullptr && pTable->item(r, 0)->text() == "13") return true;
        return false;
    };
    // Boards without pages yet have their reports weighed once printing stops.
    bool bStopped = SettleUntil(stopped, 3000);
    if (port.pAbortPrint != nullptr) port.pAbortPrint();
    bStopped = bStopped || SettleUntil(stopped, 5000);
    Settle(600);
    return !bStopped || Save(pWindow, folder + "/editor_errors_stopped_job.png");
}

// One picture per tree page, one of the add-head dialog, an apply while it
// runs and the error page after a stopped job.
int SavePictures(const PrintPort& port, const QString& folder) {
    QWidget* pWindow = EditorWindow();
    if (pWindow == nullptr) {
        std::fprintf(stderr, "printport_editor: no editor window\n");
        return 1;
    }
    QDir().mkpath(folder);
    auto* pTree = pWindow->findChild<QTreeWidget*>("pageTree");
    static const char* kNames[] = {"system", "waveforms", "status", "errors"};
    int nHead = 0;
    for (int i = 0; i < pTree->topLevelItemCount(); ++i) {
        pTree->setCurrentItem(pTree->topLevelItem(i));
        Settle(400);  // the status page refreshes every 200 ms
        const QString name = i < 4 ? kNames[i] : QString("head%1").arg(++nHead);
        const QString path = QString("%1/editor_%2_%3.png").arg(folder).arg(i + 1, 2, 10, QChar('0')).arg(name);
        if (!Save(pWindow, path)) return 1;
        if (nHead >= 2) break;
    }
    CBoxCloser boxes(folder);
    if (!SaveApplyPictures(pWindow, pTree, boxes, folder)) return 1;
    if (!SaveStoppedJobPicture(port, pWindow, pTree, folder)) return 1;
    pWindow->findChild<QPushButton*>("openAddHead")->click();
    Settle(200);
    if (auto* pDialog = pWindow->findChild<QWidget*>("addHeadDialog")) {
        const QString path = folder + "/editor_add_head.png";
        if (!pDialog->grab().save(path)) return 1;
        std::printf("  %s\n", path.toLocal8Bit().constData());
        pDialog->close();
    }
    return 0;
}

bool HasDisplay() {
    for (const char* pName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(pName)) return true;
    return false;
}

// Why the editor cannot open, to the operator and on standard error.
void Refuse(const QString& reason) {
    std::fprintf(stderr, "printport_editor: %s\n", reason.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8("打印控制器参数"), reason, QMessageBox::Ok);
    box.setObjectName("message");
    if (QGuiApplication::platformName() != "offscreen") box.exec();
}

// InitDevice configures every board (seconds with eight) on a thread of its
// own. A window shows at once; the editor takes its place as soon as the
// configuration is read and fills as the boards answer. bOpened tells whether
// the editor opened meanwhile.
int InitShowingProgress(const PrintPort& port, bool& bOpened) {
    QLabel waiting(QString::fromUtf8("正在连接并配置板卡, 请稍候..."));
    waiting.setObjectName("initialising");
    waiting.setWindowTitle(QString::fromUtf8("打印控制器参数"));
    waiting.setAlignment(Qt::AlignCenter);
    waiting.setMinimumSize(420, 120);
    waiting.show();
    bOpened = false;
    std::atomic<int> nResult{0};
    std::atomic<bool> bDone{false};
    platform::Thread init;
    const bool bStarted = init.start([&] {
        nResult = port.pInitDevice(nullptr, nullptr, 3);
        bDone = true;
    });
    if (!bStarted) return port.pInitDevice(nullptr, nullptr, 3);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Returns at once: -1 until the heads are known.
        if (!bOpened && !bDone.load() && port.pOpenCfgEditor() == 0 && EditorWindow() != nullptr) {
            bOpened = true;
            waiting.hide();
        }
        if (bDone.load()) loop.quit();
    });
    poll.start(20);
    if (!bDone.load()) loop.exec();
    init.join();
    return nResult.load();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt ends the process where it finds no display; say so instead.
    if (!HasDisplay()) {
        std::fprintf(stderr, "printport_editor: no display to show the editor on (set DISPLAY, or "
                             "QT_QPA_PLATFORM=offscreen with --pictures)\n");
        return 4;
    }
    QApplication app(argc, argv);
    std::string strFolder = platform::folderOf(platform::executablePath());
    QString pictures;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pictures" && i + 1 < argc) {
            pictures = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            std::printf("Usage: printport_editor [DEPLOYMENT_FOLDER] [--pictures OUT_FOLDER]\n");
            return 0;
        } else {
            strFolder = arg;
        }
    }
    PrintPort port;
    if (!Load(strFolder, port)) {
        Refuse(QString::fromUtf8("无法加载打印端口库: %1").arg(QString::fromLocal8Bit(strFolder.c_str())));
        return 2;
    }
    bool bOpened = false;
    const int nInit = InitShowingProgress(port, bOpened);
    if (nInit != 0) std::fprintf(stderr, "printport_editor: InitDevice returned %d\n", nInit);
    const int nOpen = bOpened ? 0 : port.pOpenCfgEditor();
    if (nOpen != 0 || EditorWindow() == nullptr) {
        Refuse(nOpen != 0 ? QString::fromUtf8("没有可编辑的配置 (InitDevice 返回 %1, 请检查 %2/PrintParam_G5.xml)")
                                .arg(nInit)
                                .arg(QString::fromLocal8Bit(strFolder.c_str()))
                          : QString::fromUtf8("编辑器窗口库 libOrvanePrintPortEditor.so 无法加载"));
        port.pUninitDevice();
        return 3;
    }
    const int nResult = pictures.isEmpty() ? QApplication::exec() : SavePictures(port, pictures);
    // The window goes before the unit it shows.
    for (QWidget* pWidget : QApplication::topLevelWidgets()) pWidget->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    port.pUninitDevice();
    return nResult;
}
