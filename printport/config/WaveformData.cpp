// Reading waveform data files: key stream, XML content, presence check and the
// configuration-file entry. Self-contained (platform, TinyXML-2 and the bounded
// XML reader only) so that waveform_tool builds it as it is.
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/fs.h"
#include "platform/text.h"
#include "printport/config/BoundedXml.h"
#include "printport/config/LenientNumber.h"
#include "printport/config/WaveformFile.h"

namespace {

// Turns scrambled waveform files and their configuration entries into Waveform records.
// LoadWaveformEntry copies an entry's attributes, checks that the file is listed in its folder,
// then hands over to ParseWaveformDataFile, which reads and unscrambles the bytes and passes the
// text to ParseWaveformText. There the pulses are read first, then flagged by the waves that name
// them, and those without a flag are removed. Narrow model text is GBK, so paths are converted on
// the way to the file system and attributes on the way in.
constexpr int kWaveFlagCount = 8;

// A missing attribute gives empty text; the null check is needed because a std::string must not be
// built from a null pointer.
std::string AttributeText(const tinyxml2::XMLElement& element, const char* pName) {
    const char* pValue = element.Attribute(pName);
    return pValue != nullptr ? std::string(pValue) : std::string();
}

bool IsAscii(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The model keeps narrow text as GBK; the configuration file and the file system use UTF-8.
std::string ModelText(const std::string& strUtf8) {
    return IsAscii(strUtf8) ? strUtf8 : platform::text::utf8ToGbk(strUtf8);
}
// The UTF-8 path of a GBK one; nullopt when it is not GBK text (the converter
// would put U+FFFD in place of its bad bytes and so name another file).
std::optional<std::string> FileSystemPath(const std::string& strGbk) {
    if (IsAscii(strGbk)) {
        return strGbk;
    }
    std::string strUtf8 = platform::text::gbkToUtf8(strGbk);
    if (platform::text::utf8ToGbk(strUtf8) != strGbk) {
        return std::nullopt;
    }
    return strUtf8;
}

bool IsRelative(const std::string& strPath) {
    const bool bDrive = strPath.size() >= 2 && strPath[1] == ':' && std::isalpha(static_cast<unsigned char>(strPath[0]));
    return !strPath.empty() && strPath[0] != '/' && strPath[0] != '\\' && !bDrive;
}

// The UTF-8 paths a waveform file is looked for at, in this order: as given
// (a relative path from the current folder), then a relative path in the
// configuration file's folder.
std::vector<std::string> CandidatePaths(const std::string& strGbkPath, const std::string& strConfigFolder) {
    std::vector<std::string> paths;
    const std::optional<std::string> path = FileSystemPath(strGbkPath);
    if (!path) {
        return paths;
    }
    paths.push_back(*path);
    if (!strConfigFolder.empty() && IsRelative(*path)) {
        paths.push_back(strConfigFolder + "/" + *path);
    }
    return paths;
}

// Leaves the MN0enabled flags alone; MarkWaveUsage sets them once all pulses are in the list.
Pulse ReadPulseDefinition(const tinyxml2::XMLElement& element) {
    Pulse pulse;
    pulse.Name = platform::text::utf8ToWide(AttributeText(element, "PulsName"));
    pulse.FallTime = ParseLenientFloat(element.Attribute("P1"));
    pulse.LowVoltageScaling = ParseLenientFloat(element.Attribute("P2"));
    pulse.LowVoltagePulseWidth = ParseLenientFloat(element.Attribute("P3"));
    pulse.RiseTime = ParseLenientFloat(element.Attribute("P4"));
    pulse.HighVoltageScaling = ParseLenientFloat(element.Attribute("P5"));
    pulse.PulseWaitInterval = ParseLenientFloat(element.Attribute("P6"));
    pulse.VoltageFormat = 0;
    return pulse;
}

bool IsUsed(const Pulse& pulse) {
    for (bool bFlag : pulse.MN0enabled) {
        if (bFlag) {
            return true;
        }
    }
    return false;
}

// Marks the pulses each wave names; returns the highest wave number that named a known pulse.
int MarkWaveUsage(const tinyxml2::XMLElement* pWaveList, std::vector<Pulse>& pulses) {
    const tinyxml2::XMLElement* pTempList =
        pWaveList != nullptr ? pWaveList->FirstChildElement("TempList") : nullptr;
    if (pTempList == nullptr) {
        return 0;
    }
    int nHighest = 0;
    int nWave = 0;
    for (const tinyxml2::XMLElement* pWave = pTempList->FirstChildElement("Wave"); pWave != nullptr;
         pWave = pWave->NextSiblingElement("Wave")) {
        // Waves are numbered by position from 1, and one without a known pulse still takes a
        // number. If only the third wave names a known pulse, the result is 3 and GrayBits becomes
        // 2.
        ++nWave;
        for (const tinyxml2::XMLElement* pUse = pWave->FirstChildElement("Pulse"); pUse != nullptr;
             pUse = pUse->NextSiblingElement("Pulse")) {
            const platform::text::WideString name = platform::text::utf8ToWide(AttributeText(*pUse, "Name"));
            for (Pulse& pulse : pulses) {
                if (pulse.Name == name) {
                    // Guards the flag array: a ninth wave sets no flag but still raises the
                    // highest number, for which GrayBitsForWaveCount gives 0, so ParseWaveformText
                    // fails.
                    if (nWave <= kWaveFlagCount) {
                        pulse.MN0enabled[nWave - 1] = true;
                    }
                    nHighest = std::max(nHighest, nWave);
                    // The first pulse of a name takes the flag; a later one with the same name
                    // stays unflagged and is dropped.
                    break;
                }
            }
        }
    }
    return nHighest;
}

}  // namespace

std::string ScrambleWaveformBytes(std::string_view data) {
    std::string out(data);
    // The key has to be an unsigned byte so that it wraps by itself. It starts at 165, reaches 255
    // at index 90 and is 0 at index 91, whose byte passes unchanged. A leading '<' (0x3C) becomes
    // 0x99.
    uint8_t nKey = kWaveformKeyStart;
    for (char& c : out) {
        c = static_cast<char>(static_cast<uint8_t>(c) ^ nKey);
        ++nKey;  // wraps from 255 to 0
    }
    return out;
}

std::string UnscrambleWaveformText(std::string_view fileBytes) {
    std::string text = ScrambleWaveformBytes(fileBytes);
    // The search for zero must follow the unscrambling: in the raw file a zero byte merely means
    // that the plain byte equals its key byte.
    const size_t nEnd = text.find('\0');
    if (nEnd != std::string::npos) {
        text.resize(nEnd);
    }
    return text;
}

int32_t GrayBitsForWaveCount(int nHighestWave) {
    if (nHighestWave >= 1 && nHighestWave <= 2) {
        return 1;
    }
    if (nHighestWave >= 3 && nHighestWave <= 4) {
        return 2;
    }
    if (nHighestWave >= 5 && nHighestWave <= kWaveFlagCount) {
        return 3;
    }
    return 0;
}

bool ParseWaveformText(std::string_view utf8Text, Waveform& waveform,
                       std::vector<platform::text::WideString>* pDroppedPulses) {
    // Cleared before parsing so that a reused record keeps nothing of an earlier file when the
    // text is rejected.
    waveform.Pulses.clear();
    waveform.GrayBits = 0;

    tinyxml2::XMLDocument doc;
    if (!ParseBoundedXml(doc, utf8Text)) {
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.RootElement();
    const tinyxml2::XMLElement* pPulseList = pRoot != nullptr ? pRoot->FirstChildElement("PulseList") : nullptr;
    if (pPulseList == nullptr) {
        return false;
    }
    for (const tinyxml2::XMLElement* pPulse = pPulseList->FirstChildElement("Pulse"); pPulse != nullptr;
         pPulse = pPulse->NextSiblingElement("Pulse")) {
        waveform.Pulses.push_back(ReadPulseDefinition(*pPulse));
    }

    // Only a WaveList after the PulseList counts.
    const int nHighest = MarkWaveUsage(pPulseList->NextSiblingElement("WaveList"), waveform.Pulses);
    waveform.GrayBits = GrayBitsForWaveCount(nHighest);

    // Must run after the marking, since it judges by the flags. When GrayBits is at least 1, some
    // pulse was flagged and the list is not empty; a false result can still leave pulses behind,
    // for example with nine waves in use.
    std::erase_if(waveform.Pulses, [pDroppedPulses](const Pulse& pulse) {
        if (IsUsed(pulse)) {
            return false;
        }
        if (pDroppedPulses != nullptr) {
            pDroppedPulses->push_back(pulse.Name);
        }
        return true;
    });
    return waveform.GrayBits >= 1;
}

bool IsGbkPath(const std::string& strGbkPath) { return FileSystemPath(strGbkPath).has_value(); }

std::string HexBytes(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string strHex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!strHex.empty()) {
            strHex += ' ';
        }
        strHex += kDigits[byte >> 4];
        strHex += kDigits[byte & 0x0F];
    }
    return strHex;
}

