#include <unistd.h>

#include <cerrno>

#include "platform/common/msgbox_backend.h"

namespace platform::detail {

// No operator desktop here: the line goes to standard error and the call
// returns at once, so a monitor never hangs on a box nobody can close.
bool showSystemMessageBox(const text::WideString&, const text::WideString&, const std::atomic<bool>*) {
    return false;
}

void writeToStandardError(const std::string& line) {
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t wrote = ::write(STDERR_FILENO, at, left);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        at += wrote;
        left -= static_cast<size_t>(wrote);
    }
}

}  // namespace platform::detail
