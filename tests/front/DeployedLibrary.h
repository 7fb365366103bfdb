#pragma once
// The print-port library copied into a fresh current folder beside its
// configuration file, loaded, with typed access to its exports.
#include <memory>
#include <stdexcept>
#include <string>

#include "emulator/Emulator.h"
#include "platform/dynlib.h"
#include "printport/front/OrvanePrintPortDLL.h"
#include "tests/support/TestSupport.h"

namespace fronttest {

// The number of emulated boards every DeployedLibrary starts; ConfigXml(n)
// names the first n of them.
constexpr int kEmulatedBoards = 4;
// Board i of a test process: the address and port its configuration names.
std::string BoardAddress(int nBoard);
constexpr uint16_t kBoardPort = 5000;

// A configuration with nHeads heads (at most kEmulatedBoards answer), each
// driven by the sample waveform the deployment folder holds. openLog is the
// bOpenLog text; nullptr leaves the attribute out. The heads use the boards
// (and local ports) from nFirstBoard on.
std::string ConfigXml(int nHeads, const char* openLog = "true", int nFirstBoard = 0);

// ConfigXml for a job: the emulated eye fires faster than a real line, board
// after board, and the poll reads the boards' counts at different moments, so
// under load they spread more than the default 2 without anything being wrong.
std::string WideSpreadConfig(int nHeads);

// The sample waveform file ConfigXml names, copied into folder.
void CopySampleWaveform(const std::string& folder);

// nBoards emulated boards at the addresses ConfigXml names.
std::unique_ptr<emulator::Emulator> StartEmulatedBoards(int nBoards = kEmulatedBoards);

class DeployedLibrary {
public:
    // configXml empty: no configuration file beside the library.
    explicit DeployedLibrary(const std::string& configXml, int nBoards = kEmulatedBoards);
    ~DeployedLibrary();

    template <typename Fn>
    Fn Export(const char* name) const {
        void* address = m_library->symbol(name);
        if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<Fn>(address);
    }

    // Replaces (or, with empty text, removes) the configuration file.
    void WriteConfig(const std::string& configXml) const;
    const std::string& Folder() const { return m_folder.path(); }
    emulator::Emulator& Boards() const { return *m_boards; }
    // Unloads the library as a host's FreeLibrary / dlclose does.
    void Unload() { m_library.reset(); }
    // Loads it again after Unload.
    void Load();
    // Every run-log file of the current folder, oldest first, joined, with
    // every line made before the call.
    std::string RunLog() const;

private:
    std::string LogFiles() const;
    testsupport::TempDir m_folder;
    // The boards outlive the library, whose unloading joins its threads.
    std::unique_ptr<emulator::Emulator> m_boards;
    std::string m_path;
    std::unique_ptr<platform::DynamicLibrary> m_library;
};

// Number of occurrences of needle in text.
size_t CountOf(const std::string& text, const std::string& needle);

}  // namespace fronttest

// The export of that name from a DeployedLibrary, typed by its declaration.
#define EXPORT_OF(library, name) (library).Export<decltype(&name)>(#name)
