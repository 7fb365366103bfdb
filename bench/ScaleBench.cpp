// How the unit scales with its boards: for 1, 8, 32 and 100 emulated GH2220
// boards (fast boards: a buffer of 128 pages, the electric eye paced at
// 100 kHz) one initialised library runs demo-like jobs (the same image handed
// over for every head, then EndJob) with the run log on and off, alternating,
// so both are measured side by side. Prints one table row per board count and
// mode. The boards are emulated in this process; host CPU counts only the
// threads of the library and of the host (this thread), not the emulator's.
//
//   bench_scale [--boards 1,8,32,100] [--pages 2000[,...]] [--jobs 2[,...]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/JobControl.h"
#include "printport/front/Library.h"
#include "printport/front/Lifecycle.h"
#include "printport/pipeline/PrintDataIntake.h"
#include "tests/front/DeployedLibrary.h"
#include "tests/support/TestSupport.h"

namespace {

// Keys into each emulated board's byCommand counters, which Commands reads.
constexpr uint8_t kDataModel = 0x07, kStartPrint = 0x11, kAbortPrint = 0x15;
constexpr int kNozzles = 384;
constexpr int kBytesPerLine = 48;  // 384 columns, 1 bit per pixel, as the demo's nozzle check

// --pages and --jobs take one value or one per board count (the last one
// stands for the counts after it).
struct Options {
    std::vector<int> boards{1, 8, 32, 100};
    std::vector<int> pages{2000};
    std::vector<int> jobs{2};  // per mode

    // Clamps the index to the last element: pages {2000, 500} gives board counts 0 to 3 the values
    // 2000, 500, 500, 500. An empty list yields 1, which also keeps values.size() - 1 from
    // wrapping round.
    static int At(const std::vector<int>& values, size_t index)
    {
        return values.empty() ? 1 : values[std::min(index, values.size() - 1)];
    }
};

// Each item must begin with a number, since std::stoi throws on an empty one, as in "1,,8". Empty
// text gives an empty list, and a comma at the end adds no item.
std::vector<int> ParseList(const std::string& text)
{
    std::vector<int> values;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) values.push_back(std::stoi(item));
    return values;
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    // Arguments are read as name and value pairs, so a last name without a value is left out. An
    // unknown name is skipped together with its value, and a given list replaces the default list
    // as a whole.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--boards") {
            options.boards = ParseList(value);
        } else if (name == "--pages") {
            options.pages = ParseList(value);
        } else if (name == "--jobs") {
            options.jobs = ParseList(value);
        }
    }
    return options;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text. RunUnit inserts a text that contains the one
    // searched for; resuming at the same position would match it again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

uint64_t HostCpuNs(const std::set<uint32_t>& emulatorThreads)
{
    uint64_t total = 0;
    for (const platform::ThreadCpu& t : platform::threadCpuTimes())
        if (emulatorThreads.count(t.threadId) == 0) total += t.cpuNanoseconds;
    return total;
}

// A board whose counters have no entry for the code adds 0. The callers subtract two readings to
// get the commands of one job or of the initialisation.
uint64_t Commands(emulator::Emulator& boards, uint8_t code)
{
    uint64_t total = 0;
    for (size_t i = 0; i < boards.size(); ++i) {
        const auto counters = boards.board(i).counters();
        const auto it = counters.byCommand.find(code);
        total += it == counters.byCommand.end() ? 0 : it->second;
    }
    return total;
}

// Results of one run log mode over its jobs. Every job adds a startJobMs entry, but the rates, CPU
// times and command totals come from jobs that were not aborted, so the totals are divided by jobs
// - aborts when printed. The thread count is the highest one seen at the end of a job.
struct ModeFigures {
    std::vector<double> pagesPerSecondPerBoard, cpuUsPerBoardPage, startJobMs;
    uint64_t startCommands = 0, dataModeCommands = 0;
    int jobs = 0, aborts = 0;
    int64_t threads = 0;
};

