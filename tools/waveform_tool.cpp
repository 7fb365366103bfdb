// waveform_tool: makes and inspects the scrambled waveform data files (*.dat) the print-port
// library loads. Uses the library's own reader, so a file it accepts is a file the library loads.
//
//   waveform_tool encode plain.xml out.dat
//   waveform_tool decode in.dat plain.xml
//   waveform_tool info in.dat
#include <tinyxml2.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "printport/config/BoundedXml.h"
#include "printport/config/WaveformFile.h"

namespace {

constexpr int kExitOk = 0;
// Covers input that cannot be read, input that is refused and output that cannot be written; the
// message on standard error tells them apart. A wrong command line gives kExitUsage instead.
constexpr int kExitBadFile = 1;
constexpr int kExitUsage = 2;

void printUsage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  waveform_tool encode plain.xml out.dat   scramble a waveform XML file\n"
                 "  waveform_tool decode in.dat plain.xml    unscramble a waveform data file\n"
                 "  waveform_tool info in.dat                list its pulses, waves and gray bits\n");
}

// Far larger than the library reads, so the tool can say why such a file is refused.
constexpr size_t kMaxInputBytes = 64 * kMaxXmlFileBytes;

std::optional<std::string> readInput(const std::string& path) {
    // A pipe or device is never waited on or read without end.
    std::optional<std::string> bytes = platform::fs::readRegularFile(path, kMaxInputBytes);
    if (!bytes) {
        std::fprintf(stderr, "error: cannot read %s (missing, not a regular file or larger than %zu bytes)\n",
                     path.c_str(), kMaxInputBytes);
    }
    return bytes;
}

// Explains why the library would refuse the text; nullopt when it loads.
std::optional<std::string> whyUnusable(std::string_view text, const Waveform& parsed) {
    // The gray bits of the parsed waveform alone decide acceptance. Everything below only looks
    // for the reason to print, so a new check here changes a message and not what is accepted.
    if (parsed.GrayBits >= 1) {
        return std::nullopt;
    }
    // The size and attribute limits are tested before the XML parse, so tinyxml2 only sees text
    // within both.
    if (text.size() > kMaxXmlFileBytes) {
        return "larger than " + std::to_string(kMaxXmlFileBytes) + " bytes";
    }
    if (!HasFewAttributesPerElement(text)) {
        return "an element with more than " + std::to_string(kMaxXmlAttributesPerElement) + " attributes";
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        return std::string("not well-formed XML: ") + doc.ErrorStr();
    }
    // Well-formed text can still lack a root: tinyxml2 accepts a document holding nothing but a
    // comment.
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr) {
        return "no root element";
    }
    if (root->FirstChildElement("PulseList") == nullptr) {
        return "no PulseList element under the root element";
    }
    // Reached by elimination: the text is within the limits, parses and has a PulseList, yet gave
    // no gray bits.
    return "no usable wave: no wave of the first TempList (in a WaveList after the PulseList) "
           "names a known pulse, or a wave above the eighth does";
}

// Parses the plain text as the library does; reports and returns nullopt when it would not load.
std::optional<Waveform> parseOrReport(std::string_view text, const std::string& source,
                                      std::vector<platform::text::WideString>* dropped = nullptr) {
    Waveform waveform;
    // No result is checked here; the state of waveform afterwards tells whether the text was
    // usable. The dropped list is passed through and may be null, as it is for encode and decode.
    ParseWaveformText(text, waveform, dropped);
    if (const auto reason = whyUnusable(text, waveform)) {
        std::fprintf(stderr, "error: %s: %s\n", source.c_str(), reason->c_str());
        return std::nullopt;
    }
    return waveform;
}

bool writeOutput(const std::string& path, std::string_view data) {
    if (!platform::fs::writeFileAtomic(path, data)) {
        std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int encode(const std::string& plainPath, const std::string& outPath) {
    const auto plain = readInput(plainPath);
    if (!plain) {
        return kExitBadFile;
    }
    // Scrambling comes before the check so that the check runs on the round trip and not on the
    // input. The output is written only after it passes, so a refused text leaves an existing
    // output file alone.
    const std::string scrambled = ScrambleWaveformBytes(*plain);
    // Check what the library will read back: the text ends at the first zero byte.
    if (!parseOrReport(UnscrambleWaveformText(scrambled), plainPath)) {
        return kExitBadFile;
    }
    return writeOutput(outPath, scrambled) ? kExitOk : kExitBadFile;
}

int decode(const std::string& datPath, const std::string& plainPath) {
    const auto bytes = readInput(datPath);
    if (!bytes) {
        return kExitBadFile;
    }
    // The text is kept in a variable because it is needed twice, for the check and for the output.
    // Input that does not unscramble to a loadable waveform is refused here and never reaches the
    // plain file.
    const std::string text = UnscrambleWaveformText(*bytes);
    if (!parseOrReport(text, datPath)) {
        return kExitBadFile;
    }
    return writeOutput(plainPath, text) ? kExitOk : kExitBadFile;
}

// Lists the waves that use the pulse, numbered from 1 and separated by spaces: flags set at index
// 0 and 2 give "1 3", and no flags give an empty string.
std::string wavesUsing(const Pulse& pulse) {
    std::string waves;
    for (int k = 0; k < 8; ++k) {
        if (pulse.MN0enabled[k]) {
            waves += (waves.empty() ? "" : " ") + std::to_string(k + 1);
        }
    }
    return waves;
}

int info(const std::string& datPath) {
    const auto bytes = readInput(datPath);
    if (!bytes) {
        return kExitBadFile;
    }
    std::vector<platform::text::WideString> dropped;
    // The unscrambled text is a temporary that lives until the end of this statement, long enough
    // for the string_view to stay valid during the parse and the error report.
    const auto waveform = parseOrReport(UnscrambleWaveformText(*bytes), datPath, &dropped);
    if (!waveform) {
        return kExitBadFile;
    }
    std::printf("%s: gray bits %d, %zu pulses\n", datPath.c_str(), waveform->GrayBits,
                waveform->Pulses.size());
    for (const Pulse& pulse : waveform->Pulses) {
        std::printf(
            "  pulse \"%s\": FallTime=%g LowVoltageScaling=%g LowVoltagePulseWidth=%g RiseTime=%g "
            "HighVoltageScaling=%g PulseWaitInterval=%g; waves %s\n",
            platform::text::wideToUtf8(pulse.Name).c_str(), pulse.FallTime, pulse.LowVoltageScaling,
            pulse.LowVoltagePulseWidth, pulse.RiseTime, pulse.HighVoltageScaling, pulse.PulseWaitInterval,
            wavesUsing(pulse).c_str());
    }
    // These names were collected during the parse. Listing them explains why a pulse present in
    // the XML is missing from the count and the list above.
    for (const auto& name : dropped) {
        std::printf("  pulse \"%s\": used by no wave, not loaded\n", platform::text::wideToUtf8(name).c_str());
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is left out, so the sizes tested below count the command word plus its
    // paths.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The argument count must match exactly; a missing or extra path falls through all three tests
    // to the usage text, before any file is touched.
    if (args.size() == 3 && args[0] == "encode") {
        return encode(args[1], args[2]);
    }
    if (args.size() == 3 && args[0] == "decode") {
        return decode(args[1], args[2]);
    }
    if (args.size() == 2 && args[0] == "info") {
        return info(args[1]);
    }
    printUsage();
    return kExitUsage;
}
