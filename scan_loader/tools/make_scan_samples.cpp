// Writes the sample correction table and program file into a folder
// (examples/ keeps the copies made this way).
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "scan_loader/card/SampleFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_scan_samples <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        std::string content;
    } files[] = {{scancard::kSampleCorrectionName, scancard::sampleCorrectionFile()},
                 {scancard::kSampleProgramName, scancard::sampleProgramFile()}};
    for (const auto& file : files) {
        const std::string path = folder + "/" + file.name;
        if (!platform::fs::writeFileAtomic(path, file.content)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}