// Works on a copy, so the caller's order is kept. With an even count it takes the upper of the two
// middle values: {3, 1} gives 3.
double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One job: StartJob, the image handed over `pages` times, EndJob.
void RunJob(emulator::Emulator& boards, const std::set<uint32_t>& emulatorThreads, int nBoards, int pages,
            const std::vector<unsigned char>& image, ModeFigures& figures)
{
    // Without parameter data the figures stay untouched, so the job counts neither as run nor as
    // aborted.
    const printport::CParamDataRef pParam = printport::AcquireParamData();
    if (!pParam) return;
    // Read before StartJob so that the commands it causes are part of the job's totals, while the
    // CPU and page clocks below start only after it has returned.
    const uint64_t startsBefore = Commands(boards, kStartPrint), dataBefore = Commands(boards, kDataModel);
    const uint32_t startTick = platform::tickCount();
    const int nStart = printport::StartJob(*pParam, 600, 0, true);
    figures.startJobMs.push_back(static_cast<double>(platform::tickCount() - startTick));
    const uint64_t cpuStart = HostCpuNs(emulatorThreads);
    const uint32_t jobTick = platform::tickCount();
    // A failed StartJob counts as a failure already, so the loop hands over no page, yet the job
    // is still ended below.
    int nFailed = nStart != 0 ? 1 : 0;
    for (int page = 0; page < pages && nFailed == 0; ++page) {
        // One call covers every head: lines of 384 columns, 384 lines a board, so 8 boards take an
        // image of 3072 lines.
        if (printport::WritePrtData_PerImage(*pParam, image.data(), kBytesPerLine, kBytesPerLine * 8,
                                             nBoards * kNozzles, 1) != 0)
            nFailed = 1;
    }
    // The clocks are read after this returns, so the page rate and the CPU time include ending the
    // job, not just handing over the pages.
    const int nEnd = printport::OnStopPrint(*pParam);
    const double seconds = static_cast<double>(platform::tickCount() - jobTick) / 1000.0;
    const double cpuUs = static_cast<double>(HostCpuNs(emulatorThreads) - cpuStart) / 1000.0;
    figures.threads = std::max(figures.threads, platform::currentResourceCounts().threads);
    ++figures.jobs;
    if (nFailed != 0 || nEnd != 0 || pParam->nSystemErrorStatus.load() != 0) {
        std::fprintf(stderr, "%d boards: job %d aborted (StartJob %d, EndJob %d, system error %u)\n", nBoards,
                     figures.jobs, nStart, nEnd, static_cast<unsigned>(pParam->nSystemErrorStatus.load()));
        ++figures.aborts;
        return;
    }
    figures.startCommands += Commands(boards, kStartPrint) - startsBefore;
    figures.dataModeCommands += Commands(boards, kDataModel) - dataBefore;
    // Each image holds a part for every board, so the rate per board is simply pages over seconds.
    // CPU time is divided by the boards as well: 1.6 s for 2000 pages on 8 boards is 1600000 /
    // 16000 = 100 us.
    figures.pagesPerSecondPerBoard.push_back(pages / seconds);
    figures.cpuUsPerBoardPage.push_back(cpuUs / (static_cast<double>(pages) * nBoards));
}

// Reads the number after the six characters of "VmHWM:", or gives -1 if it cannot be found. This
// is the peak of the whole process, emulator included, and it does not fall between board counts,
// so a later row also carries the peak of earlier ones.
int64_t PeakRssKiB()
{
    const auto status = platform::fs::readFile("/proc/self/status");
    if (!status) return -1;
    const size_t at = status->find("VmHWM:");
    return at == std::string::npos ? -1 : std::atoll(status->c_str() + at + 6);
}

