#include "tests/front/DeployedLibrary.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/fs.h"

namespace fronttest {

std::string BoardAddress(int nBoard) { return testsupport::loopbackAddress(10 + nBoard); }

void CopySampleWaveform(const std::string& folder) {
    platform::fs::createDirectory(folder + "/waveforms");
    platform::fs::copyFile(testsupport::sourceDir() + "/examples/waveforms/GH2220_2bit.dat",
                           folder + "/waveforms/GH2220_2bit.dat");
}

std::unique_ptr<emulator::Emulator> StartEmulatedBoards(int nBoards) {
    std::vector<emulator::ConfiguredBoard> boards;
    for (int i = 0; i < nBoards; ++i) boards.push_back({"Head" + std::to_string(i + 1), BoardAddress(i), kBoardPort});
    auto pBoards = std::make_unique<emulator::Emulator>(std::move(boards));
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

DeployedLibrary::DeployedLibrary(const std::string& configXml, int nBoards) : m_boards(StartEmulatedBoards(nBoards)) {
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

void DeployedLibrary::WriteConfig(const std::string& configXml) const {
    const std::string path = m_folder.file("PrintParam_G5.xml");
    if (configXml.empty()) {
        platform::fs::removeFile(path);
    } else {
        testsupport::writeText(path, configXml);
    }
}

std::string DeployedLibrary::RunLog() const {
    const std::string folder = m_folder.file("Log_OrvanePrintPort");
    // Names are "Log_<year>_<month>_..._<ms>.txt" without leading zeros: order them by those numbers.
    std::vector<std::pair<std::vector<unsigned long>, std::string>> files;
    for (const auto& name : platform::fs::listDirectory(folder)) {
        std::vector<unsigned long> stamp;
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
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

}  // namespace fronttest
