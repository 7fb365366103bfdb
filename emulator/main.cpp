// headboard_emulator: stands in for every head board of a PrintParam_G5.xml.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace {

const char* const kUsage =
    "usage: headboard_emulator [--config FILE] [--seconds N] [--board INDEX]\n"
    "                          [--drop SHARE] [--delay MS] [--reply-code CODE] [--fault-frame instead|after]\n"
    "                          [--silence-at MS] [--silence-for MS] [--error-code CODE]\n"
    "                          [--self-check adc|flash|ddr|config|head] [--log TEXT] [--firmware VERSION]\n"
    "Emulates every board of FILE (default PrintParam_G5.xml) on its RemoteAddress:RemotePort until\n"
    "SIGINT/SIGTERM or N seconds. Faults apply to every board, or to board INDEX only.\n";

struct Options {
    std::string config = "PrintParam_G5.xml";
    std::optional<unsigned long> seconds;
    std::optional<unsigned long> board;
    emulator::FaultPlan faults;
    unsigned long silenceAt = 0;
    unsigned long silenceFor = 0;
    std::optional<unsigned long> errorCode;
    std::vector<emulator::SelfCheck> selfChecks;
    std::string log;
    uint16_t firmware = emulator::BoardIdentity{}.firmwareVersion;
};

bool number(const std::string& text, unsigned long limit, unsigned long& out) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 0);  // 0x.. accepted for codes
    return *end == '\0' && out <= limit;
}

std::optional<emulator::SelfCheck> selfCheckNamed(const std::string& name) {
    if (name == "adc") return emulator::SelfCheck::Adc;
    if (name == "flash") return emulator::SelfCheck::Flash;
    if (name == "ddr") return emulator::SelfCheck::Ddr;
    if (name == "config") return emulator::SelfCheck::HeadConfigFile;
    if (name == "head") return emulator::SelfCheck::HeadDisconnected;
    return std::nullopt;
}

// false after printing why.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::cerr << "headboard_emulator: " << flag << " needs a value\n" << kUsage;
            return false;
        }
        const std::string value = argv[++i];
        unsigned long n = 0;
        bool ok = true;
        if (flag == "--config") {
            o.config = value;
        } else if (flag == "--seconds") {
            ok = number(value, 100000000, n);
            o.seconds = n;
        } else if (flag == "--board") {
            ok = number(value, 100000, n);
            o.board = n;
        } else if (flag == "--drop") {
            char* end = nullptr;
            o.faults.dropShare = std::strtod(value.c_str(), &end);
            ok = *end == '\0' && o.faults.dropShare >= 0.0 && o.faults.dropShare <= 1.0;
        } else if (flag == "--delay") {
            ok = number(value, 600000, n);
            o.faults.delayMs = uint32_t(n);
        } else if (flag == "--reply-code") {
            ok = number(value, 0xFF, n);
            o.faults.replyCode = uint8_t(n);
        } else if (flag == "--fault-frame") {
            ok = value == "instead" || value == "after";
            o.faults.faultFrame = value == "after" ? emulator::FaultPlan::FaultFrame::AfterReply
                                                   : emulator::FaultPlan::FaultFrame::Instead;
        } else if (flag == "--silence-at") {
            ok = number(value, 100000000, o.silenceAt);
        } else if (flag == "--silence-for") {
            ok = number(value, 100000000, o.silenceFor);
        } else if (flag == "--error-code") {
            ok = number(value, 0xFFFFFFFFul, n);
            o.errorCode = n;
        } else if (flag == "--self-check") {
            const auto check = selfCheckNamed(value);
            ok = check.has_value();
            if (ok) o.selfChecks.push_back(*check);
        } else if (flag == "--log") {
            o.log = value;
        } else if (flag == "--firmware") {
            ok = number(value, 0xFFFF, n);
            o.firmware = uint16_t(n);
        } else {
            std::cerr << "headboard_emulator: unknown option " << flag << "\n" << kUsage;
            return false;
        }
        if (!ok) {
            std::cerr << "headboard_emulator: bad value for " << flag << ": " << value << "\n";
            return false;
        }
    }
    return true;
}

void applyFaults(const Options& o, emulator::BoardServer& board) {
    board.setFaults(o.faults);
    if (o.silenceFor > 0) board.silenceFor(uint32_t(o.silenceFor), uint32_t(o.silenceAt));
    if (o.errorCode) board.setErrorCode(uint32_t(*o.errorCode));
    for (emulator::SelfCheck check : o.selfChecks) board.setSelfCheckFault(check, true);
    if (!o.log.empty()) board.appendLog(o.log);
}

}  // namespace

int main(int argc, char** argv) {
    platform::watchTerminationSignals();
    Options options;
    if (!parse(argc, argv, options)) return 1;

    std::vector<emulator::ConfiguredBoard> configured;
    std::string error;
    if (!emulator::loadConfiguredBoards(options.config, configured, error)) {
        std::cerr << "headboard_emulator: " << options.config << ": " << error << "\n";
        return 2;
    }
    if (options.board && *options.board >= configured.size()) {
        std::cerr << "headboard_emulator: --board " << *options.board << " but the configuration has "
                  << configured.size() << " boards\n";
        return 1;
    }

    emulator::Emulator boards(configured, options.firmware);
    for (size_t i = 0; i < boards.size(); ++i)
        if (!options.board || *options.board == i) applyFaults(options, boards.board(i));
    if (!boards.start()) {
        std::cerr << "headboard_emulator: " << boards.error() << "\n";
        return 3;
    }
    for (size_t i = 0; i < boards.size(); ++i)
        std::cout << "board " << i << " (" << boards.configured(i).name << ") on " << boards.board(i).address() << "\n";
    std::cout.flush();

    const uint32_t started = platform::tickCount();
    const uint64_t limitMs = options.seconds ? uint64_t(*options.seconds) * 1000 : UINT64_MAX;
    uint64_t nextLine = 1000;
    for (;;) {
        const uint32_t elapsed = platform::tickCount() - started;
        if (elapsed >= limitMs) break;
        const uint64_t until = std::min(limitMs, nextLine);
        if (platform::waitForTerminationSignal(uint32_t(until > elapsed ? until - elapsed : 0))) break;
        if (platform::tickCount() - started >= nextLine) {
            std::cout << "[" << nextLine / 1000 << " s] " << boards.statusLine() << std::endl;
            nextLine += 1000;
        }
    }
    boards.stop();
    std::cout << boards.summary(platform::tickCount() - started) << std::flush;
    return 0;
}
