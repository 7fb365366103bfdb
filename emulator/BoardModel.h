#pragma once
// One head board as the PC sees it over the wire: the settings it was sent,
// the status it reports, and the request handling that links them. No sockets
// and no clock here, so every rule can be checked directly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/HeadFamily.h"
#include "emulator/PageReceiver.h"

namespace emulator {

// What a board is before anyone talks to it.
struct BoardIdentity {
    uint16_t firmwareVersion = 0x0203;
    std::string boardSn = "EMU-BOARD-0000";  // sent as 32 bytes, zero-padded (cut if longer)
    std::string headSn = "EMU-HEAD-000";     // sent as 12 bytes
    uint16_t ambientTenths = 250;            // 25.0 degrees
    HeadFamily family = kDefaultFamily;      // the head the board drives
    size_t pageBuffer = PageReceiver::kDefaultCapacity;  // whole pages held for printing
};

struct PulseSettings {
    uint8_t voltageFormat = 0;
    float fallTime = 0;
    float lowVoltageScaling = 0;
    float lowVoltagePulseWidth = 0;
    float riseTime = 0;
    float highVoltageScaling = 0;
    float pulseWaitInterval = 0;
    std::array<uint8_t, 8> mn0Enabled{};
    uint8_t waveformIndex = 0;
};

struct FirmwareSettings {
    uint8_t optocoupler1 = 0;
    uint8_t optocoupler2 = 0;
    uint8_t heaterEnable = 0;
    uint8_t optocoupler4 = 0;
    uint8_t outputPageStartSignal = 0;
    uint16_t encoderResolution = 0;
    std::array<uint8_t, 4> bankVoltageTenths{};  // volts x 10
    uint16_t heaterTemperatureTenths = 0;
    uint8_t tkling = 0;
    uint8_t printType = 0;
    int32_t eyeDistancePulses = 0;
    int32_t printIntervalPulses = 0;
    int32_t triggerIntervalPulses = 0;
    uint8_t bankDisabledMask = 0;
    std::vector<PulseSettings> pulses;  // as many as the count byte said
};

struct CalibrationSettings {
    std::array<uint8_t, 4> bankVoltageTenths{};
    uint16_t heaterTemperature = 0;  // whole degrees
    int32_t eyeDistancePulses = 0;
    uint32_t internalEncoderFrequencyHz = 0;
    int32_t printIntervalPulses = 0;
    int32_t triggerIntervalPulses = 0;
    uint8_t printType = 0;
    uint8_t bankDisabledMask = 0;
    std::array<int32_t, 4> rowOffsetNm{};
    uint8_t optocoupler1 = 0;
};

struct BlackLabelSettings {
    uint8_t useCompensation = 0;
    uint16_t maxNum = 0;
    int32_t distanceUm = 0;
    int32_t decelerateJobNum = 0;
    uint8_t firstOutputSignalOutputMode = 0;
};

struct DataModelSettings {
    std::array<int32_t, 4> rowOffsetNm{};
    uint8_t invertDirection = 0;
};

struct StartPrintSettings {
    int32_t encoderShakingValue = 0;
    uint8_t bitsPerPixel = 0;
    uint32_t xdpi = 0;
};

struct SpitSettings {
    uint32_t frequencyHz = 0;
    uint32_t drops = 0;
};

enum class JobState { Idle, DataMode, Printing, Paused };
const char* jobStateName(JobState state);

// Everything the PC has told the board; a setting never sent stays empty.
struct BoardSettings {
    std::optional<uint16_t> connectPort;
    std::optional<FirmwareSettings> firmware;
    std::optional<CalibrationSettings> calibration;  // the last one
    std::optional<BlackLabelSettings> blackLabel;
    std::optional<DataModelSettings> dataModel;
    std::optional<StartPrintSettings> startPrint;
    std::optional<SpitSettings> spit;  // set while spitting, cleared by StopSpit and AbortPrint
    std::optional<uint8_t> pdEnable;
    std::optional<PageAnnouncement> lastPage;  // the last StartData
    uint16_t lastPacket = 0;                   // the last TransmissionData packet number
    JobState job = JobState::Idle;
};

// What the board reports in every reply. Tests may change any of it. The
// printer counts printImage, elecEyeRecTimes and eyeTriggersWhileIdle, and
// raises dataDeficient; a fault the page path finds becomes errorCode unless
// another code is set. busy set here is reported by every reply but those to
// page packets and page ends, which say whether that step was taken.
struct BoardStatus {
    uint16_t firmwareVersion = 0;
    std::array<uint8_t, 5> selfCheck{};  // ADC, flash, DDR, head config file, head disconnected; 1 = fault
    std::array<uint8_t, 12> headSn{};
    std::array<uint8_t, 32> boardSn{};
    uint16_t headTemperatureTenths = 0;
    uint16_t chipTemperatureTenths = 0;
    std::array<uint16_t, 4> bankVoltageMv{};
    uint32_t printImage = 0;
    uint8_t busy = 0;
    uint32_t runSpeedTenths = 0;
    uint8_t dataDeficient = 0;
    int32_t elecEyeRecTimes = 0;
    int32_t encoderCount = 0;
    uint32_t errorCode = 0;
    int32_t blackLabelNumber = 0;
    uint8_t powerDownDetected = 0;
    int32_t printedAtPowerDown = 0;
    int32_t eyeTriggersWhileIdle = 0;
};

enum class SelfCheck { Adc = 0, Flash = 1, Ddr = 2, HeadConfigFile = 3, HeadDisconnected = 4 };

class BoardModel {
public:
    explicit BoardModel(const BoardIdentity& identity = {});

