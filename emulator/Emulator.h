#pragma once
// The set of boards of one configuration, each on its own address and port.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/BoardConfig.h"
#include "emulator/BoardServer.h"

namespace emulator {

class Emulator {
public:
    // Board i gets serial numbers made from its index and endpoint.
    explicit Emulator(std::vector<ConfiguredBoard> boards, uint16_t firmwareVersion = BoardIdentity{}.firmwareVersion);
    ~Emulator();  // stops
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Starts every board; on the first failure stops those started and returns false.
    bool start();
    void stop();
    const std::string& error() const { return m_error; }

    size_t size() const { return m_boards.size(); }
    BoardServer& board(size_t index) { return *m_boards.at(index); }
    const BoardServer& board(size_t index) const { return *m_boards.at(index); }
    const ConfiguredBoard& configured(size_t index) const { return m_configured.at(index); }
    void forEach(const std::function<void(BoardServer&)>& action);

    // One line on every board: counters, job state, temperatures, error code.
    std::string statusLine() const;
    // Several lines: totals, then per board its counters and requests by command.
    std::string summary(uint32_t ranMs) const;

private:
    std::vector<ConfiguredBoard> m_configured;
    std::vector<std::unique_ptr<BoardServer>> m_boards;
    std::string m_error;
};

}  // namespace emulator
