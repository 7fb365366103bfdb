#pragma once
// The configuration model, and what the library's layers share of it.
// Field names are the XML attribute names of PrintParam_G5.xml.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "printport/diag/ErrorInforList.h"

class Cudp;                      // the UDP link of a head board (printport/link)
class CPageQueue;                // the page queue of a head board (printport/pipeline)
// A head's link comes with the function that destroys it (MakeCudp), so this
// layer owns it without any code of the link's.
using CudpPtr = std::unique_ptr<Cudp, void (*)(Cudp*)>;

// Device status codes (nDeviceStatus).
enum DeviceStatus : int32_t {
    DeviceStatus_BoardLost = 0,
    DeviceStatus_Ready = 1,
    DeviceStatus_Initializing = 2,
    DeviceStatus_NoPrintHead = 5,
    DeviceStatus_InitFailed = 7,
    DeviceStatus_LoadingConfig = 11,
    DeviceStatus_Printing = 12,
    DeviceStatus_Aborting = 14,
    DeviceStatus_JobStarted = 16,
};

struct NetParam {
    std::string LocalAddress;
    int32_t LocalPort = 0;
    std::string RemoteAddress;
    int32_t RemotePort = 0;
};

struct PrintNozzleBank {
    std::string Name;
    bool IsEnable = false;
    int32_t ColorPane = 0;
    float DrivePowerVoltage = 0.0f;
    float XLocalMMTarget = 0.0f;
    int32_t XOffset = 0;
    uint8_t WaveId = 0;
};

struct Pulse {
    platform::text::WideString Name;
    float FallTime = 0.0f;
    float LowVoltageScaling = 0.0f;
    float LowVoltagePulseWidth = 0.0f;
    float RiseTime = 0.0f;
    float HighVoltageScaling = 0.0f;
    float PulseWaitInterval = 0.0f;
    bool MN0enabled[8] = {};  // flag k: wave k+1 uses this pulse
    uint8_t VoltageFormat = 0;
    uint8_t nBoardWaveformIndex = 0;  // position among the waveforms of the last board configuration
};

struct Waveform {
    std::string WaveName;
    int32_t WaveId = 0;
    int32_t ColorPane = 0;
    std::string WaveformFile;  // '/' as separator
    std::vector<Pulse> Pulses;
    int32_t GrayBits = 0;
};

struct PrintHeader {
    std::string Name;
    int8_t ColorPane = 0;
    uint16_t Xdpi = 0;
    uint16_t Ydpi = 0;
    uint16_t YStep = 1;
    float XMMTotalTarget = 0.0f;
    int32_t YPixelTotalTarget = 0;
    int32_t YDisableCountL = 0;
    int32_t YDisableCountR = 0;
    bool HeaterEnable = false;
    float HeaterTemperature = 0.0f;
    bool IsEnable = false;
    bool XInvertDirection = false;
    bool XMirrorSwathe = false;
    bool bNeedOutputPageStartSignal = false;
    int32_t DecelerateJobNum = 0;
    uint8_t FirstOutputSignalOutputMode = 0;
    int32_t WaveId = 0;
    NetParam m_NetParam;
    std::vector<PrintNozzleBank> Banks;
    CudpPtr pUdp{nullptr, nullptr};  // empty until the board is initialised
    // The board was given page data in the current job (set by the intake,
    // cleared by a job start and an abort; read by the monitor thread).
    std::atomic<bool> bHasJobData{false};

    // --- print data of the current job (shared with the head's send thread) ---
    // Label of the last page queued in this job (= pages queued); 0 after StartJob.
    std::atomic<int32_t> nQueuedPageCount{0};
    // Set by the per-image intakes: every page of the head goes through the band selection.
    std::atomic<bool> bShiftImageData{false};
    // Bits per pixel of the last page of the single-head intake (sent with start print).
    std::atomic<uint16_t> nPageBitsPerPixel{0};
    // The job's x resolution (job start, the latest intake), sent with start
    // print; Xdpi above stays the configured one that files and documents carry.
    std::atomic<uint16_t> nJobXdpi{0};
    // The head's send thread runs (from its start until it leaves its loop).
    // The intake queues nothing for a head without one: nobody would send it.
    std::atomic<bool> bSendThreadRunning{false};
    // Pages of this job the preparation dropped without a transfer (a bit
    // depth the family cannot send); EndJob does not wait for their print.
    std::atomic<int32_t> nDroppedPageCount{0};
    // The head's pages, oldest first. Created by the intake (or the job start)
    // under m_csPrtData and kept for the life of the record.
    std::shared_ptr<CPageQueue> m_pPageQueue;
};

