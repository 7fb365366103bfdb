// headboard_emulator: stands in for every head board of a PrintParam_G5.xml.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace {

const char* const kUsage =
    "usage: headboard_emulator [--config FILE] [--seconds N] [--family gen5|gen4|gh2220|gen5i]\n"
    "                          [--buffer PAGES] [--trigger-hz HZ] [--trigger-mode paced|free]\n"
    "                          [--save-pages DIR] [--save-first N] [--firmware VERSION]\n"
    "                          [--capture FILE] [--capture-first N]\n"
    "                          [board faults] [--board INDEX [board faults]]...\n"
    "board faults: [--drop SHARE] [--lose SHARE] [--delay MS] [--late SHARE] [--duplicate SHARE]\n"
    "              [--busy SHARE] [--silence-at MS | --silence-after-pages N] [--silence-for MS]\n"
    "              [--reply-code CODE] [--fault-frame instead|after] [--error-code CODE]\n"
    "              [--self-check adc|flash|ddr|config|head] [--log TEXT] [--run-out-error 0|1]\n"
    "Emulates every board of FILE (default PrintParam_G5.xml) on its RemoteAddress:RemotePort until\n"
    "SIGINT/SIGTERM or N seconds. Boards drive heads of one family (default gh2220) and hold PAGES\n"
    "whole pages (default 16). The electric eye fires HZ times a second on every board at once;\n"
    "paced (default): only when every board in a job is printing and holds a page; free: whatever\n"
    "they hold. --save-pages writes the first N pages (default 1) each board printed as PNG files.\n"
    "--capture writes every datagram received and sent (the first N with --capture-first) as a pcap\n"
    "file of raw IPv4 frames.\n"
    "Board faults before any --board apply to every board; those after --board INDEX to that board\n"
    "only, on top of the former. Shares are 0..1 of the requests (lose, late, duplicate: of the\n"
    "replies; busy: of the page packets and page ends).\n";

// Fault settings for one board or for all of them, gathered by parseFault() and handed over by
// applyFaults(). The plan goes to the board whole, the other fields need calls of their own. The
// optional fields keep an explicit 0 apart from an option that was not given.
struct BoardFaults {
    emulator::FaultPlan plan;
    unsigned long silenceAt = 0;
    unsigned long silenceFor = 0;
    std::optional<unsigned long> silenceAfterPages;
    std::optional<unsigned long> errorCode;
    std::vector<emulator::SelfCheck> selfChecks;
    std::string log;
    bool runOutError = false;
};

struct Options {
    std::string config = "PrintParam_G5.xml";
    std::optional<unsigned long> seconds;
    uint16_t firmware = emulator::BoardIdentity{}.firmwareVersion;
    emulator::HeadFamily family = emulator::kDefaultFamily;
    unsigned long buffer = emulator::PageReceiver::kDefaultCapacity;
    // 0 leaves the electric eye off; --trigger-hz itself accepts only values above 0.
    double triggerHz = 0;
    emulator::EyeMode eyeMode = emulator::EyeMode::Paced;
    std::string saveDir;
    unsigned long saveFirst = 1;
    std::string capture;
    unsigned long captureFirst = 0;  // 0: every datagram
    BoardFaults everyBoard;
    std::vector<std::pair<unsigned long, BoardFaults>> perBoard;  // in the order given
};

// A minus is refused up front because strtoul would turn -1 into a huge value. Base 0 reads 0x1F4
// as 500 and 010 as octal 8; 12x fails because reading stops before the end. out may be written
// even when the result is false.
bool number(const std::string& text, unsigned long limit, unsigned long& out) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 0);  // 0x.. accepted for codes
    return *end == '\0' && out <= limit;
}

// An empty text needs its own test, since strtod then stops at the terminator as if all had been
// read. NaN fails the range comparison and is refused too.
bool share(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && out >= 0.0 && out <= 1.0;
}

std::optional<emulator::SelfCheck> selfCheckNamed(const std::string& name) {
    if (name == "adc") return emulator::SelfCheck::Adc;
    if (name == "flash") return emulator::SelfCheck::Flash;
    if (name == "ddr") return emulator::SelfCheck::Ddr;
    if (name == "config") return emulator::SelfCheck::HeadConfigFile;
    if (name == "head") return emulator::SelfCheck::HeadDisconnected;
    return std::nullopt;
}

