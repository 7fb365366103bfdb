#pragma once
// The head-board protocol: command codes, the reply record, the cached board
// status, the board state codes and one request builder per command.
// Integers travel big-endian; only the pulse floats are little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

enum BoardCmd : uint8_t {
    BoardCmd_Connect = 0x01,
    BoardCmd_FirmwareConfig = 0x02,
    BoardCmd_RealTimeCalibration = 0x03,
    BoardCmd_QueryStatus = 0x04,
    BoardCmd_Spit = 0x05,
    BoardCmd_StopSpit = 0x06,
    BoardCmd_DataModel = 0x07,
    BoardCmd_StartData = 0x08,
    BoardCmd_TransmissionData = 0x09,
    BoardCmd_BlackLabelConfig = 0x0A,
    BoardCmd_EndData = 0x10,
    BoardCmd_StartPrint = 0x11,
    BoardCmd_PausePrint = 0x12,
    BoardCmd_ResumePrint = 0x13,
    BoardCmd_StopPrint = 0x14,
    BoardCmd_AbortPrint = 0x15,
    BoardCmd_ReadBoardLog = 0xA8,
    BoardCmd_PdEnableSignal = 0xA9,
};

constexpr uint8_t kFrameMarker = 0x0E;
// Datagram sizes of the fixed-length requests.
constexpr size_t kShortRequestSize = 1024;
constexpr size_t kLongRequestSize = 2048;
constexpr size_t kStartDataSize = 27;
constexpr size_t kTransmissionHeaderSize = 32;
constexpr size_t kMaxTransmissionPayload = 65504;
// The request buffer of a packet, and the most one IPv4 UDP datagram carries.
constexpr size_t kTransmissionBufferSize = 65536;
constexpr size_t kMaxUdpDatagram = 65507;
constexpr size_t kPdEnableSignalSize = 3;
// Delays between sending and receiving, ms.
constexpr int32_t kFirmwareConfigDelayMs = 1000;
constexpr int32_t kDataModelDelayMs = 300;

// A status reply is at least this long; shorter replies leave the cache alone.
constexpr size_t kReplyMinLength = 381;
// BoardFlags bit: the board holds log text to fetch.
constexpr uint16_t kBoardFlagHasLog = 0x0020;
// Longest board-log text taken from one reply.
constexpr size_t kBoardLogMaxText = 19994;

// Indices into SelfCheckFlags (1 = fault).
enum SelfCheck : int {
    SelfCheck_Adc = 0,
    SelfCheck_Flash = 1,
    SelfCheck_Ddr = 2,
    SelfCheck_HeadConfigFile = 3,
    SelfCheck_HeadDisconnected = 4,
};

// One reply in host byte order. Marker is always 0x0E.
struct BoardReply {
    uint8_t Marker = kFrameMarker;
    uint8_t CmdCode = 0;
    uint32_t PageLabelEcho = 0;
    uint16_t PacketNumberEcho = 0;
    uint16_t FirmwareVersion = 0;
    uint8_t Reserved10[16] = {};
    uint8_t SelfCheckFlags[5] = {};
    uint8_t Reserved31[8] = {};
    uint8_t PrintHeadSN[12] = {};
    uint16_t TempratureGetFromAD = 0;
    uint16_t TempratureVoltageGetFromAD = 0;
    uint8_t HeatEnableBits = 0;
    uint16_t HeadActualTemperature = 0;
    uint16_t NozzleBankVoltage[4] = {};
    uint32_t PrintImage = 0;
    uint32_t Value105 = 0;
    uint8_t bBoardBusy = 0;
    uint32_t RunSpd = 0;
    uint8_t bDataDeficient = 0;
    int32_t ElecEyeRectimes = 0;
    int32_t EncoderCountValue = 0;
    uint32_t BoardErrorCode = 0;
    uint32_t Value164 = 0;
    int32_t BlackLabelNumber = 0;
    uint8_t BoardSN[32] = {};
    uint16_t BoardFlags = 0;
    uint8_t bPowerDownDetected = 0;
    int32_t PrintedNumWhenLastTimePowerDown = 0;
    int32_t E_Eye_Trigger_TimesForPausingOrNoPrint = 0;
    uint16_t ChipTemprature = 0;
    // Bytes of the datagram the reply was read from; fields beyond it are 0.
    uint32_t nLength = 0;
};

