// Raw count to engineering value through the entry points: every type code
// against reference arithmetic, then the behaviours that each family relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QueltScp.h"
#include "conversion.h"

namespace {

struct Coefficients {
    double zeroCoef, spanCoef;
    int16_t autoZero;
    double preScale, beforeLower, afterLower, coldJunction;
};

// Set 0 is neutral; set 1 exercises every coefficient at once.
constexpr Coefficients kSets[] = {
    {0.0, 0.0, 0, 1.0, 0.0, 0.0, 0.0},
    {12.5, 1.0123, -37, 0.75, -3.5, 2.25, 21.5},
};

struct Golden {
    uint32_t type;
    uint32_t raw;
    int set;
    double full;
    int burnout;
    double fast;
};

constexpr Golden kGolden[] = {
#include "conversion_golden.inc"
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double linear(uint32_t raw, uint32_t type, int* burnout = nullptr, double zero = 0.0, double span = 0.0,
              int16_t autoZero = 0, double pre = 1.0, double beforeLower = 0.0, double afterLower = 0.0) {
    int ignored = -1;
    return dQueltLinear(raw, type, burnout ? burnout : &ignored, zero, span, autoZero, pre, beforeLower, afterLower);
}

uint32_t offsetBinary(int counts) { return static_cast<uint32_t>(0x8000 + counts) & 0xFFFFu; }

class Conversion : public ::testing::Test {
protected:
    void SetUp() override { vQueltColdJunctionCompensator(0.0); }
    void TearDown() override { vQueltColdJunctionCompensator(0.0); }
};

TEST_F(Conversion, EveryTypeMatchesReferenceArithmeticBitForBit) {
    for (const Golden& g : kGolden) {
        const Coefficients& c = kSets[g.set];
        vQueltColdJunctionCompensator(c.coldJunction);
        int burnout = -1;
        const double full = dQueltLinear(g.raw, g.type, &burnout, c.zeroCoef, c.spanCoef, c.autoZero, c.preScale,
                                         c.beforeLower, c.afterLower);
        const double fast = dQueltLinearFast(g.raw, g.type, c.zeroCoef, c.spanCoef, c.autoZero, c.preScale,
                                             c.beforeLower, c.afterLower);
        SCOPED_TRACE(::testing::Message()
                     << "type " << g.type << " raw 0x" << std::hex << g.raw << std::dec << " set " << g.set);
        EXPECT_EQ(full, g.full);
        EXPECT_EQ(burnout, g.burnout);
        EXPECT_EQ(fast, g.fast);
    }
}

TEST_F(Conversion, ColdJunctionIsAddedToThermocouplesOnly) {
    vQueltColdJunctionCompensator(23.25);
    int burnout = -1;
    EXPECT_EQ(linear(0x8000, 1, &burnout), 23.25);  // K table at 0 gives 0
    EXPECT_EQ(burnout, 0);
    EXPECT_EQ(linear(0x8000, 16), linear(0x8000, 15));
    const double pt = linear(offsetBinary(7000), 17);
    vQueltColdJunctionCompensator(-5.0);
    EXPECT_EQ(linear(0x8000, 1), -5.0);
    EXPECT_EQ(linear(offsetBinary(7000), 17), pt);
}

TEST_F(Conversion, SpanCoefficientZeroMeansNoMultiplication) {
    for (uint32_t type : {1u, 13u, 17u, 20u, 26u, 48u}) {
        const uint32_t raw = offsetBinary(4321);
        EXPECT_EQ(linear(raw, type, nullptr, 3.0, 0.0), linear(raw, type, nullptr, 3.0, 1.0)) << type;
        EXPECT_NE(linear(raw, type, nullptr, 3.0, 0.0), linear(raw, type, nullptr, 3.0, 1.5)) << type;
    }
}

// The second variant of each thermocouple reads ten times the counts on its
// more sensitive range and must give the same temperature.
TEST_F(Conversion, SensitiveVariantsMatchTheirThermocouple) {
    for (uint32_t type = 1; type <= 15; type += 2) {
        for (int counts : {-2000, 150, 1000, 3000}) {
            int burnout1 = -1, burnout2 = -1;
            const double first = linear(offsetBinary(counts), type, &burnout1);
            const double second = linear(offsetBinary(counts * 10), type + 1, &burnout2);
            EXPECT_DOUBLE_EQ(second, first) << "type " << type << " counts " << counts;
            EXPECT_EQ(burnout1, burnout2);
        }
    }
}

TEST_F(Conversion, OffsetBinaryAndAutoZero) {
    // 100 mV range: base value times 0.003051758125 mV.
    EXPECT_EQ(linear(0x0000, 20), -32768 * 0.003051758125);
    EXPECT_DOUBLE_EQ(linear(0x0000, 20), -100.00001024);
    EXPECT_EQ(linear(0xFFFF, 20), 32767 * 0.003051758125);
    EXPECT_EQ(linear(0x8000, 20), 0.0);
    // Only the low 16 bits are a sample.
    EXPECT_EQ(linear(0xABCD8000, 20), 0.0);
    // Auto-zero is subtracted before the zero coefficient is added.
    EXPECT_EQ(linear(offsetBinary(100), 20, nullptr, 0.0, 0.0, 100), 0.0);
    EXPECT_EQ(linear(offsetBinary(100), 20, nullptr, -40.0, 0.0, 60), 0.0);
    // Final scaling of the converted value.
    EXPECT_EQ(linear(0x0000, 20, nullptr, 0.0, 0.0, 0, 0.5, -100.0, 7.0),
              (-32768 * 0.003051758125 - -100.0) * 0.5 + 7.0);
}

TEST_F(Conversion, CountAndUnsigned16Groups) {
    struct Case {
        uint32_t type;
        double expected;  // raw 0xFFFF0010 with zero 5 and span 2
    };
    const Case cases[] = {
        {27, 4294901776.0},     {42, 4294901776.0},     {44, 4294901776.0},     {45, 4294901776.0},
        {50, 4294901776.0},     {51, 4294901776.0},     {26, (16 + 5.0) * 2.0}, {46, (16 + 5.0) * 2.0},
        {48, (16 + 5.0) * 2.0}, {49, (16 + 5.0) * 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linear(0xFFFF0010u, c.type, nullptr, 5.0, 2.0, 99), c.expected) << c.type;
    }
    // Types 44 and 45 are converted exactly as 42 and 43, scaling included.
    for (uint32_t raw : {0u, 12345u, 0xFFFFFFFFu}) {
        EXPECT_EQ(linear(raw, 44, nullptr, 0, 0, 0, 0.5, 10, 3), linear(raw, 42, nullptr, 0, 0, 0, 0.5, 10, 3));
        EXPECT_EQ(linear(raw, 45, nullptr, 0, 0, 0, 0.5, 10, 3), linear(raw, 43, nullptr, 0, 0, 0, 0.5, 10, 3));
    }
}

TEST_F(Conversion, SoundLevelMeterHasItsOwnFormula) {
    EXPECT_EQ(linear(0, 47, nullptr, 0, 0, 0, 9.0, 1.0, 2.0), 40.0);
    EXPECT_EQ(linear(1000, 47), 1000 * 0.0625 / 54.114 + 40);
    // The fast variant scales it like every other type instead.
    EXPECT_EQ(dQueltLinearFast(0, 47, 0, 0, 0, 9.0, 1.0, 2.0), (0 - 1.0) * 9.0 + 2.0);
}

TEST_F(Conversion, FastVariantTakesUnsigned16CountsUncorrected) {
    EXPECT_EQ(dQueltLinearFast(0x1234, 26, 100.0, 3.0, 0, 1.0, 0.0, 0.0), 4660.0);
    EXPECT_EQ(dQueltLinear(0x1234, 26, nullptr, 100.0, 3.0, 0, 1.0, 0.0, 0.0), (4660.0 + 100.0) * 3.0);
    // Analogue types keep their coefficients in the fast variant.
    EXPECT_EQ(dQueltLinearFast(offsetBinary(10), 20, 5.0, 2.0, 1, 1.0, 0.0, 0.0),
              linear(offsetBinary(10), 20, nullptr, 5.0, 2.0, 1));
}

TEST_F(Conversion, UnknownTypesTakeThePlainAnaloguePath) {
    for (uint32_t type : {0u, 52u, 60u, 1000u, 0xFFFFFFFFu}) {
        int burnout = -1;
        EXPECT_EQ(linear(offsetBinary(-5), type, &burnout, 1.0, 2.0, 0, 3.0, 4.0, 5.0),
                  ((-5 + 1.0) * 2.0 - 4.0) * 3.0 + 5.0)
            << type;
        EXPECT_EQ(burnout, 0);
    }
}

// The burn-out flag is written for every type and never changes the value.
TEST_F(Conversion, BurnoutOfEachFamily) {
    struct Case {
        const char* what;
        uint32_t type;
        double zero;  // moves the count so the value lands near the limit
        int expected;
    };
    // Type 23: 2.9 mA is 4751.955 counts; type 17: the counts that read just
    // below and above 800 degC; type 1: far below the table's range.
    const Case cases[] = {
        {"K open", 1, -32000.0, 1},       {"K in range", 1, -1000.0, 0},       {"B* open", 16, -30000.0, 1},
        {"Pt100 799.6", 17, 24610.0, 0},  {"Pt100 800.4", 17, 24625.0, 1},     {"JPt100 600.5", 18, 20830.0, 1},
        {"JPt100 599.5", 18, 20800.0, 0}, {"4-20 mA 2.9 mA", 23, 4751.955, 1}, {"4-20 mA 3.1 mA", 23, 5079.0, 0},
        {"350 ohm 2 mA", 24, 2294.0, 1},  {"47 ohm 2 mA", 25, 3080.0, 1},      {"voltage never", 20, -32000.0, 0},
        {"counter never", 30, 0.0, 0},    {"sound never", 47, 0.0, 0},
    };
    for (const Case& c : cases) {
        int burnout = -1;
        const double value = linear(0x8000, c.type, &burnout, c.zero);
        EXPECT_EQ(burnout, c.expected) << c.what << " value " << value;
    }
    // A burned-out loop is still scaled and returned.
    int burnout = -1;
    const double mA = 4751.955 * 0.3051758125 / 500;
    EXPECT_EQ(linear(0x8000, 23, &burnout, 4751.955, 0.0, 0, 2.0, 4.0, 1.0), (mA - 4.0) * 2.0 + 1.0);
    EXPECT_EQ(burnout, 1);
}

TEST_F(Conversion, ResistanceBurnoutLimitIsExclusive) {
    using quelt::scaling::ChannelCoefficients;
    using quelt::scaling::convert;
    using quelt::scaling::Variant;
    // Walk the zero coefficient onto the counts where Pt100 crosses 800 degC.
    double lo = 24000.0, hi = 25000.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        ChannelCoefficients c;
        c.zeroCoef = mid;
        (convert(Variant::Full, 0x8000, 17, c).value > 800.0 ? hi : lo) = mid;
    }
    ChannelCoefficients below;
    below.zeroCoef = lo;
    const auto atOrBelow = convert(Variant::Full, 0x8000, 17, below);
    EXPECT_LE(atOrBelow.value, 800.0);
    EXPECT_EQ(atOrBelow.burnout, 0);
    ChannelCoefficients above;
    above.zeroCoef = hi;
    const auto over = convert(Variant::Full, 0x8000, 17, above);
    EXPECT_GT(over.value, 800.0);
    EXPECT_EQ(over.burnout, 1);
}

TEST_F(Conversion, NonFiniteCoefficientsGiveNonFiniteValues) {
    for (uint32_t type : {1u, 15u, 17u, 18u, 20u, 23u, 26u, 30u, 47u, 60u}) {
        for (double bad : {kNaN, kInf, -kInf}) {
            int burnout = -1;
            const double full = linear(0x8000, type, &burnout, bad, bad, 0, bad, bad, bad);
            EXPECT_FALSE(std::isfinite(full)) << type << " " << bad;
            if (std::isnan(full)) {
                EXPECT_EQ(burnout, 0) << type;
            }
            EXPECT_TRUE(burnout == 0 || burnout == 1) << type;
            EXPECT_FALSE(std::isfinite(dQueltLinearFast(0x8000, type, bad, bad, 0, bad, bad, bad)))
                << type << " " << bad;
        }
    }
    vQueltColdJunctionCompensator(kNaN);
    EXPECT_TRUE(std::isnan(linear(0x8000, 1)));
}

TEST_F(Conversion, BurnoutPointerMayBeAbsent) {
    EXPECT_EQ(dQueltLinear(0x0000, 23, nullptr, 0, 0, 0, 1, 0, 0), -32768 * 0.3051758125 / 500);
}

}  // namespace
