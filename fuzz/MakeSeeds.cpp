// Writes the seeds of the protocol fuzz targets: every request the link builds,
// and the emulator's reply to each. make_fuzz_seeds <folder>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/BoardModel.h"
#include "platform/fs.h"
#include "printport/link/BoardProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one sample of each listed request, frames it with its length and saves it as a numbered
// seed, then hands the bare request to an emulated board and saves any reply. The framed requests
// are also joined into one longer seed.
std::vector<Bytes> Requests()
{
    const int32_t offsets[4] = {0, 1000, 2000, 3000};
    const uint32_t checksums[4] = {1, 2, 3, 4};
    const uint8_t row[64] = {0xFF, 0x00, 0xA5};
    StartDataParams start;
    start.nPageLabel = 1;
    start.nPacketCount = 1;
    return {
        BuildConnectRequest(7001),
        BuildFirmwareConfigRequest(FirmwareConfigBlock{}),
        BuildBlackLabelConfigRequest(BlackLabelConfig{}),
        BuildRealTimeCalibrationRequest(RealTimeCalibration{}),
        BuildSimpleRequest(BoardCmd_QueryStatus),
        BuildDataModelRequest(offsets, false),
        BuildStartPrintRequest(StartPrintParams{}),
        BuildStartDataRequest(start),
        BuildTransmissionDataRequest(0, 1, row, sizeof row),
        BuildEndDataRequest(1, true, checksums),
        BuildSpitRequest(1000, 10),
        BuildPdEnableSignalRequest(1),
        BuildSimpleRequest(BoardCmd_ReadBoardLog),
        BuildSimpleRequest(BoardCmd_AbortPrint),
    };
}

bool Write(const std::string& path, const Bytes& bytes)
{
    return platform::fs::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Frame(Bytes& out, const Bytes& request)
{
    // Low byte first, as the emulator fuzz target decodes it: a 300-byte request (0x012C) is
    // prefixed with 2C 01. Two bytes limit a request to 65535.
    out.push_back(static_cast<uint8_t>(request.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(request.size() >> 8));
    out.insert(out.end(), request.begin(), request.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string replies = folder + "/board_reply", requests = folder + "/emulator_request";
    if (!platform::fs::createDirectories(replies) || !platform::fs::createDirectories(requests))
        return 1;
    // One board takes all the requests in list order, so a reply can depend on the requests before
    // it.
    emulator::BoardModel board;
    Bytes sequence;
    int n = 0;
    for (const Bytes& request : Requests()) {
        const std::string name = "/" + std::to_string(n++);
        Bytes framed;
        Frame(framed, request);
        Frame(sequence, request);
        bool ok = Write(requests + name, framed);
        const emulator::BoardModel::Outcome outcome = board.handle(request.data(), request.size());
        // Replies are stored without a length prefix, since their fuzz target parses the whole
        // input as one datagram. A reply shares its request's number, so an unanswered request
        // leaves a gap.
        if (outcome.answered)
            ok = Write(replies + name, outcome.reply) && ok;
        if (!ok)
            return 1;
    }
    // All the framed requests back to back, so the emulator target also starts from an input that
    // drives one board through many steps.
    return Write(requests + "/sequence", sequence) ? 0 : 1;
}
