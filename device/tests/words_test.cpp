// Word layouts of snapshot and bank replies, the status register, the
// last-bank control and the infrasound counter correction, with the worked
// values a unit's documentation gives.
#include "words.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelt::device {
namespace {

// Packs 32-bit words by hand, gives them to the decoders of words.h and compares the fields that
// come back with worked values. The tests share no state, so they can run in any order; each
// builds its input with shifts, or with bytesOf where a word is seen as four bytes, lowest first.
// Only the infrasound counter tests carry values from call to call: the offset and the last
// accepted count are passed by reference, and a later expectation depends on what an earlier call
// left there.
std::uint32_t bytesOf(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    // Only b3 needs the cast: promoted to int, a byte of 128 or more shifted by 24 would not fit
    // the signed type.
    return b0 | (b1 << 8) | (b2 << 16) | (static_cast<std::uint32_t>(b3) << 24);
}

TEST(SnapshotWords, AnalogueHalvesCountersAndDigitalInputs) {
    std::uint32_t w[kSnapshotReplyWords] = {};
    // The lower-numbered value sits in the low half: this word yields 300 as value 0 and 500 as
    // value 1.
    w[0] = (500u << 16) | 300u;
    w[1] = (4u << 16) | 3u;
    w[2] = (6u << 16) | 5u;
    // Halves with their top bit set must be zero-extended: 0x8000 comes out as 32768, not as a
    // negative number.
    w[3] = (0xFFFFu << 16) | 0x8000u;
    w[4] = 0x80000001u;
    w[5] = 2;
    w[6] = 3;
    w[7] = 0xFFFFFFFFu;
    // Only the high half, 165, belongs to the thirteen values; the 800 below it is the raw board
    // temperature and must not appear among them.
    w[8] = (165u << 16) | 800u;
    std::uint32_t values[kSnapshotValues] = {};
    snapshotValuesOf(w, values);
    const std::uint32_t expected[kSnapshotValues] = {300,    500,         3, 4, 5,           6,  0x8000,
                                                     0xFFFF, 0x80000001u, 2, 3, 0xFFFFFFFFu, 165};
    for (std::size_t i = 0; i < kSnapshotValues; ++i) EXPECT_EQ(values[i], expected[i]) << "value " << i;
}

TEST(SnapshotWords, BoardTemperatureAndDigitalInputs) {
    const std::uint32_t w8 = (165u << 16) | 800u;
    // 800 x 0.03125 = 25.0, from the low half alone; the 165 above it must not leak in.
    EXPECT_DOUBLE_EQ(boardTemperatureOf(w8), 25.0);
    EXPECT_EQ(digitalInputsOf(w8), 165u);
    // The temperature is unsigned: the top of its range is not negative.
    EXPECT_DOUBLE_EQ(boardTemperatureOf(0xFFFFu), 65535 * 0.03125);
}

TEST(SnapshotWords, GpsTimeFields) {
    // From the lowest byte up: hour, minute, whole second, day of the month.
    const std::uint32_t w9 = bytesOf(12, 30, 42, 15);
    const std::uint32_t w10 = (3u << 28) | (2026u << 16) | (0xAu << 12) | 500u;  // bits 12-15 unread
    const GpsTime gps = gpsTimeOf(w9, w10);
    EXPECT_EQ(gps.hour, 12);
    EXPECT_EQ(gps.minute, 30);
    // The low 12 bits of w10 are milliseconds, so 42 + 500 / 1000 = 42.5.
    EXPECT_DOUBLE_EQ(gps.seconds, 42.5);
    EXPECT_EQ(gps.day, 15);
    EXPECT_EQ(gps.month, 3);
    EXPECT_EQ(gps.year, 2026);
}

TEST(SnapshotWords, GpsTimeFieldsAtTheirWidths) {
    // All bits set shows the width of each field and that nothing is range-checked: an hour of 255
    // passes through, and 4095 ms adds 4.095 s to the seconds.
    const GpsTime gps = gpsTimeOf(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(gps.year, 0xFFF);
    EXPECT_EQ(gps.month, 0xF);
    EXPECT_EQ(gps.day, 0xFF);
    EXPECT_EQ(gps.hour, 0xFF);
    EXPECT_EQ(gps.minute, 0xFF);
    EXPECT_DOUBLE_EQ(gps.seconds, 255 + 4095 / 1000.0);
}

TEST(SupplyLevel, BySourceOfTheLevel) {
    struct Case {
        bool variant;
        bool infrasound;
        std::uint32_t analog4;
        std::int32_t day;
        int expected;
    };
    // With the variant the level comes from analog4, whatever the infrasound flag says; without
    // it, from the day byte, or a fixed 100 in infrasound mode. The last row gives 65535 x 0.25 /
    // 12000 x 100 = 136.5: the result is truncated but not capped at 100.
    const Case cases[] = {
        {false, false, 0, 15, 19},                                   // 15 x 1.2890625 = 19.33, truncated
        {false, false, 0, 0, 0},      {false, false, 0, 255, 328},   // 328.7
        {false, true, 0, 15, 100},                                   // the byte is the GPS day then
        {true, true, 480, 15, 1},                                    // 480 x 0.25 / 12000 x 100
        {true, false, 480, 15, 1},    {true, false, 47999, 15, 99},  // 99.99
        {true, false, 65535, 0, 136},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(supplyLevelOf(c.variant, c.infrasound, c.analog4, c.day), c.expected)
            << "variant " << c.variant << " infrasound " << c.infrasound << " analog4 " << c.analog4 << " day "
            << c.day;
    }
}

TEST(BankWords, RowsAndSplitCounters) {
    std::vector<std::uint32_t> words(kBankReplyWords, 0);
    for (std::size_t r = 0; r < kBankRows; ++r) {
        for (std::size_t k = 0; k < 8; ++k) {
            // Low half: the analogue sample; high half: counter halves.
            const std::uint32_t sample = static_cast<std::uint32_t>(r * 8 + k);
            // Words k and k + 1 of an even k share one counter, hence k / 2; the factor 16 keeps
            // the counters of different rows apart.
            const std::uint32_t counter = static_cast<std::uint32_t>(r * 16 + k / 2);
            // The even word carries the low half, the odd word a marked high half. Row 1 with k =
            // 2 and 3 has counter 17, so the halves are 0x0011 and 0xA011, which must join to
            // 0xA0110011. Swapped halves would show at once.
            const std::uint32_t half = (k % 2 == 0) ? (counter & 0xFFFFu) : (0xA000u + (counter & 0xFFFu));
            words[r * 8 + k] = (half << 16) | sample;
        }
    }
    std::uint32_t analog[kBankRows][8];
    std::uint32_t counters[kBankRows][4];
    bankRowsOf(words.data(), analog, counters);
    for (std::size_t r = 0; r < kBankRows; ++r) {
        for (std::size_t k = 0; k < 8; ++k) ASSERT_EQ(analog[r][k], r * 8 + k) << "row " << r;
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint32_t counter = static_cast<std::uint32_t>(r * 16 + c);
            ASSERT_EQ(counters[r][c], ((0xA000u + (counter & 0xFFFu)) << 16) | (counter & 0xFFFFu))
                << "row " << r << " counter " << c;
        }
    }
}

TEST(InfrasoundCounters, Counter0ZeroRequestThenOffset) {
    std::int32_t offset = 0;
    std::uint32_t last0 = 0;
    // The zero request sets the offset to centre minus raw, here -16, and it applies to this same
    // count, which therefore reads as the centre.
    EXPECT_EQ(correctCounter0(kInfrasoundCentre + 16, true, offset, last0), kInfrasoundCentre);
    EXPECT_EQ(offset, -16);
    EXPECT_EQ(correctCounter0(kInfrasoundCentre + 32, false, offset, last0), kInfrasoundCentre + 16);
    // Outside the window: the last accepted value again, offset unchanged.
    EXPECT_EQ(correctCounter0(0x1200001u, false, offset, last0), kInfrasoundCentre + 16);
    // A zero request on a count outside the window is ignored too, so a bad reading cannot move
    // the zero.
    EXPECT_EQ(correctCounter0(0x1200001u, true, offset, last0), kInfrasoundCentre + 16);
    EXPECT_EQ(offset, -16);
}

TEST(InfrasoundCounters, WindowIsInclusive) {
    struct Case {
        std::uint32_t raw;
        bool accepted;
    };
    const Case cases[] = {{0xDFFFFFu, false},  {0xE00000u, true}, {0x1000000u, true},  {0x1200000u, true},
                          {0x1200001u, false}, {0, false},        {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        // 77 lies outside the window, so getting it back proves that the previous value was
        // returned and not the raw count.
        std::uint32_t last1 = 77;
        EXPECT_EQ(correctCounter1(c.raw, last1), c.accepted ? c.raw : 77u) << std::hex << c.raw;
        std::int32_t offset = 0;
        std::uint32_t last0 = 77;
        EXPECT_EQ(correctCounter0(c.raw, false, offset, last0), c.accepted ? c.raw : 77u) << std::hex << c.raw;
    }
    // Before any count has been accepted, a rejected one gives the caller's starting value.
    std::uint32_t fresh = 0;
    EXPECT_EQ(correctCounter1(0xDFFFFFu, fresh), 0u);
}

TEST(InfrasoundCounters, OffsetWrapsModulo32Bits) {
    std::int32_t offset = 0x7FFFFFFF;
    std::uint32_t last0 = 0;
    // The sum is 0x80DFFFFF, which no signed 32-bit value holds. It is still returned, because the
    // window is applied to the raw count and not to the corrected one.
    EXPECT_EQ(correctCounter0(0xE00000u, false, offset, last0), 0xE00000u + 0x7FFFFFFFu);
}

TEST(StatusRegister, SplitIntoFields) {
    // All ones shows the widths: 16 bits of bankStatus, 12 of statusA, 2 of statusB, then one bit
    // each for statusC and bufferReady.
    const IrqStatus s = irqStatusOf(0xFFFFFFFFu);
    EXPECT_EQ(s.statusA, 0xFFF);
    EXPECT_EQ(s.statusB, 3);
    EXPECT_EQ(s.statusC, 1);
    EXPECT_EQ(s.bufferReady, 1);
    EXPECT_EQ(s.bankStatus, 0xFFFF);

    const IrqStatus t = irqStatusOf(0x80000000u | (0x123u << 16) | 0x47Fu);
    EXPECT_EQ(t.statusA, 0x123);
    EXPECT_EQ(t.statusB, 0);
    EXPECT_EQ(t.statusC, 0);
    EXPECT_EQ(t.bufferReady, 1);
    EXPECT_EQ(t.bankStatus, 0x47F);

    // Bits 29 and 30 are set between clear neighbours, so a field boundary off by one bit would
    // change a result.
    const IrqStatus u = irqStatusOf((2u << 28) | (1u << 30));
    EXPECT_EQ(u.statusB, 2);
    EXPECT_EQ(u.statusC, 1);
    EXPECT_EQ(u.bufferReady, 0);
}

TEST(LastBank, ControlValue) {
    struct Case {
        int enable;
        std::uint32_t bankStatus;
        std::uint32_t expected;
    };
    // Only an enable of exactly 1 counts; 2 and -1 give 0 like 0 does. When enabled, a status from
    // 0x400 up gives 2 and a lower one gives 1.
    const Case cases[] = {{1, 0x400, 2}, {1, 0x7FF, 2}, {1, 0x3FF, 1}, {1, 0, 1},
                          {0, 0x400, 0}, {2, 0x400, 0}, {-1, 0x3FF, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(lastBankControlValue(c.enable, c.bankStatus), c.expected)
            << "enable " << c.enable << " status " << std::hex << c.bankStatus;
    }
}

TEST(LastBank, FilledRows) {
    struct Case {
        std::uint32_t bankStatus;
        std::size_t rows;
    };
    // Eight entries make a row and a started row counts, so 9 gives 2 and 1023 gives 128. Bit
    // 0x400 is not part of the fill: 0x401 counts as 1.
    const Case cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {1023, 128}, {0x400, 0}, {0x401, 1}};
    for (const Case& c : cases) EXPECT_EQ(filledRowsOf(c.bankStatus), c.rows) << c.bankStatus;
}

TEST(AutoZeroWindow, OffsetBinaryMean) {
    std::uint32_t window[16];
    // 0x8000 stands for zero, so every sample counts as -16 and so does the mean.
    for (auto& w : window) w = 0x8000u - 16;
    EXPECT_EQ(autoZeroValueOf(window), -16);
    for (std::size_t i = 0; i < 16; ++i) window[i] = 0x8000u + (i % 2 == 0 ? 1 : 2);
    EXPECT_EQ(autoZeroValueOf(window), 1);  // 24 / 16, truncated
    // Eight times -1 and eight times -2 sum to -24; the mean of -1.5 would become -2 if rounded
    // down.
    for (std::size_t i = 0; i < 16; ++i) window[i] = 0x8000u - (i % 2 == 0 ? 1 : 2);
    EXPECT_EQ(autoZeroValueOf(window), -1);  // toward zero, not down
    for (auto& w : window) w = 0xABCD0000u;  // high half ignored; 0 counts as -32768
    EXPECT_EQ(autoZeroValueOf(window), -32768);
}

}  // namespace
}  // namespace quelt::device