// One fault option into f; nullopt when flag is no fault option.
std::optional<bool> parseFault(const std::string& flag, const std::string& value, BoardFaults& f) {
    // The result has three cases: true for an option taken, false for a known option with a bad
    // value, nullopt to let parse() try its own options. A bad value may already be stored in f by
    // then, but parse() gives up on false.
    unsigned long n = 0;
    emulator::FaultPlan& p = f.plan;
    if (flag == "--drop") return share(value, p.dropShare);
    if (flag == "--lose") return share(value, p.lostReplyShare);
    if (flag == "--late") return share(value, p.lateShare);
    if (flag == "--duplicate") return share(value, p.duplicateShare);
    if (flag == "--busy") return share(value, p.busyShare);
    if (flag == "--delay") {
        const bool ok = number(value, 600000, n);
        p.delayMs = uint32_t(n);
        return ok;
    }
    if (flag == "--reply-code") {
        const bool ok = number(value, 0xFF, n);
        p.replyCode = uint8_t(n);
        return ok;
    }
    if (flag == "--fault-frame") {
        // Any word but "after" is stored as Instead; the return value then refuses the words that
        // are neither.
        p.faultFrame = value == "after" ? emulator::FaultPlan::FaultFrame::AfterReply
                                        : emulator::FaultPlan::FaultFrame::Instead;
        return value == "instead" || value == "after";
    }
    if (flag == "--silence-at") return number(value, 100000000, f.silenceAt);
    if (flag == "--silence-for") return number(value, 100000000, f.silenceFor);
    if (flag == "--silence-after-pages") {
        const bool ok = number(value, 100000000, n);
        f.silenceAfterPages = n;
        return ok;
    }
    if (flag == "--error-code") {
        const bool ok = number(value, 0xFFFFFFFFul, n);
        f.errorCode = n;
        return ok;
    }
    if (flag == "--self-check") {
        const auto check = selfCheckNamed(value);
        if (check) f.selfChecks.push_back(*check);
        return check.has_value();
    }
    if (flag == "--log") {
        f.log = value;
        return true;
    }
    if (flag == "--run-out-error") {
        f.runOutError = value == "1";
        return value == "0" || value == "1";
    }
    return std::nullopt;
}