class CParamData {
public:
    CParamData();
    virtual ~CParamData();
    CParamData(const CParamData&) = delete;
    CParamData& operator=(const CParamData&) = delete;

    // --- system values (SystemConfig) ---
    std::string Name;
    uint16_t EncoderResolution = 0;
    int32_t PrintType = 0;
    int32_t InternalEncoderFrequencyHz = 0;
    int32_t SplitHz = 0;
    int32_t SplitTimes = 0;
    int32_t SplitKeepTime = 0;
    uint8_t SplitCode = 1;
    int32_t TimeOut = 0;
    int32_t QueryStatusInterval = 0;
    uint8_t Tkling = 0;
    float PrintInterval = 0.0f;
    float TriggerInterval = 0.0f;
    int32_t EncoderShakingValue = 10;
    bool bNeedUseBlackLabelCompensation = false;
    int32_t BlackLabelCompensationDistance_um = 10000;
    uint16_t BlackLabelCompensationMaxNum = 10;
    int32_t DetectedPdNumMaxDiffValueAmongAllBoards = 2;
    int32_t PrintedImageNumMaxDiffValueAmongAllBoards = 2;
    bool bOpenLog = false;
    bool bLogImage = false;

    // --- hardware values (Hardware) ---
    uint8_t Optocoupler1 = 0;
    uint8_t Optocoupler2 = 0;
    uint8_t Optocoupler3 = 0;
    uint8_t Optocoupler4 = 0;

    // --- set by the library ---
    uint32_t nPrintHeadType = 0;
    uint32_t nNozzleNumber = 0;
    std::string ConfigFilePath;

    // --- lifecycle and job (shared with the library's threads without locks) ---
    std::atomic<int32_t> nDeviceStatus{DeviceStatus_LoadingConfig};
    std::atomic<uint32_t> nSystemErrorStatus{0};
    std::atomic<int32_t> bAutoStartPrint{0};
    std::atomic<int32_t> nXResolution{0};
    std::atomic<bool> bPrintStopped{false};
    // The board whose state made the library stop the last job (-1: none
    // since the job started); the editor marks its head.
    std::atomic<int32_t> m_nJobStoppedByBoard{-1};

    // --- lists ---
    // Board index = position. Changed (the editor's removal) under m_csChange
    // and m_csModel; a walk that talks to the boards or waits takes the copy
    // PrintHeaders() gives, the quick accessors below lock for themselves.
    std::vector<std::unique_ptr<PrintHeader>> m_PrintHeaders;
    std::vector<std::unique_ptr<Waveform>> m_Waveforms;        // load order
    std::unique_ptr<printport::CErrorInforList> m_pErrorInforList;
    // PrintHeader elements (XML text) the editor appended to the file for the
    // next start: the running list never gets them, every rewrite of the file
    // from this model keeps them after its heads. Changed like the lists above.
    std::vector<std::string> m_HeadElementsForNextStart;

    // The settings and lists above change while the library's threads and
    // other exports read them (a configuration re-read, a waveform assignment,
    // a document). Two locks keep every reader on one consistent set:
    // - m_csChange: one change at a time, held by the changing export for its
    //   whole run, board reconfiguration included. Threads never take it.
    // - m_csModel: held by a change only while it assigns values, and by any
    //   other reader (a thread's cycle, a quick export) while it copies what it
    //   needs. Never held across a board exchange, a wait or a callback.
    // A holder of m_csChange reads without m_csModel (nothing else writes).
    // The settings are not marked GUARDED_BY: "either lock to read, both to
    // write" is a rule the analysis cannot express.
    platform::RecursiveLock m_csChange;
    mutable platform::RecursiveLock m_csModel;

