// Arms the crash handler with the tag "v1.0", prints its process id and dies
// the way the first argument says ("exhaust" instead starts threads until the
// system refuses one, which needs a limit set by the caller; "where" prints
// the program's own module path after leaving its folder).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/crash.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/thread.h"

namespace {

int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_seven = 7;

int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth > 0 ? recurse(depth + 1) + frame[0] : 0;
}

void die(const char* how) {
    if (std::strcmp(how, "null") == 0) {
        *g_nowhere = 1;
    } else if (std::strcmp(how, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(how, "divide") == 0) {
        std::printf("%d\n", g_seven / g_zero);
    } else if (std::strcmp(how, "overflow") == 0) {
        std::printf("%d\n", recurse(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    platform::installCrashHandler("v1.0");
    platform::installCrashHandler("v1.0");  // installing twice is harmless
    std::printf("%u\n", platform::currentProcessId());
    std::fflush(stdout);
    if (std::strcmp(argv[1], "exit") == 0) {
        return 0;
    }
    if (std::strcmp(argv[1], "where") == 0) {
        platform::fs::setCurrentDirectory("/");
        std::printf("%s\n", platform::modulePathOf(reinterpret_cast<const void*>(&die)).c_str());
        return 0;
    }
    if (std::strcmp(argv[1], "exhaust") == 0) {
        platform::Event release(true);
        std::vector<platform::Thread> threads(2000);
        size_t started = 0;
        while (started < threads.size() && threads[started].start([&] { release.wait(60000); })) {
            ++started;
        }
        release.set();
        threads.clear();  // joins them
        std::printf("refused after %zu\n", started);
        return started < 2000 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "thread") == 0) {
        platform::Thread thread;
        thread.start([] { die("null"); });
        thread.join();
        return 0;
    }
    die(argv[1]);
    return 3;
}