// false after printing why.
bool parse(int argc, char** argv, Options& o) {
    // Points at the set that fault options fill: everyBoard until the first --board, then the
    // latest entry of perBoard. The other options stay global wherever they stand.
    BoardFaults* faults = &o.everyBoard;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Tested before the value check, because help is the one option without a value.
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
        if (const std::optional<bool> fault = parseFault(flag, value, *faults)) {
            ok = *fault;
        } else if (flag == "--config") {
            o.config = value;
        } else if (flag == "--seconds") {
            ok = number(value, 100000000, n);
            o.seconds = n;
        } else if (flag == "--board") {
            ok = number(value, 100000, n);
            // The copy takes the common faults given so far: --drop 0.1 --board 2 --delay 50 gives
            // board 2 both and the others only the drop. A second --board 2 begins again from
            // everyBoard, not from the first entry.
            o.perBoard.emplace_back(n, o.everyBoard);
            // Taken anew after the vector has grown, as growing can move its elements and
            // invalidate an earlier pointer.
            faults = &o.perBoard.back().second;
        } else if (flag == "--family") {
            const auto family = emulator::familyNamed(value);
            ok = family.has_value();
            if (ok) o.family = *family;
        } else if (flag == "--buffer") {
            ok = number(value, 100000, o.buffer) && o.buffer > 0;
        } else if (flag == "--trigger-hz") {
            char* end = nullptr;
            o.triggerHz = std::strtod(value.c_str(), &end);
            // An empty value is caught by the lower bound, because strtod returns 0 for it.
            ok = *end == '\0' && o.triggerHz > 0 && o.triggerHz <= 100000;
        } else if (flag == "--trigger-mode") {
            ok = value == "paced" || value == "free";
            o.eyeMode = value == "free" ? emulator::EyeMode::Free : emulator::EyeMode::Paced;
        } else if (flag == "--save-pages") {
            o.saveDir = value;
        } else if (flag == "--save-first") {
            ok = number(value, 100000, o.saveFirst);
        } else if (flag == "--capture") {
            o.capture = value;
        } else if (flag == "--capture-first") {
            ok = number(value, 1000000000, o.captureFirst);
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

void applyFaults(const BoardFaults& f, emulator::BoardServer& board) {
    board.setFaults(f.plan);
    // Silence needs a duration; a start given alone does nothing. When both kinds of start are
    // given, the page count wins. --silence-at 5000 --silence-for 2000 becomes silenceFor(2000,
    // 5000), duration first.
    if (f.silenceFor > 0 && f.silenceAfterPages) board.silenceAfterPages(*f.silenceAfterPages, uint32_t(f.silenceFor));
    else if (f.silenceFor > 0) board.silenceFor(uint32_t(f.silenceFor), uint32_t(f.silenceAt));
    if (f.errorCode) board.setErrorCode(uint32_t(*f.errorCode));
    for (emulator::SelfCheck check : f.selfChecks) board.setSelfCheckFault(check, true);
    if (!f.log.empty()) board.appendLog(f.log);
    board.setReportRunOut(f.runOutError);
}

}  // namespace

// Sets the boards up before start(), starts the electric eye after them, then prints a status line
// a second until a signal or the time limit. Exit codes are 1 for a bad option, board index,
// picture folder or capture file, 2 for a configuration that cannot be loaded, and 3 when the
// boards or the eye do not start.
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
    // Indexes count from 0, so with 4 boards the last is 3. The number of boards is not known
    // while the options are parsed, and the check must come before boards.board(index) is called.
    for (const auto& [index, faults] : options.perBoard) {
        if (index >= configured.size()) {
            std::cerr << "headboard_emulator: --board " << index << " but the configuration has " << configured.size()
                      << " boards\n";
            return 1;
        }
    }

    emulator::Emulator boards(configured, options.firmware, options.family);
    for (size_t i = 0; i < boards.size(); ++i) {
        boards.board(i).setPageBufferCapacity(options.buffer);
        boards.board(i).keepPrintedPages(0);  // nobody reads them here
        applyFaults(options.everyBoard, boards.board(i));
    }
    // Applied after the common faults and in command-line order, so a later entry for the same
    // board comes last.
    for (const auto& [index, faults] : options.perBoard) applyFaults(faults, boards.board(index));
    if (!options.saveDir.empty() && !boards.savePages(options.saveDir, options.saveFirst)) {
        std::cerr << "headboard_emulator: cannot create " << options.saveDir << "\n";
        return 1;
    }
    std::shared_ptr<emulator::PacketCapture> capture;
    if (!options.capture.empty()) {
        // One capture object is shared by all boards, so their datagrams go to a single file. It
        // is attached before start(), ahead of the first datagram.
        capture = emulator::PacketCapture::create(options.capture, options.captureFirst, error);
        if (!capture) {
            std::cerr << "headboard_emulator: " << error << "\n";
            return 1;
        }
        for (size_t i = 0; i < boards.size(); ++i) boards.board(i).setCapture(capture);
    }
    if (!boards.start()) {
        std::cerr << "headboard_emulator: " << boards.error() << "\n";
        return 3;
    }
    if (options.triggerHz > 0 && !boards.startTriggers(options.triggerHz, options.eyeMode)) {
        std::cerr << "headboard_emulator: cannot start the electric eye\n";
        return 3;
    }
    for (size_t i = 0; i < boards.size(); ++i)
        std::cout << "board " << i << " (" << boards.configured(i).name << ") on " << boards.board(i).address() << "\n";
    // Output to a pipe or file is usually buffered; the flush lets a waiting script see the
    // addresses at once.
    std::cout.flush();

    // Times below are milliseconds since this reading. The unsigned difference stays right when
    // the 32-bit counter wraps between the two readings.
    const uint32_t started = platform::tickCount();
    // Without --seconds the limit is one that a 32-bit elapsed time cannot reach. 64 bits are
    // needed because the longest time allowed, in milliseconds, does not fit in 32.
    const uint64_t limitMs = options.seconds ? uint64_t(*options.seconds) * 1000 : UINT64_MAX;
    uint64_t nextLine = 1000;
    for (;;) {
        const uint32_t elapsed = platform::tickCount() - started;
        if (elapsed >= limitMs) break;
        // The wait ends at the next status line or the limit, whichever comes first: at 1400 with
        // a line due at 2000 and a limit of 1700 it lasts 300. If that moment has passed, the wait
        // is 0 and not a wrapped unsigned value.
        const uint64_t until = std::min(limitMs, nextLine);
        if (platform::waitForTerminationSignal(uint32_t(until > elapsed ? until - elapsed : 0))) break;
        // The clock is read again since the wait took time. A turn prints one line and moves
        // nextLine by a fixed 1000, so after a stall until 3500 the lines for 2 and 3 s follow at
        // once and the next is due at 4000.
        if (platform::tickCount() - started >= nextLine) {
            std::cout << "[" << nextLine / 1000 << " s] " << boards.statusLine() << std::endl;
            nextLine += 1000;
        }
    }
    boards.stop();
    if (capture) {
        // A failed write is reported but leaves the exit code at 0.
        if (!capture->flush()) std::cerr << "headboard_emulator: cannot write the capture " << options.capture << "\n";
        std::cout << "capture: " << capture->datagrams() << " datagrams in " << options.capture << "\n";
    }
    std::cout << boards.summary(platform::tickCount() - started) << std::flush;
    return 0;
}