    // --- teardown ---
    // 1 from creation until teardown; the library's threads run while it is 1.
    std::atomic<int32_t> m_nRunning{1};
    // Set with m_nRunning = 0: long waits on this state end at once.
    platform::Event m_evReleasing{true, false};
    // The teardown has begun: exports and threads leave their long waits.
    bool IsReleasing() const { return m_nRunning.load() != 1; }
    // Sleeps up to ms; true (early) once the teardown has begun.
    bool WaitUnlessReleasing(uint32_t ms) { return IsReleasing() || m_evReleasing.wait(ms); }
    // Starts the teardown: every long wait above ends.
    void BeginRelease() {
        m_nRunning = 0;
        m_evReleasing.set();
    }
    // --- image log and image-file jobs (rebuilt by every job start) ---
    std::string m_strJobFolder;               // image log folder of the job, '\\' separated; empty: none
    std::vector<uint32_t> nLoggedImageCount;  // per head index: images logged in this job
    std::vector<uint8_t> m_ColorList;         // colour planes in use, in order of first appearance

    // --- print data intake and page send threads ---
    // Held for the whole of every intake call, its budget wait included.
    platform::RecursiveLock m_csPrtData;
    // Bytes of page data queued and not yet handed to a board, over all heads.
    std::atomic<uint32_t> m_nUsedMemSize{0};
    // Set by the send threads whenever they return page memory to the budget.
    platform::Event m_evPageMemReleased;
    // Set by the first WritePrtData_Scanning; never cleared.
    std::atomic<bool> bScanningMode{false};
    // One send thread per board that accepted data mode, in board order.
    struct SendThreadHandle {
        PrintHeader* pHead = nullptr;
        platform::Thread thread;
    };
    platform::RecursiveLock m_csSendThreads;
    std::vector<SendThreadHandle> m_SendThreads GUARDED_BY(m_csSendThreads);
    std::atomic<bool> m_bStopSendThreads{false};
    // Send threads that have not left their loop yet. An intake waiting for
    // the budget stops waiting when none is left: nobody would free memory.
    std::atomic<int32_t> m_nActiveSendThreads{0};

    // --- model operations ---
    // The heads as they are now, in board order. Each stays valid for the life
    // of the state, also when the editor removes it meanwhile.
    std::vector<PrintHeader*> PrintHeaders() const;
    PrintHeader* GetPrintHeader(int nIndex) const;
    int GetPrintHeadCount() const;
    PrintHeader* FindPrintHeaderByName(const std::string& strName) const;
    static PrintNozzleBank* FindBankByName(PrintHeader& head, const std::string& strName);
    Waveform* FindWaveformByFile(const std::string& strPath) const;
    Waveform* FindWaveformById(int32_t nWaveId) const;
    // GrayBits of the waveform named by the head's last bank that names a loaded
    // waveform; 0 when no bank does (or the head has no banks).
    int GetHeadGrayBits(const PrintHeader& head) const;

    // Copies the print settings and banks of one head onto another (not Name,
    // NetParam, the head-level WaveId or the link). Append adds a copy of every
    // source bank; Update copies onto the target's bank of the same name.
    enum class BankCopyMode { Append, Update };
    static void CopyPrintHeaderSettings(const PrintHeader& source, PrintHeader& target, BankCopyMode mode);
    // Both remove the first match and write the configuration file; false when nothing matched.
    bool RemoveWaveformById(int32_t nWaveId);
    // Also false while send threads hold the heads. A layer whose threads walk
    // the heads under a lock of its own takes that lock too (an override).
    virtual bool RemovePrintHeader(int nIndex);

private:
    // Removed heads, kept until the state goes: an export or a thread that
    // took one from the list before its removal may still be using it.
    std::vector<std::unique_ptr<PrintHeader>> m_RemovedHeads;
};