namespace {

bool ParseWaveformAt(const std::string& strPath, Waveform& waveform) {
    // A file that cannot be read completely is treated as empty text (and so fails).
    const std::optional<std::string> bytes = ReadXmlFileBytes(strPath);
    const std::string text = bytes ? UnscrambleWaveformText(*bytes) : std::string();
    return ParseWaveformText(text, waveform);
}

// True when the folder before the last "/" of the UTF-8 path lists the name after it.
bool IsListed(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) {
        return false;
    }
    const std::string strFolder = strPath.substr(0, nSlash);
    const std::string strName = strPath.substr(nSlash + 1);
    for (const std::string& listed : platform::fs::listDirectory(strFolder + "//*.*")) {
        if (listed == strName) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseWaveformDataFile(Waveform& waveform, const std::string& strConfigFolder, std::vector<std::string>* pTried) {
    const std::vector<std::string> paths = CandidatePaths(waveform.WaveformFile, strConfigFolder);
    for (const std::string& strPath : paths) {
        if (pTried != nullptr) {
            pTried->push_back(strPath);
        }
        // The next place is tried only where the file is missing, not where it is unusable.
        if (platform::fs::exists(strPath) || &strPath == &paths.back()) {
            return ParseWaveformAt(strPath, waveform);
        }
    }
    return false;
}

bool IsWaveformFilePresent(const std::string& strGbkPath, const std::string& strConfigFolder,
                           std::vector<std::string>* pTried) {
    // No GBK byte pair holds a '/', so the split is the same in either encoding.
    for (const std::string& strPath : CandidatePaths(strGbkPath, strConfigFolder)) {
        if (pTried != nullptr) {
            pTried->push_back(strPath);
        }
        if (IsListed(strPath)) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<Waveform> LoadWaveformEntry(const tinyxml2::XMLElement& entry, const std::string& strConfigFolder,
                                            std::vector<std::string>* pTried) {
    auto pWaveform = std::make_unique<Waveform>();
    pWaveform->WaveName = ModelText(AttributeText(entry, "WaveName"));
    pWaveform->WaveformFile = ModelText(AttributeText(entry, "WaveformFile"));
    pWaveform->WaveId = ParseLenientInt(entry.Attribute("WaveId"));
    pWaveform->ColorPane = ParseLenientInt(entry.Attribute("ColorPane"));
    // The file is read where it was found present.
    std::vector<std::string> tried;
    const bool bPresent = IsWaveformFilePresent(pWaveform->WaveformFile, strConfigFolder, &tried);
    if (pTried != nullptr) {
        *pTried = tried;
    }
    if (!bPresent || !ParseWaveformAt(tried.back(), *pWaveform)) {
        return nullptr;
    }
    return pWaveform;
}
