#pragma once
// The print-port library copied into a fresh current folder beside its
// configuration file, loaded, with typed access to its exports.
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/dynlib.h"
#include "printport/front/OrvanePrintPortDLL.h"
#include "tests/support/TestSupport.h"

namespace fronttest {

// A configuration with nHeads heads. openLog is the bOpenLog text; nullptr
// leaves the attribute out.
std::string ConfigXml(int nHeads, const char* openLog = "true");

class DeployedLibrary {
public:
    // configXml empty: no configuration file beside the library.
    explicit DeployedLibrary(const std::string& configXml);

    template <typename Fn>
    Fn Export(const char* name) const {
        void* address = m_library->symbol(name);
        if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<Fn>(address);
    }

    // Replaces (or, with empty text, removes) the configuration file.
    void WriteConfig(const std::string& configXml) const;
    const std::string& Folder() const { return m_folder.path(); }
    // Every run-log file of the current folder, oldest first, joined.
    std::string RunLog() const;

private:
    testsupport::TempDir m_folder;
    std::unique_ptr<platform::DynamicLibrary> m_library;
};

// Number of occurrences of needle in text.
size_t CountOf(const std::string& text, const std::string& needle);

}  // namespace fronttest

// The export of that name from a DeployedLibrary, typed by its declaration.
#define EXPORT_OF(library, name) (library).Export<decltype(&name)>(#name)
