/*
 * Checks the run log by what ends up in its files, comparing whole lines with their time prefix
 * and CR LF ends. The RunLog tests work without a started writer, so they read the file straight
 * after PrintLog. The RunLogWriter tests start the writer thread and must flush or stop it before
 * reading. The gate and the current path are shared by all threads, and StartNewLogFile sets up
 * both a new name and its folder.
 */
#include "printport/diag/RunLog.h"

#include <gtest/gtest.h>

#include <new>
#include <regex>

#include "platform/fs.h"
#include "platform/thread.h"
#include "tests/support/TestSupport.h"

namespace {

using printport::CurrentLogFilePath;
using printport::PrintLog;
using printport::SetLogGate;
using printport::StartNewLogFile;
using testsupport::readText;

// Seven numbers are required, the last being milliseconds. The fixed starting path has only six,
// so a match also proves that a new name was taken.
const std::regex kLogPath(R"(Log_OrvanePrintPort/Log_\d{4}_\d{1,2}_\d{1,2}_\d{1,2}_\d{1,2}_\d{1,2}_\d{1,3}\.txt)");
// Numbers without leading zeros, two blanks after the time, then four more.
#define N "(?:0|[1-9][0-9]*)"
// N accepts a 0 only on its own, so an hour of 9 must appear as 9 and not as 09.
const char* const kPrefix = N "-" N "-" N " " N ":" N ":" N ":" N "      ";
#undef N

TEST(RunLog, StartsWithTheFixedPathAndNamesNewFilesByTheTime)
{
    testsupport::TempDir dir;
    EXPECT_EQ(CurrentLogFilePath(), "Log_OrvanePrintPort/Log_2019_09_10_02_40_01.txt");
    EXPECT_FALSE(printport::IsLogGateOpen());
    StartNewLogFile();
    EXPECT_TRUE(std::regex_match(CurrentLogFilePath(), kLogPath)) << CurrentLogFilePath();
    EXPECT_TRUE(platform::fs::isDirectory("Log_OrvanePrintPort"));
}

TEST(RunLog, GateDecidesWhetherLinesAreWritten)
{
    testsupport::TempDir dir;
    StartNewLogFile();
    PrintLog("closed %d", 1);
    // Starting a log file only picks its name and makes the folder; the file itself appears with
    // the first line written.
    EXPECT_FALSE(platform::fs::exists(CurrentLogFilePath()));

    SetLogGate(true);
    PrintLog("Board %s answered %d.", "127.0.0.11", 7);
    printport::PrintLogText("two\nlines");
    SetLogGate(false);
    PrintLog("closed again");
    const std::string strText = readText(CurrentLogFilePath());
    // The line feed inside the second message becomes CR LF and the text after it gets no prefix.
    // Matching the whole file also shows that neither message sent with the gate closed got in.
    const std::string strPattern = std::string("(") + kPrefix + R"(Board 127\.0\.0\.11 answered 7\.\r\n)" + ")" +
                                   kPrefix + "two\r\nlines\r\n";
    EXPECT_TRUE(std::regex_match(strText, std::regex(strPattern))) << strText;
}

TEST(RunLog, AThreadEndedByAnExceptionIsLogged)
{
    testsupport::TempDir dir;
    StartNewLogFile();
    SetLogGate(true);
    platform::Thread thread;
    ASSERT_TRUE(thread.start([] { throw std::bad_alloc(); }));
    // The join comes before the read so that the thread has finished logging its exception.
    thread.join();
    SetLogGate(false);
    const std::string strText = readText(CurrentLogFilePath());
    EXPECT_TRUE(std::regex_match(strText, std::regex(std::string(kPrefix) +
                                                     R"(Thread \d+ ended by an exception: std::bad_alloc\r\n)")))
        << strText;
}

TEST(RunLog, LongMessagesAreCut)
{
    testsupport::TempDir dir;
    StartNewLogFile();
    SetLogGate(true);
    const std::string strLong(100000, 'x');
    PrintLog("%s", strLong.c_str());
    PrintLog("%s", strLong.substr(0, 2000).c_str());
    const std::string strText = readText(CurrentLogFilePath());
    const size_t nFirstEnd = strText.find("\r\n");
    ASSERT_NE(nFirstEnd, std::string::npos);
    // The prefix contains no x, so the distance from the first x to the line end is the length
    // kept: 65534 of 100000 characters.
    EXPECT_EQ(nFirstEnd - strText.find('x'), 65534u);
    // The search starts at the end of the first line, whose own run of x would otherwise satisfy
    // it.
    EXPECT_NE(strText.find(std::string(2000, 'x') + "\r\n", nFirstEnd), std::string::npos);
}

TEST(RunLog, RotatesOnlyAboveTheLimit)
{
    testsupport::TempDir dir;
    StartNewLogFile();
    SetLogGate(true);
    const std::string strFirst = CurrentLogFilePath();
    // The file is filled to exactly the limit, which does not yet count as above it, so the next
    // line must still go here.
    ASSERT_TRUE(platform::fs::writeFile(strFirst, std::string(static_cast<size_t>(printport::kLogRotationLimit), '.')));

    PrintLog("still here");
    EXPECT_EQ(CurrentLogFilePath(), strFirst);
    // That line has pushed the file over the limit, which makes the following one rotate.
    EXPECT_GT(platform::fs::fileSize(strFirst), printport::kLogRotationLimit);

    platform::sleepMs(3);  // a new millisecond, so a new name
    PrintLog("next file");
    const std::string strSecond = CurrentLogFilePath();
    EXPECT_NE(strSecond, strFirst);
    EXPECT_TRUE(std::regex_match(strSecond, kLogPath));
    EXPECT_TRUE(std::regex_match(readText(strSecond), std::regex(std::string(kPrefix) + "next file\r\n")));
    PrintLog("and stays");
    EXPECT_EQ(CurrentLogFilePath(), strSecond);
}

TEST(RunLog, MissingFolderIsSilent)
{
    testsupport::TempDir dir;
    // StartNewLogFile is left out on purpose, as it would create the folder; PrintLog must not
    // create it.
    SetLogGate(true);
    PrintLog("no folder for %s", CurrentLogFilePath().c_str());
    EXPECT_FALSE(platform::fs::exists("Log_OrvanePrintPort"));
}

TEST(RunLog, ConcurrentLinesStayWhole)
{
    testsupport::TempDir dir;
    StartNewLogFile();
    SetLogGate(true);
    constexpr int kThreads = 4, kLines = 200;
    std::vector<platform::Thread> threads(kThreads);
    for (int t = 0; t < kThreads; ++t)
        ASSERT_TRUE(threads[static_cast<size_t>(t)].start([t] {
            for (int i = 0; i < kLines; ++i)
                PrintLog("thread %d line %d %s", t, i, std::string(300, static_cast<char>('a' + t)).c_str());
        }));
    for (auto& thread : threads)
        thread.join();
    const std::string strText = readText(CurrentLogFilePath());
    // The back reference demands the same letter 300 times, so a line mixed from two threads does
    // not match.
    const std::regex line(std::string(kPrefix) + R"(thread \d line \d+ ([a-d])\1{299})");
    int nLines = 0;
    for (size_t nAt = 0; nAt < strText.size(); ++nLines) {
        const size_t nEnd = strText.find("\r\n", nAt);
        // This has to end the test: adding 2 to npos wraps round to 1, and the loop would start
        // over near the beginning.
        ASSERT_NE(nEnd, std::string::npos);
        EXPECT_TRUE(std::regex_match(strText.substr(nAt, nEnd - nAt), line));
        nAt = nEnd + 2;
    }
    EXPECT_EQ(nLines, kThreads * kLines);
}

}  // namespace

