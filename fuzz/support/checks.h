// What the fuzz targets do with loaded values next, the way the program
// does: convert raw counts, write them as CSV cells, pack registers.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quelt3.h"
#include "cell_writers.h"
#include "config_registers.h"
#include "fuzz_support.h"
#include "row_format.h"
#include "transport.h"

namespace quelt::fuzz {

// Register and value a unit decodes from a write frame.
inline std::pair<std::uint8_t, std::uint32_t> decodeWriteFrame(const std::array<std::uint8_t, 6>& f) {
    std::uint32_t v = static_cast<std::uint32_t>(f[1]) | static_cast<std::uint32_t>(f[2]) << 8 |
                      static_cast<std::uint32_t>(f[3]) << 16 | static_cast<std::uint32_t>(f[4]) << 24;
    v |= (f[0] & 1u) << 7 | (f[0] >> 1 & 1u) << 15 | (f[0] >> 2 & 1u) << 23 | (f[0] >> 3 & 1u) << 31;
    return {static_cast<std::uint8_t>(f[5] & 0x1F), v};
}

// The value cell of a CSV row: "%.4f," within its bound, and for values the
// fast path formats, the number read back is the value to four decimals.
inline void checkValueCell(double value) {
    csvlog::TextBuffer out;
    csvlog::appendValueCell(out, value);
    QUELT_FUZZ_CHECK(out.size() >= 2 && out.size() <= csvlog::kMaxValueCell);
    QUELT_FUZZ_CHECK(out.data()[out.size() - 1] == ',');
    if (std::isfinite(value) && std::fabs(value) < 1e9) {
        const std::string text(out.data(), out.size() - 1);
        char* end = nullptr;
        const double back = std::strtod(text.c_str(), &end);
        QUELT_FUZZ_CHECK(end == text.c_str() + text.size());
        QUELT_FUZZ_CHECK(std::fabs(back - value) <= 0.00005 + std::fabs(value) * 1e-15);
    }
}

// Converts a few raw counts on every channel of a card as a row would be,
// and writes one result per channel as a cell (cells of huge values take
// long to write, and the writer is the same for every channel).
inline void convertRow(std::uint8_t card, const std::uint32_t* raws, std::size_t count, double coldJunction) {
    for (std::uint8_t channel = 0; channel < 12; ++channel) {
        for (std::size_t i = 0; i < count; ++i) {
            int burnout = -1;
            int alarm = -1;
            const double value = dQueltLinCoef(raws[i], coldJunction, &burnout, &alarm, card, channel);
            QUELT_FUZZ_CHECK(alarm >= 0);
            if (i == channel % count) checkValueCell(value);
        }
    }
}

// Every configuration register of a record survives the write frame.
inline void checkRegisterPacking(const UnitRecord& rec) {
    for (std::uint8_t reg : device::kConfigWriteOrder) {
        const std::uint32_t value = device::configRegisterValue(rec, reg);
        const auto [r, v] = decodeWriteFrame(device::encodeWriteFrame(reg, value));
        QUELT_FUZZ_CHECK(r == reg);
        QUELT_FUZZ_CHECK(v == value);
    }
}

}  // namespace quelt::fuzz
