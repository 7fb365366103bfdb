// The card library's exports: one card per process, one call at a time.
#include <mutex>

#include "platform/lock.h"
#include "scan_loader/card/Card.h"
#include "scan_loader/card/CardLibrary.h"

namespace {

struct CardState {
    platform::RecursiveLock lock;
    scancard::Card card;
};

CardState& state() {
    static CardState instance;
    return instance;
}

template <typename Load>
std::int16_t guarded(Load load) {
    try {
        CardState& s = state();
        std::lock_guard guard(s.lock);
        return scancard::toCode(load(s.card));
    } catch (...) {  // nothing may cross the C interface; out of memory is the only expected one
        return scancard::toCode(scancard::CardResult::InternalFailure);
    }
}

}  // namespace

extern "C" {

std::int16_t load_correction_file(const char* fileName, std::int16_t tableNumber, double scaleX, double scaleY,
                                  double rotation, double offsetX, double offsetY) {
    return guarded([&](scancard::Card& card) {
        return card.loadCorrectionFile(fileName, tableNumber, {scaleX, scaleY, rotation, offsetX, offsetY});
    });
}

std::int16_t load_program_file(const char* fileName) {
    return guarded([&](scancard::Card& card) { return card.loadProgramFile(fileName); });
}

}
