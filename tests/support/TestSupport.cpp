#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/thread.h"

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
    const std::string base = env("TMPDIR", "/tmp");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = base + "/printport-test-" + std::to_string(platform::currentProcessId()) + "-" +
                                std::to_string(counter++);
        if (!platform::fs::exists(candidate) && platform::fs::createDirectory(candidate)) {
            m_path = candidate;
            break;
        }
    }
    if (m_path.empty()) throw std::runtime_error("cannot create a temporary folder");
    if (enter) {
        m_previous = platform::fs::currentDirectory();
        platform::fs::setCurrentDirectory(m_path);
    }
}

TempDir::~TempDir() {
    if (!m_previous.empty()) platform::fs::setCurrentDirectory(m_previous);
    if (std::getenv("PRINTPORT_KEEP_TEST_DIRS") == nullptr) removeTree(m_path);
}

std::string loopbackPrefix() {
    const uint32_t pid = platform::currentProcessId();
    const unsigned a = 16 + (pid >> 8) % 224;
    const unsigned b = pid & 0xFF;
    return "127." + std::to_string(a) + "." + std::to_string(b) + ".";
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

std::string deployLibrary(const std::string& folder, const std::string& configXml) {
    const std::string library = folder + "/libOrvanePrintPortDLL.so";
    if (!platform::fs::copyFile(binDir() + "/libOrvanePrintPortDLL.so", library))
        throw std::runtime_error("cannot copy the library from " + binDir());
    if (!configXml.empty()) writeText(folder + "/PrintParam_G5.xml", configXml);
    return library;
}

}  // namespace testsupport
