/*
 * Decodes one request datagram at a time into changed board state and a reply. handle() checks the
 * marker, command code, length and zero padding against a table, then calls that entry's handler,
 * which returns an empty string for success or the reason for refusing. Page requests pass through
 * m_pages and share answerPageStep(), while trigger() takes pages out again and advance() moves
 * the temperatures. What these leave in m_status is what buildReply() writes out. There is no
 * locking here, so callers must keep calls from overlapping.
 */
#include "emulator/BoardModel.h"

#include <algorithm>
#include <cmath>

#include "emulator/Protocol.h"

namespace emulator {

namespace {

// Heating is faster than cooling down in still air.
constexpr double kHeatingTenthsPerSecond = 20.0;
constexpr double kCoolingTenthsPerSecond = 10.0;
// The chip runs this much warmer than the head.
constexpr double kChipAboveHeadTenths = 50.0;
constexpr size_t kPulseSlots = 32;
constexpr size_t kPulseRecordBytes = 34;
// The pulse slots follow the first 32 bytes: 32 + 32 slots x 34 bytes = 1120, which is the used
// length of FirmwareConfig in the command table. Changing one of these numbers means changing the
// others.
constexpr size_t kPulseBlockOffset = 32;
constexpr size_t kPacketHeaderBytes = 32;
constexpr size_t kLargestDatagram = 65536;
constexpr size_t kLogTextLimit = 19994;

// Zero-fills first, so a shorter text is padded and nothing of an older one remains. A text of N
// bytes or more fills the field and leaves no terminating zero; "EMU-BOARD-0000" takes 14 of 32
// bytes and leaves 18 zeros.
template <size_t N>
void copyText(std::array<uint8_t, N>& out, const std::string& text) {
    out.fill(0);
    std::copy_n(text.begin(), std::min(N, text.size()), out.begin());
}

// An empty range counts as all zero, so commands whose used length equals their datagram length
// pass the padding check.
bool allZero(const uint8_t* from, const uint8_t* to) { return std::all_of(from, to, [](uint8_t b) { return b == 0; }); }

std::string notFlag(const char* field) { return std::string(field) + " is neither 0 nor 1"; }

// Stops at the target instead of overshooting: from 395 toward 400 with a step of 20 gives 400.
// The step must not be negative; a step of 0 leaves the value as it is.
double moveToward(double value, double target, double step) {
    return value < target ? std::min(target, value + step) : std::max(target, value - step);
}

// Negative values become 0 before the cast, because the status field is unsigned.
uint16_t roundTenths(double value) { return static_cast<uint16_t>(std::lround(std::max(0.0, value))); }

}  // namespace

// Columns are code, name, datagram length, used length and handler. A datagram length of 0 means
// variable, and the used length is then the minimum. StopPrint and AbortPrint share a handler,
// which tells them apart by the code byte. The array size must match the number of rows: a missing
// row would become a zeroed entry with a null handler.
const std::array<BoardModel::Command, 18> BoardModel::kCommands = {{
    {cmd::Connect, "Connect", 1024, 4, &BoardModel::onConnect},
    {cmd::FirmwareConfig, "FirmwareConfig", 2048, 1120, &BoardModel::onFirmwareConfig},
    {cmd::RealTimeCalibration, "RealTimeCalibration", 2048, 43, &BoardModel::onCalibration},
    {cmd::QueryStatus, "QueryStatus", 1024, 2, &BoardModel::onNothing},
    {cmd::Spit, "Spit", 1024, 15, &BoardModel::onSpit},
    {cmd::StopSpit, "StopSpit", 1024, 2, &BoardModel::onStopSpit},
    {cmd::DataModel, "DataModel", 2048, 22, &BoardModel::onDataModel},
    {cmd::StartData, "StartData", 27, 27, &BoardModel::onStartData},
    {cmd::TransmissionData, "TransmissionData", 0, kPacketHeaderBytes, &BoardModel::onTransmissionData},
    {cmd::BlackLabelConfig, "BlackLabelConfig", 2048, 23, &BoardModel::onBlackLabel},
    {cmd::EndData, "EndData", 1024, 23, &BoardModel::onEndData},
    {cmd::StartPrint, "StartPrint", 2048, 22, &BoardModel::onStartPrint},
    {cmd::PausePrint, "PausePrint", 1024, 2, &BoardModel::onPausePrint},
    {cmd::ResumePrint, "ResumePrint", 1024, 2, &BoardModel::onResumePrint},
    {cmd::StopPrint, "StopPrint", 1024, 2, &BoardModel::onStopPrint},
    {cmd::AbortPrint, "AbortPrint", 1024, 2, &BoardModel::onStopPrint},
    {cmd::ReadBoardLog, "ReadBoardLog", 1024, 2, &BoardModel::onNothing},
    {cmd::PdEnableSignal, "PdEnableSignal", 3, 3, &BoardModel::onPdEnable},
}};

// Returns a pointer into the static table, so it stays valid for the whole run; null means the
// code is unknown.
const BoardModel::Command* BoardModel::findCommand(uint8_t code) {
    for (const Command& command : kCommands)
        if (command.code == code) return &command;
    return nullptr;
}

const char* commandName(uint8_t code) {
    const BoardModel::Command* command = BoardModel::findCommand(code);
    return command ? command->name : "Unknown";
}

const char* jobStateName(JobState state) {
    switch (state) {
        case JobState::Idle: return "idle";
        case JobState::DataMode: return "data";
        case JobState::Printing: return "printing";
        case JobState::Paused: return "paused";
    }
    return "?";
}

// Both temperatures start at rest, so advance() changes nothing until a heater is switched on: an
// ambient of 250 gives a head at 25.0 degrees and a chip at 30.0.
BoardModel::BoardModel(const BoardIdentity& identity)
    : m_ambientTenths(identity.ambientTenths),
      m_headTemperature(identity.ambientTenths),
      m_chipTemperature(identity.ambientTenths + kChipAboveHeadTenths),
      m_pages(identity.family, identity.pageBuffer) {
    m_status.firmwareVersion = identity.firmwareVersion;
    copyText(m_status.boardSn, identity.boardSn);
    copyText(m_status.headSn, identity.headSn);
    m_status.headTemperatureTenths = roundTenths(m_headTemperature);
    m_status.chipTemperatureTenths = roundTenths(m_chipTemperature);
}

// The checks run from cheap to specific, and each later one relies on those before it. A refusal
// leaves answered false and the reply empty, with the reason in problem.
BoardModel::Outcome BoardModel::handle(const uint8_t* data, size_t length) {
    Outcome outcome;
    // Marker and command code are read below, so two bytes must be there first.
    if (length < 2) {
        outcome.problem = "datagram of " + std::to_string(length) + " bytes";
        return outcome;
    }
    if (data[0] != kFrameMarker) {
        outcome.problem = "frame marker " + std::to_string(data[0]);
        return outcome;
    }
    const Command* command = findCommand(data[1]);
    if (!command) {
        outcome.problem = "unknown command " + std::to_string(data[1]);
        return outcome;
    }
    const std::string name = command->name;
    // Fixed commands must have exactly their table length; page data may be anything from its
    // 32-byte header up to 65536 bytes. From here on a handler can read up to usedLength without
    // checking.
    if (command->datagramLength != 0 ? length != command->datagramLength
                                     : length < command->usedLength || length > kLargestDatagram) {
        outcome.problem = name + " of " + std::to_string(length) + " bytes";
        return outcome;
    }
    // Connect, for example, uses 4 of its 1024 bytes, so the other 1020 must be zero. Variable
    // requests skip this because what follows their header is payload.
    if (command->datagramLength != 0 && !allZero(data + command->usedLength, data + length)) {
        outcome.problem = name + " carries bytes after its used part";
        return outcome;
    }
    Echo echo;
    outcome.problem = (this->*command->apply)(data, length, echo);
    if (!outcome.problem.empty()) {
        outcome.problem = name + ": " + outcome.problem;
        return outcome;
    }
    outcome.answered = true;
    // The log reply has its own layout and takes text out of the pending log, so it is built only
    // once the request has been accepted.
    outcome.reply = command->code == cmd::ReadBoardLog ? buildLogReply() : buildReply(command->code, echo);
    return outcome;
}

std::string BoardModel::onConnect(const uint8_t* request, size_t, Echo&) {
    m_settings.connectPort = get16(request + 2);
    return {};
}

// Everything is decoded into a local and stored after the last check, so a refused configuration
// leaves the previous settings and bank voltages in force.
std::string BoardModel::onFirmwareConfig(const uint8_t* r, size_t, Echo&) {
    FirmwareSettings s;
    s.optocoupler1 = r[2];
    s.optocoupler2 = r[3];
    s.heaterEnable = r[4];
    s.optocoupler4 = r[5];
    s.outputPageStartSignal = r[6];
    s.encoderResolution = get16(r + 7);
    std::copy_n(r + 9, 4, s.bankVoltageTenths.begin());
    s.heaterTemperatureTenths = get16(r + 13);
    s.tkling = r[15];
    s.printType = r[16];
    s.eyeDistancePulses = getSigned32(r + 17);
    s.printIntervalPulses = getSigned32(r + 21);
    s.triggerIntervalPulses = getSigned32(r + 25);
    s.bankDisabledMask = r[29];
    const size_t count = r[30];
    if (s.heaterEnable > 1) return notFlag("heater switch");
    if (s.outputPageStartSignal > 1) return notFlag("page start signal switch");
    // One bit per bank: 0x0F disables all four and is accepted, 0x10 is refused.
    if (s.bankDisabledMask > 0x0F) return "bank-disabled mask names a fifth bank";
    if (count > kPulseSlots) return "pulse count " + std::to_string(count) + " above 32";
    if (r[31] != 0) return "byte 31 is not 0";
    // All 32 slots are visited, not just the announced ones, so data in a slot beyond the count is
    // caught. The last slot starts at 32 + 31 x 34 = 1086 and ends at 1120.
    for (size_t i = 0; i < kPulseSlots; ++i) {
        const uint8_t* slot = r + kPulseBlockOffset + i * kPulseRecordBytes;
        if (i >= count) {
            if (!allZero(slot, slot + kPulseRecordBytes)) return "pulse slot " + std::to_string(i) + " beyond the count is not empty";
            continue;
        }
        PulseSettings p;
        p.voltageFormat = slot[0];
        p.fallTime = getFloatLittleEndian(slot + 1);
        p.lowVoltageScaling = getFloatLittleEndian(slot + 5);
        p.lowVoltagePulseWidth = getFloatLittleEndian(slot + 9);
        p.riseTime = getFloatLittleEndian(slot + 13);
        p.highVoltageScaling = getFloatLittleEndian(slot + 17);
        p.pulseWaitInterval = getFloatLittleEndian(slot + 21);
        std::copy_n(slot + 25, 8, p.mn0Enabled.begin());
        if (std::any_of(p.mn0Enabled.begin(), p.mn0Enabled.end(), [](uint8_t b) { return b > 1; }))
            return notFlag("pulse enable flag");
        p.waveformIndex = slot[33];
        s.pulses.push_back(p);
    }
    // Tenths of a volt times 100 gives millivolts: 245 is 24.5 V, reported as 24500. The largest
    // byte gives 25500, which fits 16 bits. Zeros are taken over too, unlike in onCalibration().
    for (size_t bank = 0; bank < 4; ++bank) m_status.bankVoltageMv[bank] = uint16_t(s.bankVoltageTenths[bank] * 100);
    m_settings.firmware = std::move(s);
    return {};
}

// The voltages arrive in tenths as in the configuration, but the heater temperature is in whole
// degrees; heaterTargetTenths() converts it.
std::string BoardModel::onCalibration(const uint8_t* r, size_t, Echo&) {
    CalibrationSettings s;
    std::copy_n(r + 2, 4, s.bankVoltageTenths.begin());
    s.heaterTemperature = get16(r + 6);
    s.eyeDistancePulses = getSigned32(r + 8);
    s.internalEncoderFrequencyHz = get32(r + 12);
    s.printIntervalPulses = getSigned32(r + 16);
    s.triggerIntervalPulses = getSigned32(r + 20);
    s.printType = r[24];
    s.bankDisabledMask = r[25];
    // The four offsets start at bytes 26, 30, 34 and 38 and end just before byte 42.
    for (size_t row = 0; row < 4; ++row) s.rowOffsetNm[row] = getSigned32(r + 26 + 4 * row);
    s.optocoupler1 = r[42];
    if (s.bankDisabledMask > 0x0F) return "bank-disabled mask names a fifth bank";
    // The configuration's own calibration leaves voltages at 0: only values
    // actually sent replace the configured ones.
    for (size_t bank = 0; bank < 4; ++bank)
        if (s.bankVoltageTenths[bank] != 0) m_status.bankVoltageMv[bank] = uint16_t(s.bankVoltageTenths[bank] * 100);
    // The whole set replaces the last one, zeros included. A later calibration with temperature 0
    // therefore brings the configured heater target back.
    m_settings.calibration = s;
    return {};
}

// Serves QueryStatus and ReadBoardLog, which set nothing; their work lies in the reply that
// handle() builds afterwards.
std::string BoardModel::onNothing(const uint8_t*, size_t, Echo&) { return {}; }

// Spitting is kept apart from the job state, so it is accepted in any of them, and a repeated
// request replaces frequency and drops.
std::string BoardModel::onSpit(const uint8_t* r, size_t, Echo&) {
    if (!allZero(r + 10, r + 14)) return "bytes 10-13 are not 0";
    if (r[14] != 1) return "byte 14 is not 1";
    m_settings.spit = SpitSettings{get32(r + 2), get32(r + 6)};
    return {};
}

std::string BoardModel::onStopSpit(const uint8_t*, size_t, Echo&) {
    m_settings.spit.reset();
    return {};
}

// Starts a new job from whatever state the board is in. The checks come first, so a refused
// request leaves the running job, its pages and its counters untouched.
std::string BoardModel::onDataModel(const uint8_t* r, size_t, Echo&) {
    if (get16(r + 2) != 200) return "bytes 2-3 are not 200";
    if (r[20] != 0) return "byte 20 is not 0";
    if (r[21] > 1) return notFlag("invert direction");
    DataModelSettings s;
    for (size_t row = 0; row < 4; ++row) s.rowOffsetNm[row] = getSigned32(r + 4 + 4 * row);
    s.invertDirection = r[21];
    m_settings.dataModel = s;
    m_settings.job = JobState::DataMode;
    m_settings.lastPage.reset();
    m_settings.lastPacket = 0;
    // The counters and the page memory belong to the job that starts.
    m_status.printImage = 0;
    m_status.elecEyeRecTimes = 0;
    m_status.eyeTriggersWhileIdle = 0;
    m_status.dataDeficient = 0;
    m_pages.startJob(s.invertDirection);
    m_printedLabels.clear();
    // Only a code the page path itself reported is cleared, and only if it is still the one
    // showing. A code set through status() belongs to someone else and survives the new job.
    if (m_reportedPageFault != 0 && m_status.errorCode == m_reportedPageFault) m_status.errorCode = 0;
    m_reportedPageFault = 0;
    return {};
}

std::string BoardModel::onStartData(const uint8_t* r, size_t, Echo& echo) {
    PageAnnouncement page;
    page.label = get32(r + 2);
    page.packets = get16(r + 6);
    page.bitsPerPixel = r[9];
    page.xdpi = get32(r + 10);
    page.lines = get32(r + 14);
    page.startFirePositionNm = getSigned32(r + 18);
    page.forwardPass = r[22];
    page.eyeDelayPulses = getSigned32(r + 23);
    if (page.bitsPerPixel != 1 && page.bitsPerPixel != 2) return "bits per pixel " + std::to_string(page.bitsPerPixel);
    // The depth is sent twice: byte 8 must be 0 for 1 bit per pixel and 1 for 2 bits.
    if (r[8] != page.bitsPerPixel - 1) return "byte 8 is not bits per pixel minus 1";
    if (page.forwardPass > 1) return notFlag("pass direction");
    // The receiver decides before the settings change, so a refused page leaves lastPage and
    // lastPacket as they were.
    const StepAnswer answer = m_pages.onStart(page);
    if (!answer.refusal.empty()) return answer.refusal;
    m_settings.lastPage = page;
    m_settings.lastPacket = 0;
    const std::string problem = answerPageStep(answer, echo);
    // With no answer of its own, buildReply() falls back to the status byte or, failing that, to
    // whether the page buffer is full.
    echo.busy.reset();  // the PC does not wait on a page start; the board's state is reported
    return problem;
}

// The payload is whatever follows the 32-byte header; a datagram of exactly 32 bytes hands the
// receiver a length of 0.
std::string BoardModel::onTransmissionData(const uint8_t* r, size_t length, Echo& echo) {
    if (r[4] != 0x9A) return "byte 4 is not 0x9A";
    if (r[9] != 0xCD) return "byte 9 is not 0xCD";
    if (!allZero(r + 14, r + kPacketHeaderBytes)) return "bytes 14-31 are not 0";
    // Noted before the receiver has judged the packet, so it can also name one that was refused or
    // answered busy.
    m_settings.lastPacket = get16(r + 2);
    return answerPageStep(m_pages.onPacket(m_settings.lastPacket, get32(r + 10), get32(r + 5), r + kPacketHeaderBytes,
                                           length - kPacketHeaderBytes),
                          echo);
}

std::string BoardModel::onBlackLabel(const uint8_t* r, size_t, Echo&) {
    if (!allZero(r + 9, r + 18)) return "bytes 9-17 are not 0";
    if (r[2] > 1) return notFlag("compensation switch");
    BlackLabelSettings s;
    s.useCompensation = r[2];
    s.maxNum = get16(r + 3);
    s.distanceUm = getSigned32(r + 5);
    s.decelerateJobNum = getSigned32(r + 18);
    s.firstOutputSignalOutputMode = r[22];
    m_settings.blackLabel = s;
    return {};
}

// Byte 6 says whether checksums were sent. With 0x00 the 16 checksum bytes must be zero, and the
// receiver learns from the flag, not from the sums, that there are none.
std::string BoardModel::onEndData(const uint8_t* r, size_t, Echo& echo) {
    if (r[6] != 0xAA && r[6] != 0x00) return "byte 6 is neither 0xAA nor 0x00";
    if (r[6] == 0x00 && !allZero(r + 7, r + 23)) return "checksums without the 0xAA marker";
    const std::array<uint32_t, 4> sums = {get32(r + 7), get32(r + 11), get32(r + 15), get32(r + 19)};
    return answerPageStep(m_pages.onEnd(get32(r + 2), r[6] == 0xAA, sums), echo);
}

// Sets Printing from any state, without asking for a DataModel before it; a paused job goes on
// printing as well.
std::string BoardModel::onStartPrint(const uint8_t* r, size_t, Echo&) {
    if (get32(r + 2) != 1) return "bytes 2-5 are not 1";
    // The check is split because bytes 11-14, between the zero fields, carry the encoder shaking
    // value.
    if (r[6] != 0 || get32(r + 7) != 0 || r[15] != 0) return "bytes 6-10 or 15 are not 0";
    if (r[16] != 0x33) return "byte 16 is not 0x33";
    StartPrintSettings s;
    s.encoderShakingValue = getSigned32(r + 11);
    s.bitsPerPixel = r[17];
    s.xdpi = get32(r + 18);
    m_settings.startPrint = s;
    m_settings.job = JobState::Printing;
    return {};
}

// Outside Printing this changes nothing but is still answered. Since only Printing becomes Paused
// and only Paused becomes Printing, a stray resume cannot start an idle board.
std::string BoardModel::onPausePrint(const uint8_t*, size_t, Echo&) {
    if (m_settings.job == JobState::Printing) m_settings.job = JobState::Paused;
    return {};
}

std::string BoardModel::onResumePrint(const uint8_t*, size_t, Echo&) {
    if (m_settings.job == JobState::Paused) m_settings.job = JobState::Printing;
    return {};
}

// Stop and abort both end whatever the board was doing, pages held included;
// a repeated one is harmless.
std::string BoardModel::onStopPrint(const uint8_t* r, size_t, Echo&) {
    // The trigger counts, printImage and the printed labels stay readable after a stop; the next
    // DataModel clears them.
    m_settings.job = JobState::Idle;
    m_pages.stop();
    // A plain stop leaves spitting on; only an abort ends it too.
    if (r[1] == cmd::AbortPrint) m_settings.spit.reset();
    return {};
}

std::string BoardModel::onPdEnable(const uint8_t* r, size_t, Echo&) {
    m_settings.pdEnable = r[2];
    return {};
}

// Shared end of the three page requests. On a refusal the echo stays untouched, since no reply
// will be built from it.
std::string BoardModel::answerPageStep(const StepAnswer& answer, Echo& echo) {
    if (!answer.refusal.empty()) return answer.refusal;
    echo.pageLabel = answer.labelEcho;
    echo.packetNumber = answer.packetEcho;
    echo.busy = uint8_t(answer.busy ? 1 : 0);
    // A held page ends a shortage, so the flag drops with the first page step that finds one, not
    // at the next trigger.
    if (!m_pages.held().empty()) m_status.dataDeficient = 0;
    reportPageFault();
    return {};
}

// There is room for one code, so a code already showing is kept and the page fault waits. It is
// offered again at each later page step, and appears once the other code is gone if the receiver
// still gives one.
void BoardModel::reportPageFault() {
    const uint32_t code = m_pages.jobFaultCode();
    if (code == 0 || m_status.errorCode != 0) return;
    m_status.errorCode = code;
    m_reportedPageFault = code;
}

// Every trigger lands in one of two counts. With one page held, two triggers while printing give
// elecEyeRecTimes 2, printImage 1 and dataDeficient 1.
BoardModel::Trigger BoardModel::trigger() {
    Trigger out;
    // Paused and DataMode count as idle here too, and leave held pages alone.
    if (m_settings.job != JobState::Printing) {
        ++m_status.eyeTriggersWhileIdle;
        return out;
    }
    ++m_status.elecEyeRecTimes;
    out.page = m_pages.takeOldest();
    if (out.page) {
        out.result = TriggerResult::Printed;
        ++m_status.printImage;
        m_printedLabels.push_back(out.page->announcement.label);
        return out;
    }
    out.result = TriggerResult::Shortage;
    m_status.dataDeficient = 1;
    m_pages.countShortage();
    if (m_reportRunOut) {
        // The fault goes to the receiver first because reportPageFault() reads the code back from
        // there.
        m_pages.fault(errc::RunOutOfData, "trigger " + std::to_string(m_status.elecEyeRecTimes) + " found no page");
        reportPageFault();
    }
    return out;
}

// Builds its echo from the raw bytes, because the request never went through handle(); that is why
// the lengths are tested here. Nothing is stored, so the same request can be sent again and taken
// then. The request needs at least its two leading bytes.
std::vector<uint8_t> BoardModel::busyReply(const uint8_t* request, size_t length) const {
    Echo echo;
    echo.busy = 1;
    if (length >= 6 && request[1] == cmd::EndData) echo.pageLabel = get32(request + 2);
    if (length >= 14 && request[1] == cmd::TransmissionData) {
        echo.packetNumber = get16(request + 2);
        echo.pageLabel = get32(request + 10);
    }
    return buildReply(request[1], echo);
}

// The switch comes from the firmware configuration alone; a calibration that names a temperature
// does not turn the heater on.
bool BoardModel::heating() const { return m_settings.firmware && m_settings.firmware->heaterEnable == 1; }

// A calibration of 38 gives 380 tenths. It outlives a later FirmwareConfig, since that request
// leaves the stored calibration in place.
uint16_t BoardModel::heaterTargetTenths() const {
    // A calibration that names a temperature replaces the configured target.
    if (m_settings.calibration && m_settings.calibration->heaterTemperature != 0)
        return uint16_t(m_settings.calibration->heaterTemperature * 10);
    return m_settings.firmware ? m_settings.firmware->heaterTemperatureTenths : m_ambientTenths;
}

void BoardModel::advance(uint32_t elapsedMs) {
    // A test may have set a temperature outright; go on from there.
    if (roundTenths(m_headTemperature) != m_status.headTemperatureTenths) m_headTemperature = m_status.headTemperatureTenths;
    // Comparing rounded values keeps the fine fraction: 300.3 still matches a reported 300 and
    // stays, while a status set to 350 from outside takes over.
    if (roundTenths(m_chipTemperature) != m_status.chipTemperatureTenths) m_chipTemperature = m_status.chipTemperatureTenths;
    const double seconds = elapsedMs / 1000.0;
    const double target = heating() ? heaterTargetTenths() : m_ambientTenths;
    // From 250 tenths toward 400, one second gives 270; with the heater off, the way back takes 10
    // tenths a second.
    const double rate = target > m_headTemperature ? kHeatingTenthsPerSecond : kCoolingTenthsPerSecond;
    m_headTemperature = moveToward(m_headTemperature, target, rate * seconds);
    // The chip follows the head position just computed, and uses the faster rate in both
    // directions so that it keeps up with the head.
    m_chipTemperature = moveToward(m_chipTemperature, m_headTemperature + kChipAboveHeadTenths,
                                   kHeatingTenthsPerSecond * seconds);
    m_status.headTemperatureTenths = roundTenths(m_headTemperature);
    m_status.chipTemperatureTenths = roundTenths(m_chipTemperature);
}

// The enumerator's value is the index into selfCheck and thereby the byte's place in the reply, so
// the enum order is part of the wire format.
void BoardModel::setSelfCheckFault(SelfCheck check, bool fault) {
    m_status.selfCheck[static_cast<size_t>(check)] = fault ? 1 : 0;
}

void BoardModel::appendLog(const std::string& text) { m_pendingLog += text; }

// Uses the ordinary layout for any code, so asking for ReadBoardLog here neither returns nor
// consumes log text.
std::vector<uint8_t> BoardModel::statusReply(uint8_t code) const { return buildReply(code, Echo{}); }

// Starts from zeros, so positions not written below go out as 0. The function is const and can be
// called at any time without changing what the board reports.
std::vector<uint8_t> BoardModel::buildReply(uint8_t code, const Echo& echo) const {
    const BoardStatus& s = m_status;
    std::vector<uint8_t> out(reply::kLength, 0);
    uint8_t* p = out.data();
    p[0] = kFrameMarker;
    p[reply::Command] = code;
    put32(p + reply::PageLabel, echo.pageLabel);
    put16(p + reply::PacketNumber, echo.packetNumber);
    put16(p + reply::FirmwareVersion, s.firmwareVersion);
    std::copy(s.selfCheck.begin(), s.selfCheck.end(), p + reply::SelfCheck);
    std::copy(s.headSn.begin(), s.headSn.end(), p + reply::HeadSn);
    // The raw converter reading and its voltage: plausible figures, nobody checks them.
    put16(p + reply::TemperatureFromAd, s.headTemperatureTenths);
    put16(p + reply::TemperatureVoltageFromAd, uint16_t(1000 + s.headTemperatureTenths * 2));
    p[reply::HeatEnableBits] = heating() ? 0x31 : 0x00;  // PC, ARM and FPGA agree
    put16(p + reply::HeadTemperature, s.headTemperatureTenths);
    for (size_t bank = 0; bank < 4; ++bank) put16(p + reply::BankVoltage + 2 * bank, s.bankVoltageMv[bank]);
    put32(p + reply::PrintImage, s.printImage);
    // The page step's own answer wins, then a busy value set in the status, then a full page
    // buffer. A step answered 0 thus reports 0 even if its page has just filled the buffer.
    p[reply::Busy] = echo.busy ? *echo.busy : s.busy != 0 ? s.busy : uint8_t(m_pages.full() ? 1 : 0);
    put32(p + reply::RunSpeed, s.runSpeedTenths);
    p[reply::DataDeficient] = s.dataDeficient;
    put32(p + reply::ElecEyeRecTimes, uint32_t(s.elecEyeRecTimes));
    put32(p + reply::EncoderCount, uint32_t(s.encoderCount));
    put32(p + reply::ErrorCode, s.errorCode);
    put32(p + reply::BlackLabelNumber, uint32_t(s.blackLabelNumber));
    std::copy(s.boardSn.begin(), s.boardSn.end(), p + reply::BoardSn);
    // The flag stays up while any text is left, which tells the PC to read again after a partial
    // log reply.
    put16(p + reply::BoardFlags, m_pendingLog.empty() ? 0 : reply::kFlagLogPending);
    p[reply::PowerDownDetected] = s.powerDownDetected;
    put32(p + reply::PrintedAtPowerDown, uint32_t(s.printedAtPowerDown));
    put32(p + reply::EyeTriggersWhileIdle, uint32_t(s.eyeTriggersWhileIdle));
    put16(p + reply::ChipTemperature, s.chipTemperatureTenths);
    return out;
}

// An empty log still gives a valid reply: header only, with a count of 0.
std::vector<uint8_t> BoardModel::buildLogReply() {
    // Hand out what fits in one reply the PC can take; the rest stays offered.
    const size_t room = std::min(kLogTextLimit, reply::kLogReplyLimit - reply::kLogTextOffset);
    const size_t count = std::min(room, m_pendingLog.size());
    std::vector<uint8_t> out(reply::kLogTextOffset + count, 0);
    out[0] = kFrameMarker;
    out[reply::Command] = cmd::ReadBoardLog;
    put32(out.data() + 2, uint32_t(count));
    std::copy_n(m_pendingLog.begin(), count, out.begin() + reply::kLogTextOffset);
    // Text leaves the log as the reply is built, whether or not that reply is sent afterwards.
    m_pendingLog.erase(0, count);
    return out;
}

}  // namespace emulator
