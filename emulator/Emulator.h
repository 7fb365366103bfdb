#pragma once
// The set of boards of one configuration, each on its own address and port,
// and the electric eye they share: the media passes every head, so one
// trigger reaches every board at once.
//
// In-process use: Emulator boards(configured, firmware, HeadFamily::Gen5);
// boards.start(); then board(i) gives each BoardServer (faults, status, page
// path, decoded pages). Pages print on trigger() or on the triggers of
// startTriggers(); savePages() writes the first pages each head printed as
// PNG files (TIFF in a build without libpng).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/BoardConfig.h"
#include "emulator/BoardServer.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace emulator {

enum class EyeMode {
    Paced,  // a trigger fires only when every board in a job is printing and holds a page
    Free,   // triggers fire whatever the boards hold; a board without a page runs short of data
};

class Emulator {
public:
    // Board i gets serial numbers made from its index and endpoint.
    explicit Emulator(std::vector<ConfiguredBoard> boards, uint16_t firmwareVersion = BoardIdentity{}.firmwareVersion,
                      HeadFamily family = kDefaultFamily);
    ~Emulator();  // stops
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Starts every board; on the first failure stops those started and returns false.
    bool start();
    void stop();  // the triggers too
    const std::string& error() const { return m_error; }

    size_t size() const { return m_boards.size(); }
    BoardServer& board(size_t index) { return *m_boards.at(index); }
    const BoardServer& board(size_t index) const { return *m_boards.at(index); }
    const ConfiguredBoard& configured(size_t index) const { return m_configured.at(index); }
    void forEach(const std::function<void(BoardServer&)>& action);

    // One trigger on every board; the number of boards that printed a page.
    size_t trigger();
    // hz triggers a second (at most hz in Paced mode) on a thread of their
    // own until stopTriggers(); false when hz is not above 0 or no thread starts.
    bool startTriggers(double hz, EyeMode mode = EyeMode::Paced);
    void stopTriggers();

    // The first `count` pages every board prints from now on are written into
    // folder (created) as "board<index>_<name>_page<label>.png" (".tif" in a
    // build without libpng).
    bool savePages(const std::string& folder, size_t count);
    std::vector<std::string> savedFiles() const;

    // One line on every board: counters, pages, job state, temperatures, error code.
    std::string statusLine() const;
    // Several lines: totals, then per board its counters, pages, faults and
    // requests by command; it ends with "faults found: none" or
    // "faults found: N" (page faults and refused requests of all boards).
    std::string summary(uint32_t ranMs) const;
    // Page faults plus refused requests, over all boards.
    uint64_t faultsFound() const;

private:
    enum class Readiness { NoJob, Waiting, Ready };
    Readiness unitReadiness() const;
    void runTriggers(double hz, EyeMode mode);

    std::vector<ConfiguredBoard> m_configured;
    std::vector<std::unique_ptr<BoardServer>> m_boards;
    std::string m_error;
    platform::Thread m_eye;
    std::atomic<bool> m_eyeStop{false};
    platform::Event m_eyeWake;
    mutable platform::RecursiveLock m_savedLock;
    std::vector<std::string> m_saved;  // files written, or why one was not
};

}  // namespace emulator
