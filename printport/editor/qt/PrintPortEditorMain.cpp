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
#include <QGuiApplication>
#include <QMessageBox>
#include <QDir>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/dynlib.h"
#include "platform/module.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

struct PrintPort {
    std::unique_ptr<platform::DynamicLibrary> pLibrary;
    decltype(&InitDevice) pInitDevice = nullptr;
    decltype(&TP_OpenCfgEditor) pOpenCfgEditor = nullptr;
    decltype(&UninitDevice) pUninitDevice = nullptr;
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
    return port.pInitDevice != nullptr && port.pOpenCfgEditor != nullptr && port.pUninitDevice != nullptr;
}

QWidget* EditorWindow() {
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (pWidget->objectName() == "editorWindow" && pWidget->isVisible()) return pWidget;
    return nullptr;
}

void Settle(int nMs) {
    QTimer timer;
    timer.start(nMs);
    while (timer.isActive() && timer.remainingTime() > 0) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One picture per tree page, and one of the add-head dialog.
int SavePictures(const QString& folder) {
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
        if (!pWindow->grab().save(path)) return 1;
        std::printf("  %s\n", path.toLocal8Bit().constData());
        if (nHead >= 2) break;
    }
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
    const int nInit = port.pInitDevice(nullptr, nullptr, 3);
    if (nInit != 0) std::fprintf(stderr, "printport_editor: InitDevice returned %d\n", nInit);
    const int nOpen = port.pOpenCfgEditor();
    if (nOpen != 0 || EditorWindow() == nullptr) {
        Refuse(nOpen != 0 ? QString::fromUtf8("没有可编辑的配置 (InitDevice 返回 %1, 请检查 %2/PrintParam_G5.xml)")
                                .arg(nInit)
                                .arg(QString::fromLocal8Bit(strFolder.c_str()))
                          : QString::fromUtf8("编辑器窗口库 libOrvanePrintPortEditor.so 无法加载"));
        port.pUninitDevice();
        return 3;
    }
    const int nResult = pictures.isEmpty() ? QApplication::exec() : SavePictures(pictures);
    // The window goes before the unit it shows.
    for (QWidget* pWidget : QApplication::topLevelWidgets()) pWidget->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    port.pUninitDevice();
    return nResult;
}
