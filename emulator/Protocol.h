#pragma once
// The board's side of the wire: command codes, request lengths and reply
// positions, as the head-board firmware sees them. Kept apart from the
// library's own builders and parsers on purpose.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace emulator {

constexpr uint8_t kFrameMarker = 0x0E;

namespace cmd {
constexpr uint8_t Connect = 0x01;
constexpr uint8_t FirmwareConfig = 0x02;
constexpr uint8_t RealTimeCalibration = 0x03;
constexpr uint8_t QueryStatus = 0x04;
constexpr uint8_t Spit = 0x05;
constexpr uint8_t StopSpit = 0x06;
constexpr uint8_t DataModel = 0x07;
constexpr uint8_t StartData = 0x08;
constexpr uint8_t TransmissionData = 0x09;
constexpr uint8_t BlackLabelConfig = 0x0A;
constexpr uint8_t EndData = 0x10;
constexpr uint8_t StartPrint = 0x11;
constexpr uint8_t PausePrint = 0x12;
constexpr uint8_t ResumePrint = 0x13;
constexpr uint8_t StopPrint = 0x14;
constexpr uint8_t AbortPrint = 0x15;
constexpr uint8_t ReadBoardLog = 0xA8;
constexpr uint8_t PdEnableSignal = 0xA9;
}  // namespace cmd

// "Connect", "FirmwareConfig", ...; "Unknown" for a code outside the table.
const char* commandName(uint8_t code);

// Reply positions (every reply but the board-log reply).
namespace reply {
constexpr size_t kLength = 381;
constexpr size_t Command = 1;
constexpr size_t PageLabel = 2;        // 32-bit
constexpr size_t PacketNumber = 6;     // 16-bit
constexpr size_t FirmwareVersion = 8;  // 16-bit
constexpr size_t SelfCheck = 26;       // 5 bytes
constexpr size_t HeadSn = 39;          // 12 bytes
constexpr size_t TemperatureFromAd = 61;
constexpr size_t TemperatureVoltageFromAd = 63;
constexpr size_t HeatEnableBits = 65;
constexpr size_t HeadTemperature = 83;
constexpr size_t BankVoltage = 93;  // 4 x 16-bit
constexpr size_t PrintImage = 101;
constexpr size_t Busy = 109;
constexpr size_t RunSpeed = 110;
constexpr size_t DataDeficient = 114;
constexpr size_t ElecEyeRecTimes = 152;
constexpr size_t EncoderCount = 156;
constexpr size_t ErrorCode = 160;
constexpr size_t BlackLabelNumber = 168;
constexpr size_t BoardSn = 238;  // 32 bytes
constexpr size_t BoardFlags = 304;
constexpr size_t PowerDownDetected = 306;
constexpr size_t PrintedAtPowerDown = 307;
constexpr size_t EyeTriggersWhileIdle = 311;
constexpr size_t ChipTemperature = 379;

constexpr size_t kFaultFrameLength = 8;
constexpr uint16_t kFlagLogPending = 0x0020;
// The PC reads replies into 10240 bytes; a longer log reply would be lost whole.
constexpr size_t kLogReplyLimit = 10240;
constexpr size_t kLogTextOffset = 6;
}  // namespace reply

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline int32_t getSigned32(const uint8_t* p) { return static_cast<int32_t>(get32(p)); }
// The pulse parameters are the one little-endian field of the protocol.
inline float getFloatLittleEndian(const uint8_t* p) {
    const uint32_t bits = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace emulator
