// A card library for tests: it records every call in "card_calls.log" in the
// current folder and answers with the results named in "card_results.txt"
// there ("correction <n>" and "program <n>" lines; 0 when absent).
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "scan_loader/card/CardLibrary.h"

namespace {

// A line counts only when the call name is followed by a space, and the first such line wins. For
// "correction -32768" the 11 characters of "correction " are cut off and -32768 is parsed. Text
// that is no number, or one outside 16 bits, leaves the value at 0.
std::int16_t resultFor(std::string_view call) {
    const auto text = platform::fs::readFile("card_results.txt");
    if (!text) return 0;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.substr(0, call.size() + 1) != std::string(call) + " ") continue;
        line.remove_prefix(call.size() + 1);
        std::int16_t value = 0;
        std::from_chars(line.data(), line.data() + line.size(), value);
        return value;
    }
    return 0;
}

// The attribute has the compiler check arguments against the format; it sits on a separate
// declaration because GCC rejects it on a definition.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    // Longer text is cut to 511 characters and still ends in a null.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    platform::fs::appendToFile("card_calls.log", std::string(line) + "\n");
}

}  // namespace

extern "C" {

std::int16_t load_correction_file(const char* fileName, std::int16_t tableNumber, double scaleX, double scaleY,
                                  double rotation, double offsetX, double offsetY) {
    // Logged before the result is looked up, so a failing call is recorded too. %.17g keeps every
    // double distinct yet prints 1.0 as plain "1".
    record("load_correction_file(%s, %d, %.17g, %.17g, %.17g, %.17g, %.17g)", fileName ? fileName : "(null)",
           tableNumber, scaleX, scaleY, rotation, offsetX, offsetY);
    return resultFor("correction");
}

std::int16_t load_program_file(const char* fileName) {
    record("load_program_file(%s)", fileName ? fileName : "(null)");
    return resultFor("program");
}

}