// The latest status of a board, kept by its link.
struct HeadBoardStatus {
    uint16_t FirmwareVersion = 0;
    uint8_t Reserved10[16] = {};
    uint8_t SelfCheckFlags[5] = {};
    uint8_t Reserved31[8] = {};
    uint8_t PrintHeadSN[12] = {};
    uint16_t HeadActualTemperature = 0;
    uint16_t NozzleBankVoltage[4] = {};
    uint32_t PrintImage = 0;
    uint32_t Value105 = 0;
    uint8_t bBoardBusy = 0;
    uint32_t RunSpd = 0;
    uint8_t bDataDeficient = 0;
    int32_t ElecEyeRectimes = 0;
    int32_t EncoderCountValue = 0;
    uint32_t BoardErrorCode = 0;
    uint32_t Value164 = 0;
    int32_t BlackLabelNumber = 0;
    uint8_t BoardSN[32] = {};
    uint16_t BoardFlags = 0;
    uint8_t bPowerDownDetected = 0;
    int32_t PrintedNumWhenLastTimePowerDown = 0;
    int32_t E_Eye_Trigger_TimesForPausingOrNoPrint = 0;
    uint16_t ChipTemprature = 0;
};

// Board state codes, shared with the connection states of the status poll.
enum BoardState : int32_t {
    BoardState_InitFailed = 0,
    BoardState_Idle = 1,
    BoardState_InJob = 2,
    BoardState_Lost = 3,
    BoardState_AdcSelfCheckFailed = 5,
    BoardState_FlashSelfCheckFailed = 6,
    BoardState_DdrSelfCheckFailed = 7,
    BoardState_PrintHeaderConfigFileCheckFailed = 8,
    BoardState_PrintHeaderDisconnected = 9,
    BoardState_DrivingTheoryVoltageAlarm = 10,
    BoardState_OverVoltageProtection = 11,
    BoardState_PrintHeaderIcCardOverHeat = 12,
    BoardState_InkOverHeat = 13,
    BoardState_DataDeficient = 14,
};

// Appends the display text of a board state code to label.
void BoardStateText(platform::text::WideString& label, int32_t nCode);

// ---- conversions of settings for the wire (truncation toward zero) ----

// The low 32 bits of a double truncated toward zero (a field takes the low 8,
// 16 or 32 of them); NaN and infinities give 0x80000000.
int32_t TruncToInt32(double value);
// mm -> encoder pulses in double precision; 0 when nEncoderResolution is 0.
int32_t MmToEncoderPulses(float mm, uint16_t nEncoderResolution);
// mm -> nm in double precision.
int32_t MmToNanometres(float mm);

// ---- byte order ----
void PutBE16(uint8_t* p, uint32_t value);
void PutBE32(uint8_t* p, uint32_t value);
void PutLEFloat(uint8_t* p, float value);
// Inline: a reply is read field by field on every exchange.
inline uint16_t GetBE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t GetBE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// ---- requests ----

struct PulseRecord {
    uint8_t VoltageFormat = 0;
    float FallTime = 0.0f;
    float LowVoltageScaling = 0.0f;
    float LowVoltagePulseWidth = 0.0f;
    float RiseTime = 0.0f;
    float HighVoltageScaling = 0.0f;
    float PulseWaitInterval = 0.0f;
    bool MN0enabled[8] = {};
    uint8_t nBoardWaveformIndex = 0;
};
constexpr size_t kMaxPulseRecords = 32;
constexpr size_t kPulseRecordSize = 34;

// The content of BoardCmd_FirmwareConfig, values already converted.
struct FirmwareConfigBlock {
    uint8_t Optocoupler1 = 0;
    uint8_t Optocoupler2 = 0;
    uint8_t bHeaterEnable = 0;
    uint8_t Optocoupler4 = 0;
    uint8_t bNeedOutputPageStartSignal = 0;
    uint16_t EncoderResolution = 0;
    uint8_t BankVoltage[4] = {};  // V x 10, low byte
    uint16_t HeadTargetTemperature = 0;  // 0.1 degC
    uint8_t Tkling = 0;
    uint8_t PrintType = 0;
    int32_t XMMTotalTargetPulses = 0;
    int32_t PrintIntervalPulses = 0;
    int32_t TriggerIntervalPulses = 0;
    uint8_t BankDisabledMask = 0;
    uint8_t nPulseCount = 0;
    PulseRecord Pulses[kMaxPulseRecords] = {};
};

