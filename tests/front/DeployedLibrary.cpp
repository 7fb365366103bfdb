/*
 * Sets up what the front tests run against: emulated boards on loopback addresses, a temporary
 * folder with waveform, configuration and library, and the loaded library itself. Board numbers
 * tie the parts together, since StartEmulatedBoards and ConfigXml both take addresses from
 * BoardAddress and so agree on who answers where. The constructor starts the boards before the
 * library is loaded, and tests then call exports and look at the boards for the effect. RunLog
 * reads the log files the library leaves in the folder, waiting until lines still queued have been
 * written.
 */
#include "tests/front/DeployedLibrary.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace fronttest {

// Boards start at loopback number 10, which keeps them clear of number 1, the local address
// ConfigXml gives to every head.
std::string BoardAddress(int nBoard) { return testsupport::loopbackAddress(10 + nBoard); }

void CopySampleWaveform(const std::string& folder) {
    // The folder has to exist before the copy; ConfigXml names the file by the relative path
    // waveforms/GH2220_2bit.dat.
    platform::fs::createDirectory(folder + "/waveforms");
    platform::fs::copyFile(testsupport::sourceDir() + "/examples/waveforms/GH2220_2bit.dat",
                           folder + "/waveforms/GH2220_2bit.dat");
}

std::unique_ptr<emulator::Emulator> StartEmulatedBoards(int nBoards) {
    std::vector<emulator::ConfiguredBoard> boards;
    for (int i = 0; i < nBoards; ++i) boards.push_back({"Head" + std::to_string(i + 1), BoardAddress(i), kBoardPort});
    auto pBoards = std::make_unique<emulator::Emulator>(std::move(boards));
    // A failed start throws here, so that a test does not go on to report it as a fault of the
    // library.
    if (!pBoards->start()) throw std::runtime_error("emulated boards: " + pBoards->error());
    return pBoards;
}

std::string ConfigXml(int nHeads, const char* openLog, int nFirstBoard) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PrintController>\n";
    xml += "\t<SystemConfig Name=\"System\" EncoderResolution=\"10583\" TimeOut=\"50\" QueryStatusInterval=\"50\"";
    if (openLog != nullptr) xml += std::string(" bOpenLog=\"") + openLog + "\"";
    xml += " >\n";
    xml += "\t\t<Waveforms>\n\t\t\t<Waveform WaveName=\"GH2220_2bit\" WaveId=\"1\" ColorPane=\"0\" "
           "WaveformFile=\"waveforms/GH2220_2bit.dat\" />\n\t\t</Waveforms>\n";
    xml += "\t\t<Hardware Optocoupler1=\"0\" Optocoupler2=\"0\" Optocoupler3=\"0\" Optocoupler4=\"0\" />\n";
    for (int n = 0; n < nHeads; ++n) {
        // Names count from the head, ports and addresses from the board: ConfigXml(1, "true", 2)
        // describes Head1 with local port 6002 and the address of board 2.
        const int i = nFirstBoard + n;
        const std::string index = std::to_string(n + 1);
        xml += "\t\t<PrintHeader Name=\"Head" + index + "\" ColorPane=\"0\" Xdpi=\"600\" Ydpi=\"600\" IsEnable=\"true\" >\n";
        xml += "\t\t\t<NetParam LocalAddress=\"" + testsupport::loopbackAddress(1) + "\" LocalPort=\"" +
               std::to_string(6000 + i) + "\" RemoteAddress=\"" + BoardAddress(i) + "\" RemotePort=\"" +
               std::to_string(kBoardPort) + "\" CheckConnect=\"true\" />\n";
        xml += "\t\t\t<PrintNozzleBank Name=\"A\" IsEnable=\"true\" ColorPane=\"0\" DrivePowerVoltage=\"20.0\" "
               "XLocalMMTarget=\"0.000000\" XOffset=\"0\" WaveId=\"1\" />\n";
        xml += "\t\t</PrintHeader>\n";
    }
    xml += " \t</SystemConfig>\n</PrintController>\n";
    return xml;
}

std::string WideSpreadConfig(int nHeads) {
    std::string xml = ConfigXml(nHeads);
    // This must stay letter for letter what ConfigXml writes, because the position of the two
    // limits is found by searching for it.
    const std::string anchor = "QueryStatusInterval=\"50\"";
    xml.insert(xml.find(anchor) + anchor.size(),
               " DetectedPdNumMaxDiffValueAmongAllBoards=\"1000\" PrintedImageNumMaxDiffValueAmongAllBoards=\"1000\"");
    return xml;
}

