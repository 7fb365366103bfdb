/*
 * Runs a child program to its end, feeding it standard input and collecting its output, error text
 * and exit code. Path, command line and environment are first turned into wide text, then the
 * child starts on one end of each of three pipes. Two reader threads and a writer thread move the
 * data while the caller waits for the process. They use handles and strings that belong to this
 * one call, so all are joined before the result is returned.
 */
#include "platform/process.h"

#include <windows.h>

#include <cwctype>
#include <thread>

#include "platform/win32/Common.h"

namespace platform {

namespace {

// Owns one handle; copying is off so that no two owners close the same one. Null and
// INVALID_HANDLE_VALUE both count as empty, and close() resets to null, so the destructor does
// nothing after an early close.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    HANDLE* out() { return &m_handle; }
    void close() {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

// One argument as the C runtime's command-line parser reads it back.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    // Backslashes alone need no quotes: C:\dir\x goes in as it is. An empty argument does need
    // them, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += argument[i];
    }
    line += L'"';
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) {
            return false;
        }
    }
    return true;
}

// The current environment with the options' entries added or replaced; names
// compare without case, as Windows does.
bool buildEnvironment(const std::map<std::string, std::string>& extra, std::wstring& block) {
    // All entries are converted first, so text that cannot be converted fails before block is
    // touched.
    std::vector<std::pair<std::wstring, std::wstring>> added;
    for (const auto& [key, value] : extra) {
        std::wstring wideKey;
        std::wstring wideValue;
        if (!win32::toWide(key, wideKey) || !win32::toWide(value, wideValue)) {
            return false;
        }
        added.emplace_back(std::move(wideKey), std::move(wideValue));
    }
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* at = current; at != nullptr && *at != L'\0'; at += wcslen(at) + 1) {
        const std::wstring entry = at;
        const size_t equals = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        // For =C:=C:\work the search from index 1 finds the second '=' and the name is =C:, where
        // a search from 0 would give an empty name.
        const std::wstring key = entry.substr(0, equals);
        bool replaced = false;
        for (const auto& pair : added) {
            replaced = replaced || sameName(pair.first, key);
        }
        if (!replaced) {
            block += entry;
            block += L'\0';
        }
    }
    FreeEnvironmentStringsW(current);
    for (const auto& [key, value] : added) {
        block += key + L"=" + value;
        block += L'\0';
    }
    // Each entry ends in a null and one more ends the block: A=1 and B=2 become A=1\0B=2\0\0.
    block += L'\0';
    return true;
}

// Ends when ReadFile fails, as it does once the last write end is closed or the read is cancelled.
// The string belongs to the reading thread until that is joined.
void drain(HANDLE pipe, std::string& into) {
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        into.append(chunk, got);
    }
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    ProcessResult result;

    std::wstring application;
    // A relative program path names a file of the working directory, as on POSIX.
    const bool relative = !program.empty() && program[0] != '/' && program[0] != '\\' &&
                          (program.size() < 2 || program[1] != ':');
    const std::string located = relative && !options.workingDirectory.empty() &&
                                        program.find_first_of("/\\") != std::string::npos
                                    ? options.workingDirectory + "\\" + program
                                    : program;
    if (!win32::toWidePath(located, application)) {
        return result;
    }
    // "folder/port_console" names "folder\port_console.exe".
    if (GetFileAttributesW(application.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW((application + L".exe").c_str()) != INVALID_FILE_ATTRIBUTES) {
        application += L".exe";
    }
    std::wstring commandLine;
    appendQuoted(commandLine, application);
    for (const std::string& argument : arguments) {
        std::wstring wide;
        if (!win32::toWide(argument, wide)) {
            return result;
        }
        appendQuoted(commandLine, wide);
    }
    std::wstring environment;
    if (!buildEnvironment(options.environment, environment)) {
        return result;
    }
    std::wstring workingDirectory;
    if (!options.workingDirectory.empty() && !win32::toWidePath(options.workingDirectory, workingDirectory)) {
        return result;
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle inputRead, inputWrite, outputRead, outputWrite, errorRead, errorWrite;
    if (!CreatePipe(inputRead.out(), inputWrite.out(), &inherit, 0) ||
        !CreatePipe(outputRead.out(), outputWrite.out(), &inherit, 0) ||
        !CreatePipe(errorRead.out(), errorWrite.out(), &inherit, 0)) {
        return result;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(inputWrite.get(), HANDLE_FLAG_INHERIT, 0);
    // A child holding its own copy of inputWrite would keep its standard input open and never see
    // the end of it.
    SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errorRead.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead.get();
    startup.hStdOutput = outputWrite.get();
    startup.hStdError = errorWrite.get();
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // The flag for a Unicode environment must stay, as the block is wide text.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &process)) {
        return result;
    }
    result.started = true;
    Handle processHandle(process.hProcess);
    CloseHandle(process.hThread);
    // The parent's copies of the child's ends must go now: while one write end stays open here,
    // the readers never see the end of the output.
    inputRead.close();
    outputWrite.close();
    errorWrite.close();

    // Pipes hold a limited amount, so input, output and errors move at the same time; done in
    // turn, parent and child could each block on a full pipe.
    std::thread outputReader(drain, outputRead.get(), std::ref(result.standardOutput));
    std::thread errorReader(drain, errorRead.get(), std::ref(result.standardError));
    std::thread inputWriter([&] {
        const std::string& input = options.standardInput;
        size_t written = 0;
        while (written < input.size()) {
            DWORD wrote = 0;
            const DWORD chunk = static_cast<DWORD>(input.size() - written > 65536 ? 65536 : input.size() - written);
            if (!WriteFile(inputWrite.get(), input.data() + written, chunk, &wrote, nullptr) || wrote == 0) {
                break;
            }
            written += wrote;
        }
        // Closing the write end is what tells the child that its input is over.
        inputWrite.close();
    });

    const DWORD waited = WaitForSingleObject(processHandle.get(), options.timeoutMs);
    bool killed = false;
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(processHandle.get(), 1);
        killed = true;
        // TerminateProcess returns before the process is gone; this second wait makes the exit
        // code below final.
        WaitForSingleObject(processHandle.get(), INFINITE);
    }
    // A program the child left behind may hold the pipes open: give it a
    // short while, then stop reading.
    inputWriter.join();
    for (std::thread* reader : {&outputReader, &errorReader}) {
        HANDLE pipe = reader == &outputReader ? outputRead.get() : errorRead.get();
        DWORD available = 0;
        // Peeking fails once the pipe is broken, which ends the loop early; otherwise 50 sleeps of
        // 10 ms give about half a second.
        for (int i = 0; i < 50 && PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr); ++i) {
            Sleep(10);
        }
        CancelIoEx(pipe, nullptr);
        reader->join();
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(processHandle.get(), &exitCode);
    result.exitCode = static_cast<int>(exitCode);
    // Windows has no signals: a program ended by the timeout reports the
    // kill signal's number, as it would elsewhere.
    result.signal = killed ? 9 : 0;
    return result;
}

}  // namespace platform
