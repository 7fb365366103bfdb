/*
 * Runs a child program to its end, feeding its standard input and collecting its output and errors
 * under a deadline. The parent prepares arguments, environment and descriptors, forks, and learns
 * through a separate status pipe whether exec worked. One poll loop then moves data in all three
 * directions, so that neither side blocks on a full buffer, while it also watches for the child's
 * exit and the timeout. A final loop reaps the child if that has not happened yet, and its wait
 * status becomes an exit code or a signal number.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Setting the descriptor to -1 makes a second close harmless and tells the poll loop that the
// stream is finished.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The child's environment: the current one with the options' entries added or replaced.
std::vector<std::string> buildEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> entries;
    for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
        const char* equals = std::strchr(*at, '=');
        // Whole keys are compared, so an extra "PATH" replaces "PATH=/bin" but leaves "PATHS=x"
        // alone. An entry without '=' counts as all key.
        const std::string key = equals == nullptr ? std::string(*at) : std::string(*at, static_cast<size_t>(equals - *at));
        if (extra.find(key) == extra.end()) {
            entries.emplace_back(*at);
        }
    }
    for (const auto& [key, value] : extra) {
        entries.push_back(key + "=" + value);
    }
    return entries;
}

// The result points into the strings of texts, which must outlive it and stay unmodified. The
// closing null is the end mark execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

// The program is passed to execve, which does no PATH search, so it must be a path to the file.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    ProcessResult result;

    // Everything the child needs is built before fork: after fork in a
    // threaded process only async-signal-safe calls are allowed.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<std::string> envp = buildEnvironment(options.environment);
    std::vector<char*> envpPointers = pointers(envp);
    const char* workingDirectory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

    // Standard input is a socket so that writing to a child that stopped
    // reading fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    int status[2] = {-1, -1};  // carries errno when exec fails
    auto closeAll = [&] {
        for (int* pair : {input, output, error, status}) {
            closeFd(pair[0]);
            closeFd(pair[1]);
        }
    };
    // Close-on-exec keeps these descriptors out of the new program; the copies dup2 makes on 0, 1
    // and 2 do not carry the flag and stay open.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(error, O_CLOEXEC) != 0 || ::pipe2(status, O_CLOEXEC) != 0) {
        closeAll();
        return result;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        closeAll();
        return result;
    }
    if (pid == 0) {
        // A blocked signal mask and an ignored SIGPIPE would both survive exec, so the child
        // resets them first.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (::dup2(input[1], STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
            ::dup2(error[1], STDERR_FILENO) < 0 || (workingDirectory != nullptr && ::chdir(workingDirectory) != 0)) {
            const int why = errno;
            (void)!::write(status[1], &why, sizeof why);
            ::_exit(127);
        }
        ::execve(program.c_str(), argvPointers.data(), envpPointers.data());
        const int why = errno;
        (void)!::write(status[1], &why, sizeof why);
        ::_exit(127);
    }

    // The parent must drop the child's ends: while it held output[1] or error[1] it would never
    // see end of file, and with status[1] open the read below would never return after a
    // successful exec.
    closeFd(input[1]);
    closeFd(output[1]);
    closeFd(error[1]);
    closeFd(status[1]);

    int execError = 0;
    ssize_t got;
    do {
        got = ::read(status[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    closeFd(status[0]);
    // A successful exec closes the status pipe and read returns 0; a full int means the child
    // failed before or at exec. That child is still reaped here, so no zombie remains, and started
    // is not set.
    if (got == static_cast<ssize_t>(sizeof execError)) {
        closeAll();
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return result;
    }
    result.started = true;

    ::fcntl(input[0], F_SETFL, ::fcntl(input[0], F_GETFL) | O_NONBLOCK);
    size_t written = 0;
    // With nothing to send, closing at once gives the child end of file on its standard input.
    if (options.standardInput.empty()) {
        closeFd(input[0]);
    }

    const int64_t deadline = monotonicMs() + options.timeoutMs;
    bool killed = false;
    bool reaped = false;
    bool lost = false;
    int waitStatus = 0;
    // Reaps the child; Running only without blocking, Gone when it was
    // reaped elsewhere (SIGCHLD ignored) so no status is left.
    enum class Child { Reaped, Running, Gone };
    auto reap = [&](bool block) {
        for (;;) {
            const pid_t reapedPid = ::waitpid(pid, &waitStatus, block ? 0 : WNOHANG);
            if (reapedPid == pid) {
                reaped = true;
                return Child::Reaped;
            }
            if (reapedPid == 0) {
                return Child::Running;
            }
            if (errno != EINTR) {
                // Also set when no status is left, because the loops below use it to mean that pid
                // must no longer be waited for or killed.
                reaped = true;
                lost = true;
                return Child::Gone;
            }
        }
    };
    // Output still open after the child ended belongs to a program it left
    // behind; it is read for a short while only.
    constexpr int64_t kGraceMs = 500;
    int64_t graceEnd = 0;
    while (output[0] >= 0 || error[0] >= 0) {
        const int64_t now = monotonicMs();
        // Once reaped is set, reap is not called again, so graceEnd is fixed a single time, 500 ms
        // after the exit was noticed.
        if (!reaped && reap(false) != Child::Running) {
            graceEnd = now + kGraceMs;
        }
        if (reaped && now >= graceEnd) {
            break;
        }
        if (!reaped && now >= deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd watch[3];
        nfds_t count = 0;
        int* owners[3];
        if (input[0] >= 0) {
            watch[count] = {input[0], POLLOUT, 0};
            owners[count++] = &input[0];
        }
        if (output[0] >= 0) {
            watch[count] = {output[0], POLLIN, 0};
            owners[count++] = &output[0];
        }
        if (error[0] >= 0) {
            watch[count] = {error[0], POLLIN, 0};
            owners[count++] = &error[0];
        }
        const int64_t left = (reaped ? graceEnd : deadline) - now;
        // The wait is capped at 50 ms because a child's exit does not itself wake poll: with 1200
        // ms left it waits 50, with 20 left it waits 20.
        const int rc = ::poll(watch, count, static_cast<int>(left > 50 ? 50 : left));
        if (rc < 0 && errno != EINTR) {
            break;
        }
        for (nfds_t i = 0; rc > 0 && i < count; ++i) {
            if (watch[i].revents == 0) {
                continue;
            }
            // A reference to the original slot, so that closeFd below marks it -1 and the next
            // pass leaves it out.
            int& fd = *owners[i];
            if (&fd == &input[0]) {
                const ssize_t sent = ::send(fd, options.standardInput.data() + written,
                                            options.standardInput.size() - written, MSG_NOSIGNAL);
                if (sent > 0) {
                    written += static_cast<size_t>(sent);
                }
                // A full socket buffer (EAGAIN) is retried on a later pass. Other errors, such as
                // EPIPE, end the input without failing the run; closing after the last byte gives
                // the child end of file.
                if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == options.standardInput.size()) {
                    closeFd(fd);
                }
                continue;
            }
            char chunk[65536];
            const ssize_t read = ::read(fd, chunk, sizeof chunk);
            if (read > 0) {
                (&fd == &output[0] ? result.standardOutput : result.standardError).append(chunk, static_cast<size_t>(read));
            } else if (read == 0 || (errno != EINTR && errno != EAGAIN)) {
                closeFd(fd);
            }
        }
    }
    closeAll();

    // The child closed its output but may still run: wait for it within the deadline.
    while (!reaped) {
        // After SIGKILL the wait may block, since the child is about to end; before that it only
        // checks, with a 2 ms pause between checks.
        if (reap(killed) == Child::Running) {
            if (monotonicMs() >= deadline) {
                ::kill(pid, SIGKILL);
                killed = true;
            } else {
                timespec pause{0, 2000000};
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    // The child did run, so started stays true, but there is no status to decode.
    if (lost) {
        return result;
    }
    if (WIFEXITED(waitStatus)) {
        result.exitCode = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.signal = WTERMSIG(waitStatus);
    }
    return result;
}

}  // namespace platform
