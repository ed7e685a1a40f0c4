/*
 * Turns raw reply and register words into readings by masking, shifting and scaling, and computes
 * the control value for draining a partly filled bank. The functions hold no state of their own:
 * the infrasound correction keeps its offset and last accepted counts in variables of the caller,
 * which must pass the same ones for each reading of a card. Snapshot and bank rows yield the same
 * kinds of value but pack them differently, so each has its own unpacking.
 */
#include "words.h"

namespace quelt::device {

// One step is 1/32 degree, so 800 gives 25.0. The field is read as unsigned and never gives a
// negative result.
double boardTemperatureOf(std::uint32_t word) { return static_cast<double>(word & 0xFFFFu) * 0.03125; }

std::uint32_t digitalInputsOf(std::uint32_t word) { return word >> 16; }

GpsTime gpsTimeOf(std::uint32_t timeWord, std::uint32_t dateWord) {
    GpsTime gps{};
    gps.year = static_cast<std::int32_t>((dateWord >> 16) & 0xFFFu);
    gps.month = static_cast<std::int32_t>(dateWord >> 28);
    gps.day = static_cast<std::int32_t>(timeWord >> 24);
    gps.hour = static_cast<std::int32_t>(timeWord & 0xFFu);
    gps.minute = static_cast<std::int32_t>((timeWord >> 8) & 0xFFu);
    // Whole seconds come from the time word and milliseconds from the low 12 bits of the date
    // word: 42 and 500 give 42.5.
    gps.seconds = static_cast<double>((timeWord >> 16) & 0xFFu) + static_cast<double>(dateWord & 0xFFFu) / 1000.0;
    return gps;
}

int supplyLevelOf(bool variantUnit, bool infrasoundMode, std::uint32_t analog4, std::int32_t dayByte) {
    // The variant is tested first, so infrasound mode has no influence on such a unit. A sample of
    // 480 gives 480 x 0.25 / 12000 x 100 = 1.
    if (variantUnit) return static_cast<int>(static_cast<double>(analog4) * 0.25 / 12000.0 * 100.0);
    if (infrasoundMode) return 100;
    // A byte of 15 gives 19.34, cut to 19.
    return static_cast<int>(static_cast<double>(dayByte) * 1.2890625);
}

void snapshotValuesOf(const std::uint32_t* words, std::uint32_t* values) {
    // Words 0-3 carry two analogue samples each, words 4-7 the counters.
    constexpr std::size_t kCounterWord = kAnalogueChannels / 2;
    for (std::size_t k = 0; k < kCounterWord; ++k) {
        values[2 * k] = words[k] & 0xFFFFu;
        values[2 * k + 1] = words[k] >> 16;
    }
    for (std::size_t c = 0; c < kCounterChannels; ++c) values[kAnalogueChannels + c] = words[kCounterWord + c];
    values[kSnapshotValues - 1] = digitalInputsOf(words[8]);
}

void bankRowsOf(const std::uint32_t* words, std::uint32_t (*analog)[8], std::uint32_t (*counters)[4]) {
    for (std::size_t r = 0; r < kBankRows; ++r) {
        const std::uint32_t* row = words + kBankRowWords * r;
        for (std::size_t k = 0; k < kAnalogueChannels; ++k) analog[r][k] = row[k] & 0xFFFFu;
        // The low halves of these words hold the analogue samples. For counter 0 = 0x12345678,
        // word 0 carries 0x5678 and word 1 carries 0x1234 in the high half.
        for (std::size_t c = 0; c < kCounterChannels; ++c)
            counters[r][c] = (row[2 * c] >> 16) | (row[2 * c + 1] & 0xFFFF0000u);
    }
}

bool inInfrasoundWindow(std::uint32_t count) { return count >= kInfrasoundWindowLow && count <= kInfrasoundWindowHigh; }

std::uint32_t correctCounter0(std::uint32_t raw, bool zeroRequest, std::int32_t& counterOffset,
                              std::uint32_t& lastCounter0) {
    // This comes before the zero request, so a reading outside the window cannot become the new
    // zero.
    if (!inInfrasoundWindow(raw)) return lastCounter0;
    if (zeroRequest) {
        // Both operands lie within the window, so the difference fits.
        counterOffset = static_cast<std::int32_t>(kInfrasoundCentre) - static_cast<std::int32_t>(raw);
        lastCounter0 = kInfrasoundCentre;
    } else {
        // With offset -16 a count of 0x1000020 becomes 0x1000010; the wrap of unsigned addition
        // makes a negative offset subtract.
        lastCounter0 = raw + static_cast<std::uint32_t>(counterOffset);  // modulo 2^32
    }
    return lastCounter0;
}

std::uint32_t correctCounter1(std::uint32_t raw, std::uint32_t& lastCounter1) {
    if (inInfrasoundWindow(raw)) lastCounter1 = raw;
    return lastCounter1;
}

IrqStatus irqStatusOf(std::uint32_t reg) {
    IrqStatus status{};
    status.statusA = static_cast<std::int32_t>((reg >> 16) & 0xFFFu);
    status.statusB = static_cast<std::int32_t>((reg >> 28) & 0x3u);
    status.statusC = static_cast<std::int32_t>((reg >> 30) & 0x1u);
    status.bufferReady = static_cast<std::int32_t>(reg >> 31);
    status.bankStatus = static_cast<std::int32_t>(reg & 0xFFFFu);
    return status;
}

std::uint32_t lastBankControlValue(int enable, std::uint32_t bankStatus) {
    if (enable != 1) return 0;
    // Bit 0x400 tells which bank is filling: 2 selects bank 1, 1 selects bank 0.
    return (bankStatus & 0x400u) ? 2u : 1u;
}

std::size_t filledRowsOf(std::uint32_t bankStatus) {
    const std::uint32_t words = bankStatus & 0x3FFu;
    // Without this case 0 - 1 would wrap to a huge row count. Otherwise 1 to 8 words give one row
    // and 9 give two.
    if (words == 0) return 0;
    return (words - 1) / 8 + 1;
}

std::int16_t autoZeroValueOf(const std::uint32_t* window) {
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        // Flipping the top bit turns offset binary into two's complement: 0x8000 becomes 0, 0x8001
        // becomes 1 and 0x7FFF becomes -1.
        sum += static_cast<std::int16_t>(static_cast<std::uint16_t>((window[i] & 0xFFFFu) ^ 0x8000u));
    }
    // Sixteen 16-bit samples cannot overflow the 32-bit sum, and their mean fits 16 bits again. A
    // sum of -31 gives -1.
    return static_cast<std::int16_t>(sum / 16);
}

}  // namespace quelt::device
