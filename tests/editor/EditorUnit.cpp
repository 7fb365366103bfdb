/*
 * Builds emulated units for the editor tests: boards are started, a sample waveform and a
 * configuration go into a temporary folder, the controller state is initialised from that file and
 * an editor model is opened on it. EditorUnit does this on the caller's thread, while
 * InitialisingUnit initialises on a second thread and opens the model while boards are still being
 * configured. Both destructors drop the model before OnUninitDevice ends the state under it.
 */
#include "tests/editor/EditorUnit.h"

#include <mutex>
#include <stdexcept>

#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/Library.h"
#include "printport/front/Lifecycle.h"
#include "tests/front/DeployedLibrary.h"

namespace editortest {

// The configuration must be on disk before InitControllerState is given its path. A non-empty
// configXml replaces the generated file, and nHeads then has no effect.
EditorUnit::EditorUnit(int nHeads, const std::string& configXml) : m_pBoards(fronttest::StartEmulatedBoards()) {
    fronttest::CopySampleWaveform(m_folder.path());
    printport::StartNewLogFile();
    testsupport::writeText(ConfigPath(), configXml.empty() ? fronttest::ConfigXml(nHeads) : configXml);
    if (printport::InitControllerState(3, [this] { return ConfigPath(); }) != 0)
        throw std::runtime_error("the emulated unit did not initialise");
    m_pModel = printport::editor::CreateEditorModel(printport::AcquireParamData(), ConfigPath());
}

EditorUnit::~EditorUnit() {
    m_pModel.reset();
    printport::OnUninitDevice();
}

CControllerState& EditorUnit::State() const { return *printport::AcquireParamData(); }

size_t EditorUnit::Requests(size_t nBoard, uint8_t code) const { return m_pBoards->board(nBoard).requests(code).size(); }

uint64_t EditorUnit::Polls(size_t nBoard) const {
    const auto counters = m_pBoards->board(nBoard).counters();
    const auto it = counters.byCommand.find(0x04);
    return it == counters.byCommand.end() ? 0 : it->second;
}

std::vector<int32_t> EditorUnit::BoardStates() const {
    const auto pParam = printport::AcquireParamData();
    // Held until the returned copy is made, so the poll cannot change the vector halfway.
    std::lock_guard<platform::RecursiveLock> guard(pParam->m_csState);
    return pParam->m_CurrentBoardStates;
}

namespace {
// The hook is a plain function without a context argument, so it finds its model here; while this
// is null, reports are dropped.
std::atomic<printport::editor::CEditorModel*> g_pInitialisingModel{nullptr};
void TellModel(const CControllerState* pState, int nBoard, int nResult) {
    if (auto* pModel = g_pInitialisingModel.load()) pModel->OnInitProgress(pState, nBoard, nResult);
}
}  // namespace

InitialisingUnit::InitialisingUnit(int nHeads, const std::vector<size_t>& silentBoards)
    : m_pBoards(fronttest::StartEmulatedBoards()) {
    for (size_t nBoard : silentBoards) m_pBoards->board(nBoard).silenceFor(600000);
    fronttest::CopySampleWaveform(m_folder.path());
    printport::StartNewLogFile();
    testsupport::writeText(ConfigPath(), fronttest::ConfigXml(nHeads));
    if (!m_Init.start([this] {
            // The result is stored before the flag, so whoever sees m_bDone also sees the final
            // result.
            m_nResult = printport::InitControllerState(3, [this] { return ConfigPath(); });
            m_bDone = true;
        }))
        throw std::runtime_error("no thread for InitDevice");
    // The state as the editor's open finds it while the boards are being configured.
    std::shared_ptr<CControllerState> pState;
    // Ending with m_bDone set counts as failure: the configuring phase was missed or never came.
    if (!WaitFor([&] {
            pState = printport::AcquireParamDataForStatus();
            return (pState && pState->m_bBoardsBeingConfigured.load()) || m_bDone.load();
        }) ||
        m_bDone.load())
        throw std::runtime_error("InitDevice did not configure boards");
    m_wpState = pState;
    m_pModel = printport::editor::CreateEditorModel(pState, ConfigPath());
    // Set before the hook, so the first report already finds the model.
    g_pInitialisingModel = m_pModel.get();
    printport::SetEditorInitHook(&TellModel);
}

InitialisingUnit::~InitialisingUnit() {
    // Joined first, as InitDevice may report through the hook until it returns.
    Join();
    printport::SetEditorInitHook(nullptr);
    g_pInitialisingModel = nullptr;
    m_pModel.reset();
    printport::OnUninitDevice();
}

int InitialisingUnit::Join() {
    m_Init.join();
    return m_nResult.load();
}

bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs) {
    // The condition is tested before the time limit, so a limit of 0 still tests once; 25 tests at
    // 0, 10, 20 and 30 ms.
    for (uint32_t waited = 0; !condition(); waited += 10) {
        if (waited >= timeoutMs) return false;
        platform::sleepMs(10);
    }
    return true;
}

}  // namespace editortest
