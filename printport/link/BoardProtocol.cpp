#include "printport/link/BoardProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#endif

void BoardStateText(platform::text::WideString& label, int32_t nCode)
{
    switch (nCode) {
    case BoardState_InitFailed: label += u"->Ununited"; break;
    case BoardState_Idle: label += u"->Ready"; break;
    case BoardState_InJob: label += u"->Print"; break;
    case BoardState_Lost: label += u"->DisConnect"; break;
    case 4: break;
    case BoardState_AdcSelfCheckFailed: label += u"->ADC Self Check Failed"; break;
    case BoardState_FlashSelfCheckFailed: label += u"->Flash Self Check Failed"; break;
    case BoardState_DdrSelfCheckFailed: label += u"->DDR Self Check Failed"; break;
    case BoardState_PrintHeaderConfigFileCheckFailed: label += u"->PrintHeader Config File Check Failed"; break;
    case BoardState_PrintHeaderDisconnected: label += u"->PrintHeader With Board Card DisConnect"; break;
    case BoardState_DrivingTheoryVoltageAlarm: label += u"->Driving Theory Voltage Alarm"; break;
    case BoardState_OverVoltageProtection: label += u"->OverVoltage Protection"; break;
    case BoardState_PrintHeaderIcCardOverHeat: label += u"->PrintHeader IC Card OverHeat"; break;
    case BoardState_InkOverHeat: label += u"->Ink OverHeat"; break;
    case BoardState_DataDeficient: label += u"->Data Deficient"; break;
    default: label += u"->Ununited"; break;
    }
}

int32_t TruncToInt32(double value)
{
    // NaN and infinities have no integer part to take bits from.
    if (!std::isfinite(value))
        return INT32_MIN;
    // fmod is exact, so this is the whole part modulo 2^32 however large it is.
    const double low = std::fmod(std::trunc(value), 4294967296.0);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(low)));
}

int32_t MmToEncoderPulses(float mm, uint16_t nEncoderResolution)
{
    if (nEncoderResolution == 0)
        return 0;
    return TruncToInt32(static_cast<double>(mm) * 1000000.0 / static_cast<double>(nEncoderResolution));
}

int32_t MmToNanometres(float mm)
{
    return TruncToInt32(static_cast<double>(mm) * 1000000.0);
}

void PutBE16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void PutBE32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void PutLEFloat(uint8_t* p, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    p[0] = static_cast<uint8_t>(bits);
    p[1] = static_cast<uint8_t>(bits >> 8);
    p[2] = static_cast<uint8_t>(bits >> 16);
    p[3] = static_cast<uint8_t>(bits >> 24);
}

namespace {

std::vector<uint8_t> NewRequest(uint8_t nCmdCode, size_t nSize)
{
    std::vector<uint8_t> request(nSize, 0);
    request[0] = kFrameMarker;
    request[1] = nCmdCode;
    return request;
}

void PutPulseRecord(uint8_t* p, const PulseRecord& pulse)
{
    p[0] = pulse.VoltageFormat;
    PutLEFloat(p + 1, pulse.FallTime);
    PutLEFloat(p + 5, pulse.LowVoltageScaling);
    PutLEFloat(p + 9, pulse.LowVoltagePulseWidth);
    PutLEFloat(p + 13, pulse.RiseTime);
    PutLEFloat(p + 17, pulse.HighVoltageScaling);
    PutLEFloat(p + 21, pulse.PulseWaitInterval);
    for (int k = 0; k < 8; ++k)
        p[25 + k] = pulse.MN0enabled[k] ? 1 : 0;
    p[33] = pulse.nBoardWaveformIndex;
}

}  // namespace

std::vector<uint8_t> BuildSimpleRequest(uint8_t nCmdCode)
{
    return NewRequest(nCmdCode, kShortRequestSize);
}

std::vector<uint8_t> BuildConnectRequest(uint16_t nLocalPort)
{
    auto request = NewRequest(BoardCmd_Connect, kShortRequestSize);
    PutBE16(&request[2], nLocalPort);
    return request;
}