namespace {

// The writer thread hands lines over instead of writing them in the caller;
// these are the promises the log keeps either way.
class RunLogWriter : public ::testing::Test {
protected:
    // The folder, file name and open gate are in place before the writer starts.
    void SetUp() override {
        StartNewLogFile();
        SetLogGate(true);
        printport::StartLogWriter();
    }
    // Runs before the member dir is destroyed, so the writer is stopped while its folder still
    // exists. Tests that stop the writer themselves make this a second call.
    void TearDown() override { printport::StopLogWriter(); }
    static std::string Text() {
        // Lines may still be pending with the writer, and writing them may rotate the file, so the
        // flush precedes both the path lookup and the read.
        printport::FlushLog();
        return readText(CurrentLogFilePath());
    }
    testsupport::TempDir dir;
};

TEST_F(RunLogWriter, EveryLineOfEveryThreadInOrderWithRisingTimes)
{
    constexpr int kThreads = 4, kLines = 500;
    std::vector<platform::Thread> threads(kThreads);
    for (int t = 0; t < kThreads; ++t)
        ASSERT_TRUE(threads[static_cast<size_t>(t)].start([t] {
            for (int i = 0; i < kLines; ++i) {
                if (t == 0) {
                    // As the heartbeat: it writes its lines, and those pending before them, itself.
                    const std::string strLine = "thread 0 line " + std::to_string(i);
                    printport::PrintLogTextAndWrite(strLine.c_str());
                } else {
                    PrintLog("thread %d line %d", t, i);
                }
            }
        }));
    for (auto& thread : threads)
        thread.join();
    printport::StopLogWriter();  // writes what is pending
    const std::string strText = readText(CurrentLogFilePath());
    // Groups 1 to 7 are the time from year to millisecond, group 8 the thread and group 9 its line
    // number.
    const std::regex line(R"((\d+)-(\d+)-(\d+) (\d+):(\d+):(\d+):(\d+)      thread (\d) line (\d+))");
    // Holds the line number expected next from each thread; a lost, repeated or swapped line
    // breaks the count.
    std::vector<int> next(kThreads, 0);
    std::vector<long long> lastTime;
    int nLines = 0;
    for (size_t nAt = 0; nAt < strText.size(); ++nLines) {
        const size_t nEnd = strText.find("\r\n", nAt);
        ASSERT_NE(nEnd, std::string::npos);
        std::smatch m;
        const std::string strLine = strText.substr(nAt, nEnd - nAt);
        ASSERT_TRUE(std::regex_match(strLine, m, line)) << strLine;
        // Times are compared as numbers from the year down, so second 9 sorts before second 10,
        // which text would reverse. Equal times pass, and the empty lastTime is below the first
        // one.
        std::vector<long long> time;
        for (size_t i = 1; i <= 7; ++i)
            time.push_back(std::stoll(m[i]));
        EXPECT_GE(time, lastTime) << "the file holds the lines in the order they were made";
        lastTime = time;
        const int t = std::stoi(m[8]);
        EXPECT_EQ(std::stoi(m[9]), next[static_cast<size_t>(t)]++) << "thread " << t;
        nAt = nEnd + 2;
    }
    EXPECT_EQ(nLines, kThreads * kLines);
}

TEST_F(RunLogWriter, RotatesOnlyAboveTheLimitAsTheCallerDoes)
{
    const std::string strFirst = CurrentLogFilePath();
    ASSERT_TRUE(platform::fs::writeFile(strFirst, std::string(static_cast<size_t>(printport::kLogRotationLimit), '.')));
    PrintLog("still here");
    // The flush comes before the path check, so a rotation caused by this line would already show.
    const std::string strKept = Text();
    EXPECT_EQ(CurrentLogFilePath(), strFirst);
    ASSERT_GT(strKept.size(), static_cast<size_t>(printport::kLogRotationLimit));
    // The ten characters of the message and CR LF make the 12 compared.
    EXPECT_EQ(strKept.substr(strKept.size() - 12), "still here\r\n");

    platform::sleepMs(3);  // a new millisecond, so a new name
    PrintLog("next file");
    // No flush lies between the two lines, so both may be pending when the file rotates; they must
    // still reach the new file in order.
    PrintLog("and stays");
    const std::string strText = Text();
    EXPECT_NE(CurrentLogFilePath(), strFirst);
    EXPECT_TRUE(std::regex_match(strText, std::regex(std::string(kPrefix) + "next file\r\n" + kPrefix + "and stays\r\n")))
        << strText;
    EXPECT_TRUE(readText(strFirst).find("next file") == std::string::npos);
}

TEST_F(RunLogWriter, ANewFileGetsOnlyTheLinesMadeAfterIt)
{
    PrintLog("first file");
    // Kept before the switch, since afterwards CurrentLogFilePath names the second file.
    const std::string strFirst = CurrentLogFilePath();
    platform::sleepMs(3);
    // The first line may still be pending here; it has to go to the file that was current when it
    // was made.
    StartNewLogFile();
    PrintLog("second file");
    EXPECT_TRUE(std::regex_match(Text(), std::regex(std::string(kPrefix) + "second file\r\n")));
    EXPECT_TRUE(std::regex_match(readText(strFirst), std::regex(std::string(kPrefix) + "first file\r\n")));
}

TEST_F(RunLogWriter, AMissingFolderIsSilentAndLinesAfterTheWriterAreTheCallersOwn)
{
    platform::fs::removeFile("Log_OrvanePrintPort");
    PrintLog("no folder");
    // Makes the writer deal with the line while the folder is missing, before the folder is
    // created again.
    printport::FlushLog();
    EXPECT_FALSE(platform::fs::exists("Log_OrvanePrintPort"));
    ASSERT_TRUE(platform::fs::createDirectory("Log_OrvanePrintPort"));
    printport::StopLogWriter();
    PrintLog("written at once");
    // The whole file must be this one line, so the earlier one was dropped and not kept for later.
    // With the writer stopped, PrintLog writes in the caller and no flush is needed.
    EXPECT_TRUE(std::regex_match(readText(CurrentLogFilePath()), std::regex(std::string(kPrefix) + "written at once\r\n")));
}

}  // namespace
