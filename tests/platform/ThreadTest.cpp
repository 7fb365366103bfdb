/*
 * Exercises threads, locks, events, clocks and ids of the platform layer with real threads. Most
 * tests start a Thread whose body works on locals of the test by reference, so the body has to end
 * before those locals go; join, joinFor or the destructor sees to that. Short sleeps make an
 * overlap likely, while long timeouts of 10000 only bound a failure and are not normally used up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Thread;

TEST(Thread, StartRunsTheBodyAndJoinWaitsForIt) {
    std::atomic<int> runs{0};
    std::atomic<uint32_t> bodyThread{0};
    Thread thread;
    EXPECT_FALSE(thread.joinable());
    ASSERT_TRUE(thread.start([&] {
        // Keeps the body busy long enough for the second start below to meet a running thread.
        platform::sleepMs(20);
        bodyThread = platform::currentThreadId();
        ++runs;
    }));
    EXPECT_TRUE(thread.joinable());
    EXPECT_FALSE(thread.start([] {}));  // already running one
    thread.join();
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(runs, 1);
    EXPECT_NE(bodyThread, platform::currentThreadId());
    thread.join();  // no thread: no-op
    ASSERT_TRUE(thread.start([&] { ++runs; }));  // the object can be reused
    // Once that body has returned, start joins it and runs the next one.
    bool restarted = false;
    // start returns false while the previous body still runs, so the call is repeated with a pause
    // of 1 ms, for roughly ten seconds at least before giving up.
    for (int i = 0; i < 10000 && !restarted; ++i) {
        restarted = thread.start([&] { ++runs; });
        if (!restarted) {
            platform::sleepMs(1);
        }
    }
    ASSERT_TRUE(restarted);
    thread.join();
    // The first body, the reuse and the restart make three; refused starts must not have run
    // theirs.
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(thread.start(nullptr));
}

TEST(Thread, JoinForTimesOutWhileTheBodyRuns) {
    std::atomic<bool> leave{false};
    Thread thread;
    ASSERT_TRUE(thread.start([&] {
        while (!leave) {
            platform::sleepMs(1);
        }
    }));
    // A timeout leaves the thread attached: it is still joinable and can be waited for again.
    EXPECT_FALSE(thread.joinFor(30));
    EXPECT_TRUE(thread.joinable());
    leave = true;
    EXPECT_TRUE(thread.joinFor(10000));
    EXPECT_FALSE(thread.joinable());
    // With no thread left there is nothing to wait for, so even a zero timeout succeeds.
    EXPECT_TRUE(thread.joinFor(0));
}

TEST(Thread, DestructorAndMoveJoin) {
    // Declared outside the block because the bodies count on it until the destructors have joined
    // them.
    std::atomic<int> finished{0};
    {
        Thread first;
        ASSERT_TRUE(first.start([&] {
            platform::sleepMs(20);
            ++finished;
        }));
        Thread second = std::move(first);
        EXPECT_FALSE(first.joinable());
        EXPECT_TRUE(second.joinable());
        Thread third;
        ASSERT_TRUE(third.start([&] { ++finished; }));
        // The old thread of "third" is joined before the assignment completes, so its increment is
        // certain here; the moved one may still be sleeping. That is why the check is for at least
        // 1.
        third = std::move(second);  // joins the thread it replaces
        EXPECT_GE(finished, 1);
    }
    // The moved thread now belongs to "third", whose destructor joined it at the end of the block,
    // so both increments are in.
    EXPECT_EQ(finished, 2);
}

TEST(Thread, JoinFromTheThreadItselfDoesNotHang) {
    Thread thread;
    platform::Event started(true);
    platform::Event done(true);
    ASSERT_TRUE(thread.start([&] {
        // Waits until start has returned in the test, so that the body calls join on an object
        // that is fully set up.
        started.wait(10000);
        thread.join();
        done.set();
    }));
    started.set();
    EXPECT_TRUE(done.wait(10000));
    // Gives the body a moment to leave done.set(): the events are declared after the thread and so
    // are destroyed before it.
    platform::sleepMs(5);
}

// Gives the hook, a lambda without captures, a list it can reach. The thread writes it and the
// test reads it only after join, so it needs no lock.
std::vector<std::string>& reportedExceptions() {
    static std::vector<std::string> reported;
    return reported;
}

TEST(Thread, AnExceptionEndsOnlyItsThreadAndReachesTheHook) {
    platform::setThreadExceptionHook([](const char* what) { reportedExceptions().push_back(what); });
    struct Case {
        std::function<void()> body;
        const char* reported;
    };
    // The hook receives what() for standard exceptions. The thrown int has no such text and is
    // reported with a fixed one.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {[] { throw std::runtime_error("board list gone"); }, "board list gone"},
        {[] { throw 42; }, "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        reportedExceptions().clear();
        Thread thread;
        ASSERT_TRUE(thread.start(c.body));
        thread.join();
        EXPECT_EQ(reportedExceptions(), std::vector<std::string>{c.reported});
        ASSERT_TRUE(thread.start([] {}));  // the object is still usable
        thread.join();
        // Still 1: a body that ends normally reports nothing.
        EXPECT_EQ(reportedExceptions().size(), 1u);
    }
    platform::setThreadExceptionHook(nullptr);
    Thread silent;
    ASSERT_TRUE(silent.start([] { throw std::bad_alloc(); }));
    EXPECT_TRUE(silent.joinFor(10000));  // no hook: still ends cleanly
}

TEST(Thread, StartReportsARefusedThread) {
    // Under an address space limit the stacks of new threads soon cannot be mapped.
    const std::string helper = platform::folderOf(platform::executablePath()) + "/platform_crash_helper";
    // The limit of 400000 is in KiB and applies to the shell; exec replaces the shell with the
    // helper, which therefore keeps it, and this test process stays unlimited. The helper's path
    // arrives as $0.
    const platform::ProcessResult run =
        platform::runProcess("/bin/sh", {"-c", "ulimit -v 400000 && exec \"$0\" exhaust", helper});
    EXPECT_EQ(run.exitCode, 0) << run.standardOutput << run.standardError;
    EXPECT_NE(run.standardOutput.find("refused after "), std::string::npos) << run.standardOutput;
}

TEST(Lock, IsReentrantForItsOwnerAndExclusiveForOthers) {
    platform::RecursiveLock lock;
    std::lock_guard<platform::RecursiveLock> outer(lock);
    {
        std::lock_guard<platform::RecursiveLock> inner(lock);
        // A third level of ownership. Each successful try_lock needs its own unlock, or the lock
        // would stay held after the guards end.
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
    }
    // The start value -1 tells a body that never ran apart from one that was refused the lock (0).
    std::atomic<int> otherGot{-1};
    Thread other;
    ASSERT_TRUE(other.start([&] {
        otherGot = lock.try_lock() ? 1 : 0;
        if (otherGot == 1) {
            lock.unlock();
        }
    }));
    other.join();
    EXPECT_EQ(otherGot, 0);
}

TEST(Lock, SerialisesThreads) {
    platform::RecursiveLock lock;
    // A plain long on purpose: only the lock protects it. Without exclusion, increments would be
    // lost and the sum would fall short of 4 * 20000 = 80000.
    long counter = 0;
    Thread workers[4];
    for (Thread& worker : workers) {
        ASSERT_TRUE(worker.start([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<platform::RecursiveLock> guard(lock);
                ++counter;
            }
        }));
    }
    for (Thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(counter, 80000);
}

TEST(Event, AutoAndManualReset) {
    // A default event starts unset and lets one wait through per set; the one below is created
    // manual and already set, so it passes waits until reset.
    platform::Event automatic;
    EXPECT_FALSE(automatic.wait(10));
    automatic.set();
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(0));  // cleared by the wait

    platform::Event manual(true, true);
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(10));

    Thread setter;
    ASSERT_TRUE(setter.start([&] {
        platform::sleepMs(20);
        automatic.set();
    }));
    EXPECT_TRUE(automatic.wait(10000));
    setter.join();
}

TEST(Clock, TickCountMovesForward) {
    const uint32_t before = platform::tickCount();
    platform::sleepMs(30);
    // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x0000000E it gives 30.
    const uint32_t elapsed = platform::tickCount() - before;  // wraps like the 32-bit counter it is
    // One below the sleep time, to allow for the rounding of whole ticks.
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 60000u);
}

TEST(Clock, LocalTimeIsPlausible) {
    // Zeroed first, so a call that reported success without filling it would fail on the year,
    // month and day.
    platform::LocalTime now{};
    ASSERT_TRUE(platform::tryLocalTime(now));
    EXPECT_GE(now.year, 2020u);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_LE(now.hour, 23u);
    EXPECT_LE(now.minute, 59u);
    EXPECT_LE(now.second, 59u);
    EXPECT_LE(now.millisecond, 999u);
    EXPECT_LE(now.dayOfWeek, 6u);
    EXPECT_GE(platform::localTime().year, 2020u);
}

TEST(Ids, AreStableAndDistinct) {
    EXPECT_EQ(platform::currentProcessId(), platform::currentProcessId());
    if (!testsupport::kWindows) {
        EXPECT_EQ(platform::currentThreadId(), platform::currentProcessId());  // the main thread on Linux
    }
    std::atomic<uint32_t> other{0};
    Thread thread;
    ASSERT_TRUE(thread.start([&] { other = platform::currentThreadId(); }));
    thread.join();
    EXPECT_NE(other, platform::currentThreadId());
}

}  // namespace