struct BlackLabelConfig {
    uint8_t bNeedUseBlackLabelCompensation = 0;
    uint16_t BlackLabelCompensationMaxNum = 0;
    int32_t BlackLabelCompensationDistance_um = 0;
    int32_t DecelerateJobNum = 0;
    uint8_t FirstOutputSignalOutputMode = 0;
};

struct RealTimeCalibration {
    uint8_t BankVoltage[4] = {};  // V x 10 in single precision, low byte
    uint16_t HeadTemperature = 0;  // whole degC
    int32_t ElecEyeDistancePulses = 0;
    int32_t InternalEncoderFrequencyHz = 0;
    int32_t PrintIntervalPulses = 0;
    int32_t TriggerIntervalPulses = 0;
    uint8_t PrintType = 0;
    uint8_t BankDisabledMask = 0;
    int32_t RowOffsetNm[4] = {};
    uint8_t Optocoupler1 = 0;
};

struct StartDataParams {
    uint32_t nPageLabel = 0;
    uint16_t nPacketCount = 0;
    uint8_t nBitsPerPixel = 1;  // 1 or 2
    uint32_t nXdpi = 0;
    uint32_t nLines = 0;
    int32_t ImageStartFirePosition_nm = 0;
    uint8_t bCurrentPassForwardPrint = 0;
    int32_t nEyeDelayPulses = 0;
};

struct StartPrintParams {
    int32_t EncoderShakingValue = 0;
    uint8_t nPageBitsPerPixel = 0;
    uint32_t nXdpi = 0;
};

// Marker and code, zero-padded to 1024 bytes (QueryStatus, StopSpit, Pause,
// Resume, StopPrint, AbortPrint, ReadBoardLog).
std::vector<uint8_t> BuildSimpleRequest(uint8_t nCmdCode);
std::vector<uint8_t> BuildConnectRequest(uint16_t nLocalPort);
std::vector<uint8_t> BuildFirmwareConfigRequest(const FirmwareConfigBlock& block);
std::vector<uint8_t> BuildBlackLabelConfigRequest(const BlackLabelConfig& config);
std::vector<uint8_t> BuildRealTimeCalibrationRequest(const RealTimeCalibration& calibration);
std::vector<uint8_t> BuildSpitRequest(int32_t nFrequencyHz, int32_t nDropCount);
std::vector<uint8_t> BuildDataModelRequest(const int32_t rowOffsetNm[4], bool bXInvertDirection);
std::vector<uint8_t> BuildStartDataRequest(const StartDataParams& params);
// Fills the 32-byte header of a BoardCmd_TransmissionData request whose
// nDataLength data bytes already sit behind it (the checksum is taken from them).
void FillTransmissionDataHeader(uint8_t* pRequest, uint16_t nPacketNumber, uint32_t nPageLabel, size_t nDataLength);
// Header and data in one datagram; data longer than 65504 bytes is cut.
std::vector<uint8_t> BuildTransmissionDataRequest(uint16_t nPacketNumber, uint32_t nPageLabel,
                                                  const uint8_t* pData, size_t nDataLength);
std::vector<uint8_t> BuildEndDataRequest(uint32_t nPageLabel, bool bHasChecksums,
                                         const uint32_t lineChecksum[4]);
std::vector<uint8_t> BuildStartPrintRequest(const StartPrintParams& params);
std::vector<uint8_t> BuildPdEnableSignalRequest(int32_t nPdEnableSignal);

// The 32-bit wrapping sum of bytes taken as unsigned values.
uint32_t ByteSum(const uint8_t* pData, size_t nLength);

// The text of a board-log reply: its declared length limited to 19994 and to
// what the datagram holds after byte 5.
std::string BoardLogText(const uint8_t* pBuffer, size_t nLength);