void RunUnit(int nBoards, int nPages, int nJobs)
{
    testsupport::TempDir dir;
    // Kept because both ways out must restore it, or the next board count would start inside this
    // one's temporary folder.
    const std::string cwd = platform::fs::currentDirectory();
    platform::fs::setCurrentDirectory(dir.path());
    fronttest::CopySampleWaveform(dir.path());
    // The fast eye fires while replies are up to a poll cycle (50 ms, 100 pages) apart: wide
    // spread limits, still far below a whole job (a start the last job's counts abort shows).
    const std::string xml = Replaced(fronttest::ConfigXml(nBoards), "QueryStatusInterval=\"50\"",
                                     "QueryStatusInterval=\"50\" DetectedPdNumMaxDiffValueAmongAllBoards=\"1000\" "
                                     "PrintedImageNumMaxDiffValueAmongAllBoards=\"1000\"");
    testsupport::writeText(dir.file("PrintParam_G5.xml"), xml);

    auto boards = fronttest::StartEmulatedBoards(nBoards);
    boards->forEach([](emulator::BoardServer& board) {
        board.setPageBufferCapacity(128);
        board.setRequestLogLimit(0);
        board.setRecordPageData(false);
    });
    boards->startTriggers(100000.0, emulator::EyeMode::Paced);
    // Must be filled before the library is initialised: HostCpuNs leaves out the threads listed
    // here, so library threads caught in the set would vanish from the host CPU figure.
    std::set<uint32_t> emulatorThreads;
    for (const platform::ThreadCpu& t : platform::threadCpuTimes())
        if (t.threadId != platform::currentThreadId()) emulatorThreads.insert(t.threadId);

    printport::StartNewLogFile();
    const uint64_t abortsBefore = Commands(*boards, kAbortPrint);
    const uint32_t initTick = platform::tickCount();
    const int nInit = printport::InitControllerState(3, [&] { return dir.file("PrintParam_G5.xml"); });
    const double initSeconds = static_cast<double>(platform::tickCount() - initTick) / 1000.0;
    const uint64_t initAborts = Commands(*boards, kAbortPrint) - abortsBefore;
    if (nInit != 0) {
        std::printf("| %d | InitDevice failed with %d | | | | | | | |\n", nBoards, nInit);
        printport::OnUninitDevice();
        platform::fs::setCurrentDirectory(cwd);
        return;
    }
    const std::vector<unsigned char> image(static_cast<size_t>(kBytesPerLine * nBoards * kNozzles), 0x5A);
    std::map<bool, ModeFigures> figures;
    for (int job = 0; job < nJobs; ++job) {
        // Two jobs a mode run as on, off, on, off, so a slow drift of the machine touches both
        // modes alike.
        for (const bool bLog : {true, false}) {
            printport::SetLogGate(bLog);
            RunJob(*boards, emulatorThreads, nBoards, nPages, image, figures[bLog]);
        }
    }
    // The last job ran with the gate off; it is opened again for the shutdown and the next board
    // count.
    printport::SetLogGate(true);
    printport::OnUninitDevice();
    boards->stopTriggers();
    // Medians of 480 and 500 pages/s give 0.96, printed in the "on" row as "0.96 of off".
    const double ratio = Median(figures[true].pagesPerSecondPerBoard) / Median(figures[false].pagesPerSecondPerBoard);
    for (const bool bLog : {true, false}) {
        const ModeFigures& f = figures[bLog];
        const int good = f.jobs - f.aborts;
        // The InitDevice time and init aborts are the same in both rows, as the library is
        // initialised once per board count.
        std::printf("| %d | %s | %.0f | %.1f | %lld | %.1f | %.2f | %.0f | %.1f / %.1f / %.1f | %d of %d | %s |\n",
                    nBoards, bLog ? "on" : "off", Median(f.pagesPerSecondPerBoard), Median(f.cpuUsPerBoardPage),
                    static_cast<long long>(f.threads), static_cast<double>(PeakRssKiB()) / 1024.0, initSeconds,
                    Median(f.startJobMs), static_cast<double>(initAborts) / nBoards,
                    good > 0 ? static_cast<double>(f.dataModeCommands) / good / nBoards : 0.0,
                    good > 0 ? static_cast<double>(f.startCommands) / good / nBoards : 0.0, f.aborts, f.jobs,
                    bLog ? (std::to_string(ratio).substr(0, 4) + " of off").c_str() : "");
        // Shows each row at once even when the output goes to a pipe or file, as a run over many
        // boards takes long.
        std::fflush(stdout);
    }
    platform::fs::setCurrentDirectory(cwd);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    std::printf("run log on and off alternating; per board count: pages a job, jobs a mode");
    for (size_t i = 0; i < options.boards.size(); ++i)
        std::printf("%s %d: %d, %d", i == 0 ? "" : ";", options.boards[i], Options::At(options.pages, i),
                    Options::At(options.jobs, i));
    std::printf("\n\n");
    std::printf("| boards | run log | pages/s per board | host CPU us per board-page | threads | peak RSS MiB | "
                "InitDevice s | StartJob ms | per board: init aborts / data modes / starts per job | aborted jobs | "
                "pages/s log on vs off |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    // A board count that fails to initialise or aborts jobs does not stop the later ones, and the
    // exit code stays 0.
    for (size_t i = 0; i < options.boards.size(); ++i)
        RunUnit(options.boards[i], Options::At(options.pages, i), Options::At(options.jobs, i));
    return 0;
}
