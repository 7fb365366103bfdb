#pragma once
// Message boxes for the operator. The line "<title>: <text>" in UTF-8 goes
// to the sink (the run log) in any case.
//  - Windows: a modal MessageBoxW over the foreground window; the call returns
//    when the operator closes it. A box that cannot be shown (no desktop)
//    writes the line to standard error instead.
//  - POSIX: there is no operator desktop; the line also goes to standard
//    error and the call returns at once, so a monitor thread never hangs on a
//    box nobody can close.
#include <atomic>
#include <functional>
#include <string>

#include "platform/text.h"

namespace platform {

// With stopWaiting given, the wait for the operator also ends once it is true
// (the box stays up): on Windows the box is on a thread of its own that runs
// only system code, so a library may be unloaded while its box is up.
void messageBox(const text::WideString& title, const text::WideString& message,
                const std::atomic<bool>* stopWaiting = nullptr);

// Where the UTF-8 line also goes (the library points it at its run log).
void setMessageBoxSink(std::function<void(const std::string& utf8Line)> sink);

// Test seam: while set, boxes go to the capture instead of standard error and
// the sink. Pass an empty function to end the capture.
void setMessageBoxCapture(std::function<void(const text::WideString& title, const text::WideString& message)> capture);

}  // namespace platform