std::vector<uint8_t> BuildFirmwareConfigRequest(const FirmwareConfigBlock& block)
{
    auto request = NewRequest(BoardCmd_FirmwareConfig, kLongRequestSize);
    uint8_t* p = request.data();
    p[2] = block.Optocoupler1;
    p[3] = block.Optocoupler2;
    p[4] = block.bHeaterEnable;
    p[5] = block.Optocoupler4;
    p[6] = block.bNeedOutputPageStartSignal;
    PutBE16(p + 7, block.EncoderResolution);
    for (int i = 0; i < 4; ++i)
        p[9 + i] = block.BankVoltage[i];
    PutBE16(p + 13, block.HeadTargetTemperature);
    p[15] = block.Tkling;
    p[16] = block.PrintType;
    PutBE32(p + 17, static_cast<uint32_t>(block.XMMTotalTargetPulses));
    PutBE32(p + 21, static_cast<uint32_t>(block.PrintIntervalPulses));
    PutBE32(p + 25, static_cast<uint32_t>(block.TriggerIntervalPulses));
    p[29] = block.BankDisabledMask;
    const size_t nRecords = std::min<size_t>(block.nPulseCount, kMaxPulseRecords);
    p[30] = static_cast<uint8_t>(nRecords);
    for (size_t i = 0; i < nRecords; ++i)
        PutPulseRecord(p + 32 + i * kPulseRecordSize, block.Pulses[i]);
    return request;
}

std::vector<uint8_t> BuildBlackLabelConfigRequest(const BlackLabelConfig& config)
{
    auto request = NewRequest(BoardCmd_BlackLabelConfig, kLongRequestSize);
    uint8_t* p = request.data();
    p[2] = config.bNeedUseBlackLabelCompensation;
    PutBE16(p + 3, config.BlackLabelCompensationMaxNum);
    PutBE32(p + 5, static_cast<uint32_t>(config.BlackLabelCompensationDistance_um));
    PutBE32(p + 18, static_cast<uint32_t>(config.DecelerateJobNum));
    p[22] = config.FirstOutputSignalOutputMode;
    return request;
}

std::vector<uint8_t> BuildRealTimeCalibrationRequest(const RealTimeCalibration& calibration)
{
    auto request = NewRequest(BoardCmd_RealTimeCalibration, kLongRequestSize);
    uint8_t* p = request.data();
    for (int i = 0; i < 4; ++i)
        p[2 + i] = calibration.BankVoltage[i];
    PutBE16(p + 6, calibration.HeadTemperature);
    PutBE32(p + 8, static_cast<uint32_t>(calibration.ElecEyeDistancePulses));
    PutBE32(p + 12, static_cast<uint32_t>(calibration.InternalEncoderFrequencyHz));
    PutBE32(p + 16, static_cast<uint32_t>(calibration.PrintIntervalPulses));
    PutBE32(p + 20, static_cast<uint32_t>(calibration.TriggerIntervalPulses));
    p[24] = calibration.PrintType;
    p[25] = calibration.BankDisabledMask;
    for (int i = 0; i < 4; ++i)
        PutBE32(p + 26 + 4 * i, static_cast<uint32_t>(calibration.RowOffsetNm[i]));
    p[42] = calibration.Optocoupler1;
    return request;
}

std::vector<uint8_t> BuildSpitRequest(int32_t nFrequencyHz, int32_t nDropCount)
{
    auto request = NewRequest(BoardCmd_Spit, kShortRequestSize);
    PutBE32(&request[2], static_cast<uint32_t>(nFrequencyHz));
    PutBE32(&request[6], static_cast<uint32_t>(nDropCount));
    request[14] = 1;
    return request;
}

std::vector<uint8_t> BuildDataModelRequest(const int32_t rowOffsetNm[4], bool bXInvertDirection)
{
    auto request = NewRequest(BoardCmd_DataModel, kLongRequestSize);
    PutBE16(&request[2], 200);
    for (size_t i = 0; i < 4; ++i)
        PutBE32(&request[4 + 4 * i], static_cast<uint32_t>(rowOffsetNm[i]));
    request[21] = bXInvertDirection ? 1 : 0;
    return request;
}

std::vector<uint8_t> BuildStartDataRequest(const StartDataParams& params)
{
    auto request = NewRequest(BoardCmd_StartData, kStartDataSize);
    uint8_t* p = request.data();
    PutBE32(p + 2, params.nPageLabel);
    PutBE16(p + 6, params.nPacketCount);
    p[8] = static_cast<uint8_t>(params.nBitsPerPixel - 1);
    p[9] = params.nBitsPerPixel;
    PutBE32(p + 10, params.nXdpi);
    PutBE32(p + 14, params.nLines);
    PutBE32(p + 18, static_cast<uint32_t>(params.ImageStartFirePosition_nm));
    p[22] = params.bCurrentPassForwardPrint ? 1 : 0;
    PutBE32(p + 23, static_cast<uint32_t>(params.nEyeDelayPulses));
    return request;
}

