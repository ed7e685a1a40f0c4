// Zero and span calibration searches: found coefficients, the burn-out and
// time-out ends with their boxes, and outputs left alone on failure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "QueltScp.h"
#include "calibration_search.h"
#include "quelt/platform/messages.h"

namespace {

using quelt::platform::RecordingMessageHandler;
using quelt::platform::ScopedMessageHandler;
using quelt::scaling::SearchKind;
using quelt::scaling::stepCount;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUntouched = -12345.678;
constexpr double kMillivoltsPerCount = 0.003051758125;  // 100 mV range

uint32_t offsetBinary(int counts) { return static_cast<uint32_t>(0x8000 + counts) & 0xFFFFu; }

class Search : public ::testing::Test {
protected:
    void SetUp() override { vQueltColdJunctionCompensator(0.0); }
    void TearDown() override {
        quelt::scaling::setStepLimitForTesting(quelt::scaling::kDefaultStepLimit);
        vQueltColdJunctionCompensator(0.0);
    }
    void expectOneBox(const char* text, const char* caption) {
        const auto shown = boxes_.boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].caption, caption);
        EXPECT_EQ(shown[0].buttons, quelt::platform::BoxButtons::Ok);
    }

    RecordingMessageHandler boxes_;
    ScopedMessageHandler scoped_{boxes_};
};

