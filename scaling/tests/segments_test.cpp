// The linearisation tables: their values bit for bit, which segment a bound
// belongs to, how far neighbouring segments jump, and the type N segment
// against the ITS-90 reference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "QueltScp.h"
#include "segments.h"

namespace quelt::scaling {
namespace {

constexpr double kDivisor16 = 16.383998322278572;
constexpr double kDivisor32 = 32.767996644557144;

struct GoldenPoint {
    TableId table;
    double x;
    double value;
};

constexpr GoldenPoint kGolden[] = {
#include "segment_golden.inc"
};

TEST(LinearisationTables, MatchReferenceArithmeticBitForBit) {
    for (const GoldenPoint& p : kGolden) {
        const Table& t = table(p.table);
        const double got = evaluateSegment(selectSegment(t, p.x), p.x);
        EXPECT_EQ(got, p.value) << t.name << " at " << p.x;
    }
}

struct Neighbourhood {
    TableId id;
    double divisor;
    std::size_t segments;
    double maxJumpDegrees;  // how far the two sides of a bound may disagree
};

const Neighbourhood kNeighbourhoods[] = {
    {TableId::K, kDivisor16, 11, 1.0},     {TableId::J, kDivisor32, 12, 1.0}, {TableId::E, kDivisor32, 8, 1.0},
    {TableId::T, kDivisor32, 8, 1.0},      {TableId::R, kDivisor16, 9, 1.0},  {TableId::S, kDivisor16, 9, 1.0},
    {TableId::N, kDivisor16, 8, 1.0},      {TableId::B, kDivisor16, 5, 2.1},  {TableId::Pt100, kDivisor32, 2, 1.0},
    {TableId::JPt100, kDivisor32, 1, 0.0},
};

TEST(LinearisationTables, ShapeOfEveryTable) {
    for (const Neighbourhood& n : kNeighbourhoods) {
        const Table& t = table(n.id);
        ASSERT_EQ(t.segments.size(), n.segments) << t.name;
        EXPECT_EQ(t.segments[0].from, -std::numeric_limits<double>::infinity()) << t.name;
        for (std::size_t i = 1; i < t.segments.size(); ++i) {
            EXPECT_LT(t.segments[i - 1].from, t.segments[i].from) << t.name << " segment " << i;
        }
    }
}

// A value on a bound belongs to the segment above: the table is continuous
// from the right at every bound, and the step from the left stays small.
TEST(LinearisationTables, EveryBoundBelongsToTheSegmentAbove) {
    for (const Neighbourhood& n : kNeighbourhoods) {
        const Table& t = table(n.id);
        for (std::size_t i = 1; i < t.segments.size(); ++i) {
            const double bound = t.segments[i].from;
            const double above = std::nextafter(bound, std::numeric_limits<double>::infinity());
            const double below = std::nextafter(bound, -std::numeric_limits<double>::infinity());
            const Segment& chosen = selectSegment(t, bound);
            EXPECT_EQ(&chosen, &t.segments[i]) << t.name << " bound " << bound;
            EXPECT_EQ(&selectSegment(t, below), &t.segments[i - 1]) << t.name << " bound " << bound;
            const double atBound = evaluateSegment(chosen, bound);
            EXPECT_NEAR(atBound, evaluateSegment(t.segments[i], above), 1e-6) << t.name << " " << bound;
            const double fromBelow = evaluateSegment(t.segments[i - 1], bound);
            EXPECT_LE(std::fabs(fromBelow - atBound) / n.divisor, n.maxJumpDegrees)
                << t.name << " bound " << bound << ": " << fromBelow / n.divisor << " vs " << atBound / n.divisor;
        }
    }
}

TEST(LinearisationTables, NonFiniteInputGivesNonFiniteValue) {
    for (const Neighbourhood& n : kNeighbourhoods) {
        const Table& t = table(n.id);
        EXPECT_TRUE(std::isnan(linearise(t, std::numeric_limits<double>::quiet_NaN()))) << t.name;
        EXPECT_FALSE(std::isfinite(linearise(t, std::numeric_limits<double>::infinity()))) << t.name;
    }
}

TEST(LinearisationTables, WorkedValues) {
    EXPECT_NEAR(linearise(table(TableId::K), 16903.39909) / kDivisor16, 999.7, 0.05);
    EXPECT_NEAR(linearise(table(TableId::J), 23732.98496) / kDivisor32, 999.7, 0.05);
    const Table& pt = table(TableId::Pt100);
    EXPECT_NEAR(evaluateSegment(pt.segments[0], 12265.54061) / kDivisor32, 400.28, 0.005);
    EXPECT_NEAR(evaluateSegment(pt.segments[1], 12265.54061) / kDivisor32, 399.83, 0.005);
    EXPECT_NEAR(linearise(pt, 12265.54061) / kDivisor32, 399.83, 0.005);
}

// Type N thermocouple through the whole conversion on the 100 mV range: the
// segment from 300 to 500 degC against the ITS-90 reference (mV rounded to
// the microvolt, cold junction 0 degC).
TEST(TypeNThermocouple, AgreesWithItsReferenceFrom300To500Degrees) {
    struct Point {
        double celsius;
        double millivolts;
    };
    const Point reference[] = {{300, 9.341},  {325, 10.233}, {350, 11.136}, {375, 12.050}, {400, 12.974},
                               {425, 13.906}, {450, 14.846}, {475, 15.794}, {500, 16.748}};
    vQueltColdJunctionCompensator(0.0);
    for (const Point& p : reference) {
        const long counts = std::lround(p.millivolts / 0.003051758125);
        const uint32_t raw = static_cast<uint32_t>(0x8000 + counts);
        int burnout = -1;
        const double t = dQueltLinear(raw, 13, &burnout, 0.0, 0.0, 0, 1.0, 0.0, 0.0);
        EXPECT_NEAR(t, p.celsius, 0.7) << p.millivolts << " mV";
        EXPECT_EQ(burnout, 0);
    }
}

TEST(TypeNThermocouple, SegmentEndsMeetTheirNeighboursWithinOneDegree) {
    const Table& n = table(TableId::N);
    for (double bound : {6121.717133, 10975.96816}) {
        const double below = std::nextafter(bound, 0.0);
        EXPECT_NEAR(linearise(n, below) / kDivisor16, linearise(n, bound) / kDivisor16, 1.0) << bound;
    }
}

}  // namespace
}  // namespace quelt::scaling