void FillTransmissionDataHeader(uint8_t* pRequest, uint16_t nPacketNumber, uint32_t nPageLabel, size_t nDataLength)
{
    uint8_t* p = pRequest;
    p[0] = kFrameMarker;
    p[1] = BoardCmd_TransmissionData;
    PutBE16(p + 2, nPacketNumber);
    p[4] = 0x9A;
    PutBE32(p + 5, ByteSum(p + kTransmissionHeaderSize, nDataLength));
    p[9] = 0xCD;
    PutBE32(p + 10, nPageLabel);
    std::memset(p + 14, 0, kTransmissionHeaderSize - 14);
}

std::vector<uint8_t> BuildTransmissionDataRequest(uint16_t nPacketNumber, uint32_t nPageLabel,
                                                  const uint8_t* pData, size_t nDataLength)
{
    const size_t n = pData ? std::min(nDataLength, kMaxTransmissionPayload) : 0;
    auto request = NewRequest(BoardCmd_TransmissionData, kTransmissionHeaderSize + n);
    if (n)
        std::memcpy(request.data() + kTransmissionHeaderSize, pData, n);
    FillTransmissionDataHeader(request.data(), nPacketNumber, nPageLabel, n);
    return request;
}

std::vector<uint8_t> BuildEndDataRequest(uint32_t nPageLabel, bool bHasChecksums,
                                         const uint32_t lineChecksum[4])
{
    auto request = NewRequest(BoardCmd_EndData, kShortRequestSize);
    PutBE32(&request[2], nPageLabel);
    if (bHasChecksums) {
        request[6] = 0xAA;
        for (size_t i = 0; i < 4; ++i)
            PutBE32(&request[7 + 4 * i], lineChecksum[i]);
    }
    return request;
}

std::vector<uint8_t> BuildStartPrintRequest(const StartPrintParams& params)
{
    auto request = NewRequest(BoardCmd_StartPrint, kLongRequestSize);
    uint8_t* p = request.data();
    PutBE32(p + 2, 1);
    PutBE32(p + 11, static_cast<uint32_t>(params.EncoderShakingValue));
    p[16] = 0x33;
    p[17] = params.nPageBitsPerPixel;
    PutBE32(p + 18, params.nXdpi);
    return request;
}

std::vector<uint8_t> BuildPdEnableSignalRequest(int32_t nPdEnableSignal)
{
    auto request = NewRequest(BoardCmd_PdEnableSignal, kPdEnableSignalSize);
    request[2] = static_cast<uint8_t>(nPdEnableSignal);
    return request;
}

namespace {

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define PRINTPORT_AVX2_BYTESUM 1
#pragma GCC push_options
#pragma GCC target("avx2")
uint64_t ByteSumAvx2(const uint8_t* pData, size_t nLength, size_t& i)
{
    __m256i acc = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 32 <= nLength; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pData + i));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(v, zero));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#pragma GCC pop_options
#endif

}  // namespace

uint32_t ByteSum(const uint8_t* pData, size_t nLength)
{
    // Page rows and packets are summed at memory speed; the sum wraps at 32 bits
    // either way, so a wider accumulator gives the same value.
    uint64_t sum = 0;
    size_t i = 0;
#if defined(PRINTPORT_AVX2_BYTESUM)
    static const bool bAvx2 = __builtin_cpu_supports("avx2");
    if (bAvx2)
        sum = ByteSumAvx2(pData, nLength, i);
#endif
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= nLength; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pData + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    sum += lanes[0] + lanes[1];
#else
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    while (i + 8 <= nLength) {
        // Four 16-bit lanes take at most 510 per word: fold them before 128 words.
        uint64_t lanes = 0;
        for (int nWords = 0; nWords < 120 && i + 8 <= nLength; ++nWords, i += 8) {
            uint64_t w;
            std::memcpy(&w, pData + i, 8);
            lanes += (w & kLowBytes) + ((w >> 8) & kLowBytes);
        }
        sum += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
#endif
    for (; i < nLength; ++i)
        sum += pData[i];
    return static_cast<uint32_t>(sum);
}

std::string BoardLogText(const uint8_t* pBuffer, size_t nLength)
{
    if (nLength <= 6)
        return {};
    size_t nText = GetBE32(pBuffer + 2);
    nText = std::min({nText, kBoardLogMaxText, nLength - 6});
    return std::string(reinterpret_cast<const char*>(pBuffer + 6), nText);
}
