#include "emulator/Emulator.h"

#include <cstdio>

#include "emulator/Protocol.h"

namespace emulator {

namespace {

std::string tenthsText(uint16_t tenths) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u", tenths / 10u, tenths % 10u);
    return text;
}

std::string boardsText(size_t count) { return std::to_string(count) + (count == 1 ? " board" : " boards"); }

ServerCounters sum(const std::vector<std::unique_ptr<BoardServer>>& boards) {
    ServerCounters total;
    for (const auto& board : boards) {
        const ServerCounters c = board->counters();
        total.received += c.received;
        total.answered += c.answered;
        total.dropped += c.dropped;
        total.silenced += c.silenced;
        total.refused += c.refused;
    }
    return total;
}

std::string countersText(const ServerCounters& c) {
    return std::to_string(c.received) + " requests, " + std::to_string(c.answered) + " answered, " +
           std::to_string(c.dropped) + " dropped, " + std::to_string(c.silenced) + " silenced, " +
           std::to_string(c.refused) + " refused";
}

}  // namespace

Emulator::Emulator(std::vector<ConfiguredBoard> boards, uint16_t firmwareVersion) : m_configured(std::move(boards)) {
    for (size_t i = 0; i < m_configured.size(); ++i) {
        platform::UdpEndpoint endpoint;
        platform::parseIPv4(m_configured[i].address, endpoint.address);
        endpoint.port = m_configured[i].port;
        BoardIdentity identity;
        identity.firmwareVersion = firmwareVersion;
        identity.boardSn = "EMU-BOARD-" + m_configured[i].address + ":" + std::to_string(m_configured[i].port);
        char head[16];
        std::snprintf(head, sizeof head, "EMU-HEAD-%03u", static_cast<unsigned>(i % 1000));
        identity.headSn = head;
        m_boards.push_back(std::make_unique<BoardServer>(endpoint, identity));
    }
}

Emulator::~Emulator() { stop(); }

bool Emulator::start() {
    for (auto& board : m_boards) {
        if (!board->start()) {
            m_error = board->error();
            stop();
            return false;
        }
    }
    return true;
}

void Emulator::stop() {
    for (auto& board : m_boards) board->stop();
}

void Emulator::forEach(const std::function<void(BoardServer&)>& action) {
    for (auto& board : m_boards) action(*board);
}

std::string Emulator::statusLine() const {
    const ServerCounters total = sum(m_boards);
    std::string line = boardsText(m_boards.size()) + ", " + countersText(total);
    for (const auto& board : m_boards) {
        const BoardStatus status = board->status();
        const BoardSettings settings = board->settings();
        line += " | " + board->address() + " " + jobStateName(settings.job) + " head " +
                tenthsText(status.headTemperatureTenths) + " C chip " + tenthsText(status.chipTemperatureTenths) +
                " C error " + std::to_string(status.errorCode) + " printed " + std::to_string(status.printImage);
    }
    return line;
}

std::string Emulator::summary(uint32_t ranMs) const {
    char ran[32];
    std::snprintf(ran, sizeof ran, "%u.%u s", ranMs / 1000u, ranMs % 1000u / 100u);
    std::string text = "summary: " + boardsText(m_boards.size()) + ", ran " + ran + ", " +
                       countersText(sum(m_boards)) + "\n";
    for (size_t i = 0; i < m_boards.size(); ++i) {
        const BoardServer& board = *m_boards[i];
        const ServerCounters c = board.counters();
        text += "  " + board.address() + " (" + m_configured[i].name + "): " + countersText(c);
        for (const auto& [code, count] : c.byCommand)
            text += std::string(", ") + commandName(code) + " " + std::to_string(count);
        text += "\n";
        for (const std::string& problem : c.firstRefusals) text += "    refused: " + problem + "\n";
        if (c.refused > c.firstRefusals.size())
            text += "    ... and " + std::to_string(c.refused - c.firstRefusals.size()) + " more refused\n";
    }
    return text;
}

}  // namespace emulator
