/*
 * Pins the exact text of the cells in a CSV row: values, GPS and PC times, digital inputs, the
 * REIC block and column titles. Cells are appended to a TextBuffer and compared whole, commas
 * included, so a lost or doubled separator fails just as a wrong digit does. Tables fix the chosen
 * cases, and long sweeps compare the number formatting with snprintf as the reference.
 */
#include "row_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "quelt/testing/sample_bulletin.h"

namespace quelt::csvlog {
namespace {

std::string text(const TextBuffer& buffer) { return std::string(buffer.data(), buffer.size()); }

std::string valueCell(double value) {
    TextBuffer out;
    appendValueCell(out, value);
    return text(out);
}

// The longest finite double has 309 digits before the point; with sign, point, decimals, comma and
// terminator it still fits in 512 bytes.
std::string printfCell(double value) {
    char expected[512];
    std::snprintf(expected, sizeof expected, "%.4f,", value);
    return expected;
}

TEST(ValueCell, FourDecimalsLikeTheCLocale) {
    const struct {
        double value;
        const char* cell;
    } cases[] = {
        {0.0, "0.0000,"},
        {-0.0, "-0.0000,"},
        {12.34564, "12.3456,"},
        {12.34566, "12.3457,"},
        {-12.34566, "-12.3457,"},
        {-0.00004, "-0.0000,"},
        {0.99996, "1.0000,"},
        {999999999.99996, "1000000000.0000,"},
        {4294967295.0, "4294967295.0000,"},
        {1e20, "100000000000000000000.0000,"},
        {std::numeric_limits<double>::infinity(), "inf,"},
        {-std::numeric_limits<double>::infinity(), "-inf,"},
    };
    for (const auto& c : cases) EXPECT_EQ(valueCell(c.value), c.cell) << c.value;
    EXPECT_EQ(valueCell(std::nan("")), "nan,");
}

TEST(ValueCell, AgreesWithPrintfAcrossMagnitudesAndRoundingTies) {
    // snprintf takes its decimal point from LC_NUMERIC, so the reference is only valid in the C
    // locale.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    // A fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-6, 12);
    for (int i = 0; i < 200000; ++i) {
        const double value = mantissa(rng) * std::pow(10.0, exponent(rng));
        // ASSERT stops at the first mismatch instead of reporting up to 200000 of them.
        ASSERT_EQ(valueCell(value), printfCell(value)) << value;
    }
    // The GPS seconds take the same path with three decimals.
    for (int i = 0; i < 100000; ++i) {
        // Rounding must not carry into the minute: 59.9997 has to give minute 0 and seconds
        // 60.000, as snprintf does.
        const double seconds = std::uniform_real_distribution<double>(0.0, 60.0)(rng);
        TextBuffer out;
        appendGpsCells(out, GpsTime{2024, 5, 1, 12, 0, seconds});
        char expected[64];
        std::snprintf(expected, sizeof expected, "2024,5,1,12,0,%.3f", seconds);
        ASSERT_EQ(text(out), expected) << seconds;
    }
    // Values sitting on or next to a tie of the fifth decimal.
    for (int n = -100000; n <= 100000; ++n) {
        // Few of these ties are exact in binary. n = 312 gives 0.03125, which is exact, so the tie
        // rule decides; for the others the side on which the stored double lies decides.
        const double tie = (n + 0.5) / 10000.0;
        for (double value : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9)}) {
            ASSERT_EQ(valueCell(value), printfCell(value)) << value;
        }
    }
}

TEST(DigitalInputCell, LowerCaseHexWithoutLeadingZeros) {
    const struct {
        std::uint16_t word;
        const char* cell;
    } cases[] = {{0, "H0,"}, {171, "Hab,"}, {0x0F00, "Hf00,"}, {0xFFFF, "Hffff,"}};
    for (const auto& c : cases) {
        TextBuffer out;
        appendDigitalInputCell(out, c.word);
        EXPECT_EQ(text(out), c.cell);
    }
}

TEST(TimeCells, PcTimeAndGpsTime) {
    TextBuffer out;
    // Hour, minute and second are padded to two digits and milliseconds to three, while the GPS
    // cells below have no padding.
    appendPcTimeCells(out, 9, 5, 7, 45);
    EXPECT_EQ(text(out), "09:05 ,07.045,");
    // The append functions add to what is there, so the PC cells must go first.
    out.clear();
    // 5.0899999 tells rounding (5.090) from cutting off (5.089).
    appendGpsCells(out, GpsTime{2024, 5, 1, 0, 9, 5.0899999});
    EXPECT_EQ(text(out), "2024,5,1,0,9,5.090");
}

TEST(ReicText, BlockAndTitlesHaveTwentyFiveCells) {
    TextBuffer out;
    appendReicBlock(out, quelt::testing::sampleBulletin());
    const std::string block = text(out);
    EXPECT_EQ(block,
              ",REIC,7,2,RXTIME,2024,5,1,11,59,30,OCCTIME,2024,5,1,11,58,0,ATTR,3,301,1,"
              "35.500000,139.250000,10.000000,6.800000");
    EXPECT_EQ(kReicTitles.size(), 279u);
    // Counts separators plus one, so an empty cell counts too.
    const auto cells = [](std::string_view s) { return std::count(s.begin(), s.end(), ',') + 1; };
    EXPECT_EQ(cells(block), 26);  // the empty cell before "REIC" and 25 more
    EXPECT_EQ(cells(kReicTitles), 26);
}

TEST(ColumnTitle, CommasAndLineBreaksCannotSplitColumnsOrLines) {
    EXPECT_EQ(columnTitle("Flow, inlet"), "Flow\xEF\xBC\x8C inlet");
    // Each control character becomes one space, so "\r\n" leaves two.
    EXPECT_EQ(columnTitle("a\r\nb\tc"), "a  b c");
    EXPECT_EQ(columnTitle("温度℃"), "温度℃");
}

}  // namespace
}  // namespace quelt::csvlog
