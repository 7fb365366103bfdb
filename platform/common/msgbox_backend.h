#pragma once
// What each backend adds to the shared message-box dispatch.
#include <atomic>
#include <string>

#include "platform/text.h"

namespace platform::detail {

// Shows the box to an operator; false when there is no desktop to show it on.
bool showSystemMessageBox(const text::WideString& title, const text::WideString& message,
                          const std::atomic<bool>* stopWaiting);

void writeToStandardError(const std::string& line);

}  // namespace platform::detail