DeployedLibrary::DeployedLibrary(const std::string& configXml, int nBoards) : m_boards(StartEmulatedBoards(nBoards)) {
    // Waveform and configuration are in place before Load, so the library finds both from its
    // first call on.
    CopySampleWaveform(m_folder.path());
    m_path = testsupport::deployLibrary(m_folder.path(), configXml);
    Load();
}

void DeployedLibrary::Load() {
    std::string error;
    m_library = platform::DynamicLibrary::open(m_path, &error);
    if (!m_library) throw std::runtime_error("cannot load " + m_path + ": " + error);
}

// Unloading the library ends its threads; a host would call UninitDevice first.
DeployedLibrary::~DeployedLibrary() = default;

// Changes the file only; a library already initialised has to be told to read it again, or be
// initialised anew.
void DeployedLibrary::WriteConfig(const std::string& configXml) const {
    const std::string path = m_folder.file("PrintParam_G5.xml");
    if (configXml.empty()) {
        platform::fs::removeFile(path);
    } else {
        testsupport::writeText(path, configXml);
    }
}

namespace {

// The time of a log line beginning at `at` ("%u-%u-%u %u:%u:%u:%u  ").
std::vector<unsigned long> LineTime(const std::string& text, size_t at) {
    std::vector<unsigned long> time;
    // The digit check keeps stoul from throwing on a line that does not begin with a time; such a
    // line gives an empty or short result.
    while (time.size() < 7 && at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        size_t used = 0;
        time.push_back(std::stoul(text.substr(at, 12), &used));
        // Steps over the number and the one separator after it, whichever of '-', ' ' or ':' it
        // is.
        at += used + 1;
    }
    return time;
}

}  // namespace

// An initialised library hands its lines to a writer thread, which appends
// them a few milliseconds later, in the order they were made. Its heartbeat
// logs a line every 500 ms: once one made after this call is in the file,
// every line made before the call is too.
std::string DeployedLibrary::RunLog() const {
    std::string text = LogFiles();
    if (!m_library) return text;
    const size_t init = text.rfind("      GetModuleFileNameA path is : ");
    const size_t uninit = text.rfind("---------UninitDevice()---------");
    // The last marker of each kind decides, so a library initialised again after an UninitDevice
    // is waited for once more.
    if (init == std::string::npos || (uninit != std::string::npos && uninit > init)) return text;
    const int status = EXPORT_OF(*this, GetDeviceStatus)();
    if (status == 5 || status == 7 || status == 11) return text;  // no initialised unit: no writer
    const platform::LocalTime now = platform::localTime();
    const std::vector<unsigned long> callTime{now.year, now.month,  now.day,        now.hour,
                                              now.minute, now.second, now.millisecond};
    const std::string heartbeat = "      CheckIsDLLAlive().\r\n";
    // Gives up after about 5 seconds of sleeping and returns what the files hold by then, leaving
    // the caller's own check to fail.
    for (int waited = 0; waited < 5000; waited += 10) {
        const size_t at = text.rfind(heartbeat);
        if (at != std::string::npos) {
            const size_t lineStart = text.rfind('\n', at);
            // The times compare number by number from the year down. It must be strictly later, as
            // a heartbeat of the same millisecond may have been made before the call.
            if (LineTime(text, lineStart == std::string::npos ? 0 : lineStart + 1) > callTime) return text;
        }
        platform::sleepMs(10);
        text = LogFiles();
    }
    return text;
}

std::string DeployedLibrary::LogFiles() const {
    const std::string folder = m_folder.file("Log_OrvanePrintPort");
    // Names are "Log_<year>_<month>_..._<ms>.txt" without leading zeros: order them by those numbers.
    std::vector<std::pair<std::vector<unsigned long>, std::string>> files;
    for (const auto& name : platform::fs::listDirectory(folder)) {
        std::vector<unsigned long> stamp;
        // Collects each run of digits as a number. Compared as text, month 10 would sort before
        // month 9.
        for (size_t at = name.find_first_of("0123456789"); at != std::string::npos;
             at = name.find_first_of("0123456789", name.find_first_not_of("0123456789", at))) {
            stamp.push_back(std::stoul(name.substr(at)));
        }
        files.emplace_back(std::move(stamp), name);
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& file : files) text += testsupport::readText(folder + "/" + file.second);
    return text;
}

size_t CountOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    // Counts without overlap, so "aa" occurs twice in "aaaa". The needle must not be empty, or the
    // search would never advance.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

}  // namespace fronttest
