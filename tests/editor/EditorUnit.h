#pragma once
// An initialised unit of emulated boards with an editor model over it, for
// the tests of the model and of its window.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/lock.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "printport/front/ControllerState.h"
#include "printport/editor/EditorModel.h"
#include "tests/support/TestSupport.h"

namespace editortest {

class EditorUnit {
public:
    // nHeads of the emulated boards (at most 3; board 3 stays free for new heads).
    explicit EditorUnit(int nHeads = 3, const std::string& configXml = "");
    ~EditorUnit();

    CControllerState& State() const;
    printport::editor::CEditorModel& Model() const { return *m_pModel; }
    emulator::Emulator& Boards() const { return *m_pBoards; }
    std::string ConfigPath() const { return m_folder.file("PrintParam_G5.xml"); }
    std::string ConfigText() const { return testsupport::readText(ConfigPath()); }
    const testsupport::TempDir& Folder() const { return m_folder; }
    // Requests of one command code board n received.
    size_t Requests(size_t nBoard, uint8_t code) const;
    // Status queries board n answered (all of them, unlike the request log).
    uint64_t Polls(size_t nBoard) const;
    // Connection states of the status poll, under the state lock.
    std::vector<int32_t> BoardStates() const;

private:
    testsupport::TempDir m_folder;
    std::unique_ptr<emulator::Emulator> m_pBoards;
    std::unique_ptr<printport::editor::CEditorModel> m_pModel;
};

// A unit whose InitDevice runs on a thread of its own (each emulated board
// takes the boards' fixed configuration delay), with an editor model opened
// on its state as soon as its boards are being configured, told InitDevice's
// progress as the exports' editor is. silentBoards are boards that never answer.
class InitialisingUnit {
public:
    explicit InitialisingUnit(int nHeads, const std::vector<size_t>& silentBoards = {});
    ~InitialisingUnit();

    printport::editor::CEditorModel& Model() const { return *m_pModel; }
    // The state the model opened on (held only by the caller, so a new
    // InitDevice can release it).
    std::shared_ptr<CControllerState> StateRef() const { return m_wpState.lock(); }
    emulator::Emulator& Boards() const { return *m_pBoards; }
    std::string ConfigPath() const { return m_folder.file("PrintParam_G5.xml"); }
    bool InitDone() const { return m_bDone.load(); }
    // Waits for InitDevice to return; its result.
    int Join();

private:
    testsupport::TempDir m_folder;
    std::unique_ptr<emulator::Emulator> m_pBoards;
    std::atomic<int> m_nResult{-1};
    std::atomic<bool> m_bDone{false};
    platform::Thread m_Init;
    std::weak_ptr<CControllerState> m_wpState;
    std::unique_ptr<printport::editor::CEditorModel> m_pModel;
};

bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 20000);
// GBK text of the model as UTF-8, for readable failure output.
inline std::string Utf8(const std::string& gbk) { return platform::text::gbkToUtf8(gbk); }

}  // namespace editortest
