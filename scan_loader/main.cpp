// scan_loader: prepares the laser scanner card for marking by loading its
// correction table and then its program through the card library.
#include <cstdio>

#include "scan_loader/card/CardLibrary.h"

int main() {
    std::printf("Polygon Marking with a CO2 laser\n\n");

    const int correction = load_correction_file("cor_1to1.ctb", 1, 1.0, 1.0, 0.0, 0.0, 0.0);
    if (correction != 0) {
        std::printf("Correction file loading error: %d", correction);
        return -1;
    }
    const int program = load_program_file("RTC4D2.hex");
    if (program != 0) {
        std::printf("Program file loading error: %d", program);
        return -1;
    }
    return 0;
}