    struct Outcome {
        bool answered = false;       // false: the request was refused and gets no reply
        std::string problem;         // why it was refused
        std::vector<uint8_t> reply;  // the full reply datagram when answered
    };
    // Decodes one request datagram, keeps what it sets and builds the reply.
    Outcome handle(const uint8_t* data, size_t length);

    // Lets time pass for the temperatures.
    void advance(uint32_t elapsedMs);

    const BoardSettings& settings() const { return m_settings; }
    const BoardStatus& status() const { return m_status; }
    BoardStatus& status() { return m_status; }
    uint16_t ambientTenths() const { return m_ambientTenths; }
    // The temperature the head settles at while it is not heated.
    void setAmbientTenths(uint16_t tenths) { m_ambientTenths = tenths; }

    void setSelfCheckFault(SelfCheck check, bool fault);
    // Text the board offers through its flags until the PC has read it.
    void appendLog(const std::string& text);
    const std::string& pendingLog() const { return m_pendingLog; }

    // The reply the board would send now for this command code (echoes zero).
    std::vector<uint8_t> statusReply(uint8_t code) const;

    struct Echo {
        uint32_t pageLabel = 0;
        uint16_t packetNumber = 0;
        std::optional<uint8_t> busy;  // the page step's own answer
    };

    // One electric-eye trigger. While printing it counts in elecEyeRecTimes
    // and prints the oldest held page (printImage + 1), or finds none (data
    // shortage: dataDeficient, and error 1004 when reportRunOut is set). At
    // any other time it counts in eyeTriggersWhileIdle.
    enum class TriggerResult { Printed, Shortage, NotPrinting };
    struct Trigger {
        TriggerResult result = TriggerResult::NotPrinting;
        std::optional<ReceivedPage> page;  // the page printed
    };
    Trigger trigger();

    HeadFamily family() const { return m_pages.family(); }
    const PageReceiver& pages() const { return m_pages; }
    void setPageBufferCapacity(size_t pages) { m_pages.setCapacity(pages); }
    // Hands the rows of a printed page back for the pages to come.
    void recycle(ReceivedPage&& page) { m_pages.recycle(std::move(page)); }
    void setReportRunOut(bool on) { m_reportRunOut = on; }
    // Labels printed in the current job, in print order.
    const std::vector<uint32_t>& printedLabels() const { return m_printedLabels; }
    // The reply to a page packet or page end that is answered busy and not taken.
    std::vector<uint8_t> busyReply(const uint8_t* request, size_t length) const;
    // One entry of the command table; the handler checks the request's own
    // bytes (the table has checked framing and length) and applies it.
    struct Command {
        uint8_t code;
        const char* name;
        size_t datagramLength;  // 0: variable (page data)
        size_t usedLength;
        std::string (BoardModel::*apply)(const uint8_t* request, size_t length, Echo& echo);
    };
    static const Command* findCommand(uint8_t code);

private:
    std::string onConnect(const uint8_t* request, size_t length, Echo& echo);
    std::string onFirmwareConfig(const uint8_t* request, size_t length, Echo& echo);
    std::string onCalibration(const uint8_t* request, size_t length, Echo& echo);
    std::string onNothing(const uint8_t* request, size_t length, Echo& echo);
    std::string onSpit(const uint8_t* request, size_t length, Echo& echo);
    std::string onStopSpit(const uint8_t* request, size_t length, Echo& echo);
    std::string onDataModel(const uint8_t* request, size_t length, Echo& echo);
    std::string onStartData(const uint8_t* request, size_t length, Echo& echo);
    std::string onTransmissionData(const uint8_t* request, size_t length, Echo& echo);
    std::string onBlackLabel(const uint8_t* request, size_t length, Echo& echo);
    std::string onEndData(const uint8_t* request, size_t length, Echo& echo);
    std::string onStartPrint(const uint8_t* request, size_t length, Echo& echo);
    std::string onPausePrint(const uint8_t* request, size_t length, Echo& echo);
    std::string onResumePrint(const uint8_t* request, size_t length, Echo& echo);
    std::string onStopPrint(const uint8_t* request, size_t length, Echo& echo);
    std::string onPdEnable(const uint8_t* request, size_t length, Echo& echo);

    std::vector<uint8_t> buildReply(uint8_t code, const Echo& echo) const;
    std::string answerPageStep(const StepAnswer& answer, Echo& echo);
    void reportPageFault();
    std::vector<uint8_t> buildLogReply();
    bool heating() const;
    uint16_t heaterTargetTenths() const;

    static const std::array<Command, 18> kCommands;

    BoardSettings m_settings;
    BoardStatus m_status;
    uint16_t m_ambientTenths;
    double m_headTemperature;  // tenths, kept fine so small steps add up
    double m_chipTemperature;
    std::string m_pendingLog;
    PageReceiver m_pages;
    bool m_reportRunOut = false;
    uint32_t m_reportedPageFault = 0;  // the code the page path put into errorCode
    std::vector<uint32_t> m_printedLabels;
};

}  // namespace emulator
