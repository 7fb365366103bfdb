#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/fs.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/udp.h"

namespace testsupport {

namespace {
std::string env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void removeTree(const std::string& path) {
    if (platform::fs::isDirectory(path)) {
        for (const auto& name : platform::fs::listDirectory(path)) removeTree(path + "/" + name);
    }
    platform::fs::removeFile(path);
}
}  // namespace

TempDir::TempDir(bool enter) {
    static int counter = 0;
    // On Windows TEMP unless TMPDIR names a folder (Wine: a Unix folder, so
    // that the Unix paths the build hands the tests stay on the same drive).
    const std::string base = env("TMPDIR", kWindows ? env("TEMP", ".").c_str() : "/tmp");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = base + platform::pathSeparator() + "printport-test-" +
                                std::to_string(platform::currentProcessId()) + "-" + std::to_string(counter++);
        if (!platform::fs::exists(candidate) && platform::fs::createDirectory(candidate)) {
            m_path = candidate;
            break;
        }
    }
    if (m_path.empty()) throw std::runtime_error("cannot create a temporary folder");
    if (kWindows) {
        // The path as the system reports it ("Z:\\tmp\\..."), so a test can
        // compare it with what a program or a module tells.
        const std::string previous = platform::fs::currentDirectory();
        if (platform::fs::setCurrentDirectory(m_path)) m_path = platform::fs::currentDirectory();
        platform::fs::setCurrentDirectory(previous);
    }
    if (enter) {
        m_previous = platform::fs::currentDirectory();
        platform::fs::setCurrentDirectory(m_path);
    }
}

std::string TempDir::file(const std::string& name) const { return m_path + platform::pathSeparator() + name; }

TempDir::~TempDir() {
    if (!m_previous.empty()) platform::fs::setCurrentDirectory(m_previous);
    if (std::getenv("PRINTPORT_KEEP_TEST_DIRS") == nullptr) removeTree(m_path);
}

namespace {

// "127.A.B." with A from 16 to 239: 224 * 256 prefixes, none of them 127.0.0.
constexpr uint32_t kPrefixCount = 224 * 256;
constexpr uint16_t kClaimPort = 65000;  // above the ephemeral range: nobody else binds it

std::string prefixText(uint32_t slot) {
    return "127." + std::to_string(16 + slot / 256) + "." + std::to_string(slot % 256) + ".";
}

// A prefix is claimed by holding a socket bound to its host 255: one process at
// a time can bind it, on the whole machine (whichever build folder the test
// comes from), and the claim ends with the process however it ends.
std::string claimLoopbackPrefix(platform::UdpSocket& claim) {
    const uint32_t start = platform::currentProcessId() % kPrefixCount;
    for (uint32_t i = 0; i < kPrefixCount; ++i) {
        const uint32_t slot = (start + i) % kPrefixCount;
        uint32_t address = 0;
        if (!claim.open() || !platform::parseIPv4(prefixText(slot) + "255", address))
            throw std::runtime_error("cannot open a socket to claim loopback addresses");
        if (claim.bind({address, kClaimPort})) return prefixText(slot);
        claim.close();
    }
    throw std::runtime_error("every loopback prefix is claimed");
}

}  // namespace

std::string loopbackPrefix() {
    // Never destroyed: closed at exit, the claim would free the addresses
    // while this process's other sockets on them still close (under Wine the
    // server closes those later), and a test starting then could take the
    // prefix and find its ports taken. The system closes it with the rest.
    static platform::UdpSocket* const claim = std::make_unique<platform::UdpSocket>().release();
    static const std::string prefix = claimLoopbackPrefix(*claim);
    return prefix;
}

std::string loopbackAddress(int host) { return loopbackPrefix() + std::to_string(host); }

std::string binDir() { return env("PRINTPORT_BIN_DIR", "build/bin"); }
std::string sourceDir() { return env("PRINTPORT_SOURCE_DIR", "."); }

void writeText(const std::string& path, const std::string& text) {
    if (!platform::fs::writeFile(path, text)) throw std::runtime_error("cannot write " + path);
}

void makeFifo(const std::string& path) {
    if (platform::runProcess("/usr/bin/mkfifo", {path}).exitCode != 0)
        throw std::runtime_error("cannot make the pipe " + path);
}

std::string readText(const std::string& path) {
    auto content = platform::fs::readFile(path);
    if (!content) throw std::runtime_error("cannot read " + path);
    return *content;
}

std::string sharedLibraryFile(const std::string& name) { return kWindows ? name + ".dll" : "lib" + name + ".so"; }

std::string programFile(const std::string& name) { return kWindows ? name + ".exe" : name; }

platform::ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                   const platform::ProcessOptions& options) {
    platform::ProcessResult result = platform::runProcess(program, arguments, options);
    if (kWindows) {
        for (std::string* text : {&result.standardOutput, &result.standardError}) {
            std::string plain;
            plain.reserve(text->size());
            for (size_t i = 0; i < text->size(); ++i) {
                if ((*text)[i] != '\r' || i + 1 == text->size() || (*text)[i + 1] != '\n') plain.push_back((*text)[i]);
            }
            *text = std::move(plain);
        }
        if (result.started && result.signal == 0) result.exitCode &= 0xFF;
    }
    return result;
}

std::string deployLibrary(const std::string& folder, const std::string& configXml) {
    const std::string file = sharedLibraryFile("OrvanePrintPortDLL");
    const std::string library = folder + "/" + file;
    if (!platform::fs::copyFile(binDir() + "/" + file, library))
        throw std::runtime_error("cannot copy the library from " + binDir());
    if (!configXml.empty()) writeText(folder + "/PrintParam_G5.xml", configXml);
    return library;
}

}  // namespace testsupport