// Zero search on the 100 mV range: the channel reads 250 counts low.
TEST_F(Search, ZeroFindsTheOffsetWithinTheFinestStep) {
    struct Case {
        uint32_t type;
        uint32_t raw;
        double span;
        double target;
        double exact;  // the zero coefficient at which the value crosses the target
    };
    const double target = 1000 * kMillivoltsPerCount;
    const Case cases[] = {
        {20, offsetBinary(750), 0.0, target, 250.0},    // span 0 taken as 1
        {20, offsetBinary(1250), 1.0, target, -250.0},  // walking down
        {20, offsetBinary(750), 2.0, 2 * target, 250.0},
        {26, 100, 0.0, 123.4567, 23.4567},  // unsigned 16-bit
    };
    for (const Case& c : cases) {
        double zero = kUntouched;
        ASSERT_EQ(bQueltZeroAdjust(c.type, c.target, c.raw, c.span, &zero, 0, 1.0, 0.0, 0.0), 1) << c.exact;
        EXPECT_NEAR(zero, c.exact, 0.0001 + 1e-9) << c.exact;
        EXPECT_LE(stepCount(SearchKind::Zero), 460u);  // ~250 coarse, <=~100 per fine pass
        EXPECT_GT(stepCount(SearchKind::Zero), 0u);
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(Search, ZeroOnTargetTakesNoStep) {
    double zero = kUntouched;
    ASSERT_EQ(bQueltZeroAdjust(20, 0.0, 0x8000, 1.0, &zero, 0, 1.0, 0.0, 0.0), 1);
    EXPECT_EQ(zero, 0.0);
    EXPECT_EQ(stepCount(SearchKind::Zero), 0u);
}

TEST_F(Search, SpanFindsTheGainWithinTheFinestStep) {
    // 1000 counts should read 1.2 times as much.
    const double target = 1200 * kMillivoltsPerCount;
    double span = kUntouched;
    ASSERT_EQ(bQueltSpanAdjust(20, target, offsetBinary(1000), 0.0, &span, 0, 1.0, 0.0, 0.0), 1);
    EXPECT_NEAR(span, 1.2, 0.00005 + 1e-9);
    EXPECT_GT(stepCount(SearchKind::Span), 0u);
    // Reading too high walks the span down; the zero coefficient stays applied.
    ASSERT_EQ(bQueltSpanAdjust(20, 900 * kMillivoltsPerCount, offsetBinary(990), 10.0, &span, 0, 1.0, 0.0, 0.0), 1);
    EXPECT_NEAR(span, 0.9, 0.00005 + 1e-9);
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(Search, FoundCoefficientReproducesTheTargetForAThermocouple) {
    vQueltColdJunctionCompensator(20.0);
    double zero = kUntouched;
    const uint32_t raw = offsetBinary(5000);
    ASSERT_EQ(bQueltZeroAdjust(1, 150.0, raw, 0.0, &zero, 3, 1.0, 0.0, 0.0), 1);
    const double reading = dQueltLinear(raw, 1, nullptr, zero, 0.0, 3, 1.0, 0.0, 0.0);
    EXPECT_NEAR(reading, 150.0, 0.01);
}

TEST_F(Search, SpanReportsBurnoutAndLeavesTheOutput) {
    double span = kUntouched;
    EXPECT_EQ(bQueltSpanAdjust(17, 100.0, 0xFFFF, 0.0, &span, 0, 1.0, 0.0, 0.0), 0);  // Pt100 open
    EXPECT_EQ(span, kUntouched);
    expectOneBox("Detect burn out", "Span calibration error");
    EXPECT_EQ(stepCount(SearchKind::Span), 0u);
}

TEST_F(Search, ZeroIgnoresBurnout) {
    double zero = kUntouched;
    ASSERT_EQ(bQueltZeroAdjust(23, 2.0, 0x8000, 0.0, &zero, 0, 1.0, 0.0, 0.0), 1);  // 2 mA loop
    EXPECT_NEAR(zero, 2.0 * 500 / 0.3051758125, 0.0001 + 1e-9);
    EXPECT_TRUE(boxes_.boxes().empty());
}

// A count type ignores the zero and span coefficients: the walk never reaches
// the target and gives up at the step limit.
TEST_F(Search, GivesUpAtTheStepLimit) {
    struct Case {
        SearchKind kind;
        uint32_t type;
        const char* caption;
    };
    const Case cases[] = {
        {SearchKind::Zero, 30, "Zero calibration error"},
        {SearchKind::Zero, 45, "Zero calibration error"},
        {SearchKind::Span, 30, "Span calibration error"},
    };
    quelt::scaling::setStepLimitForTesting(1000);
    for (const Case& c : cases) {
        boxes_.clear();
        double out = kUntouched;
        const int found = c.kind == SearchKind::Zero
                              ? bQueltZeroAdjust(c.type, 500.0, 100, 1.0, &out, 0, 1.0, 0.0, 0.0)
                              : bQueltSpanAdjust(c.type, 500.0, 100, 0.0, &out, 0, 1.0, 0.0, 0.0);
        EXPECT_EQ(found, 0) << c.type;
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(stepCount(c.kind), 1000u) << "the limit counts steps over all passes";
        expectOneBox("Time out", c.caption);
    }
}

TEST_F(Search, StepLimitCountsAllThreePasses) {
    // 251 coarse steps, then 50 back in the second pass: more than 255 in all.
    quelt::scaling::setStepLimitForTesting(255);
    double zero = kUntouched;
    EXPECT_EQ(bQueltZeroAdjust(20, 1000.5 * kMillivoltsPerCount, offsetBinary(750), 1.0, &zero, 0, 1.0, 0.0, 0.0), 0);
    EXPECT_EQ(zero, kUntouched);
    expectOneBox("Time out", "Zero calibration error");
    // The counter starts again at every call.
    boxes_.clear();
    quelt::scaling::setStepLimitForTesting(quelt::scaling::kDefaultStepLimit);
    EXPECT_EQ(bQueltZeroAdjust(20, 0.0, 0x8000, 1.0, &zero, 0, 1.0, 0.0, 0.0), 1);
    EXPECT_EQ(stepCount(SearchKind::Zero), 0u);
}

// A NaN target or reading can never be reached; without a guard the first
// comparison would let the search report its start value as found.
TEST_F(Search, NaNIsNeverFound) {
    struct Case {
        const char* what;
        SearchKind kind;
        double target;
        double preScale;
    };
    const Case cases[] = {
        {"zero, NaN target", SearchKind::Zero, kNaN, 1.0},
        {"zero, NaN reading", SearchKind::Zero, 1.0, kNaN},
        {"span, NaN target", SearchKind::Span, kNaN, 1.0},
        {"span, NaN reading", SearchKind::Span, 1.0, kNaN},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        double out = kUntouched;
        const int found = c.kind == SearchKind::Zero
                              ? bQueltZeroAdjust(20, c.target, offsetBinary(10), 1.0, &out, 0, c.preScale, 0.0, 0.0)
                              : bQueltSpanAdjust(20, c.target, offsetBinary(10), 0.0, &out, 0, c.preScale, 0.0, 0.0);
        EXPECT_EQ(found, 0) << c.what;
        EXPECT_EQ(out, kUntouched) << c.what;
        expectOneBox("Time out", c.kind == SearchKind::Zero ? "Zero calibration error" : "Span calibration error");
    }
}

TEST_F(Search, MissingOutputIsRefusedQuietly) {
    EXPECT_EQ(bQueltZeroAdjust(20, 0.0, 0x8000, 1.0, nullptr, 0, 1.0, 0.0, 0.0), 0);
    EXPECT_EQ(bQueltSpanAdjust(20, 0.0, 0x8000, 0.0, nullptr, 0, 1.0, 0.0, 0.0), 0);
    EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
