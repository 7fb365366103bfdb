#pragma once
// The card as the library models it: four correction tables, each kept with
// its settings, and the program memory. A failed load leaves what was loaded before.
#include <array>
#include <optional>

#include "scan_loader/card/CardResult.h"
#include "scan_loader/card/CorrectionTable.h"
#include "scan_loader/card/IntelHex.h"

namespace scancard {

inline constexpr int kTableCount = 4;
inline constexpr double kMaxScale = 16.0;         // |scale|, nonzero; negative mirrors the axis
inline constexpr double kMaxRotation = 360.0;     // degrees either way
inline constexpr double kMaxOffset = 32767.0;     // card bits either way

struct CorrectionSettings {
    double scaleX = 1.0;
    double scaleY = 1.0;
    double rotation = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};

struct LoadedTable {
    CorrectionTable table;
    CorrectionSettings settings;
};

class Card {
public:
    // Checks, in this order: table number, settings, file, content.
    CardResult loadCorrectionFile(const char* fileName, int tableNumber, const CorrectionSettings& settings);
    CardResult loadProgramFile(const char* fileName);

    // nullptr when the table number is not 1..4 or nothing was loaded there.
    const LoadedTable* table(int tableNumber) const;
    const ProgramImage* program() const { return m_program ? &*m_program : nullptr; }

private:
    std::array<std::optional<LoadedTable>, kTableCount> m_tables;
    std::optional<ProgramImage> m_program;
};

}  // namespace scancard
