// Scaling factors with the full-scale check, and the alarm modes.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "QueltScp.h"
#include "quelt/platform/messages.h"

namespace {

using quelt::platform::RecordingMessageHandler;
using quelt::platform::ScopedMessageHandler;

// NaN makes every ordered comparison false, so a check written as "outside when above or below"
// would let it through; the tables below pin which way each function falls.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call of dQueltPreScall. The expected factor is (afterUpper - afterLower) / (beforeUpper -
// beforeLower), or 0.0 where no usable factor exists.
struct PreScaleCase {
    const char* what;
    uint32_t type;
    double afterUpper, afterLower, beforeUpper, beforeLower;
    double expected;
    // Kept apart from expected because 0.0 alone does not tell a refusal: equal input limits also
    // give 0.0, but without a box.
    bool refused;  // the full-scale box is shown
};

// Full-scale limits are inclusive: for type 20 an upper value of 100 passes and 100.01 is refused.
// A reversed range keeps its sign arithmetic, as for type 45: (10 - 20) / (0 - 100) = 0.1.
const PreScaleCase kPreScaleCases[] = {
    {"10 mV at its limits", 19, 5, 1, 10, -10, 4.0 / 20, false},
    {"10 mV upper over", 19, 5, 1, 10.5, -10, 0.0, true},
    {"10 mV lower under", 19, 5, 1, 10, -10.5, 0.0, true},
    {"100 mV limits", 20, 100, 0, 100, -100, 0.5, false},
    {"100 mV over", 20, 100, 0, 100.01, -100, 0.0, true},
    {"1 V limits", 21, 1, 0, 1000, -1000, 1.0 / 2000, false},
    {"1 V under", 21, 1, 0, 1000, -1000.5, 0.0, true},
    {"10 V limits", 22, 10, 0, 10000, -10000, 10.0 / 20000, false},
    {"10 V over", 22, 10, 0, 10001, 0, 0.0, true},
    {"4-20 mA limits", 23, 100, 0, 20, 4, 100.0 / 16, false},
    {"4-20 mA lower 3.9", 23, 100, 0, 20, 3.9, 0.0, true},
    {"350 ohm upper 21", 24, 100, 0, 21, 4, 0.0, true},
    {"47 ohm inside", 25, 50, 10, 12, 8, 10.0, false},
    {"both out: one box", 25, 50, 10, 30, 0, 0.0, true},
    {"thermocouple K", 1, 500, 0, 99999, -99999, 1.0, false},
    {"Pt100", 17, 5, 0, 1, 0, 1.0, false},
    {"type 0", 0, 5, 0, 1, 0, 1.0, false},
    {"type 52", 52, 5, 0, 1, 0, 1.0, false},
    {"unknown large type", 0xFFFFFFFFu, 5, 0, 1, 0, 1.0, false},
    {"counter 42 no check", 42, 1000, 0, 100000, 0, 0.01, false},
    {"counter 44 like 42", 44, 1000, 0, 100000, 0, 0.01, false},
    {"counter 45 like 43", 45, 10, 20, 0, 100, 0.1, false},
    {"sensor 51", 51, 3, 1, 5, 1, 0.5, false},
    {"unsigned 26", 26, 4096, 0, 65536, 0, 0.0625, false},
    // An empty input range has no ratio: 0.0, quietly.
    {"equal limits counter", 30, 10, 0, 5, 5, 0.0, false},
    {"equal limits voltage", 20, 10, 0, 50, 50, 0.0, false},
    {"equal limits all zero", 26, 0, 0, 0, 0, 0.0, false},
    // Limits that are not numbers are outside the full scale.
    {"NaN upper voltage", 20, 10, 0, kNaN, 0, 0.0, true},
    {"NaN lower current", 23, 10, 0, 20, kNaN, 0.0, true},
    {"infinite upper voltage", 21, 10, 0, kInf, 0, 0.0, true},
    // Without a full scale a non-finite factor becomes 0.0.
    {"NaN counter range", 30, 10, 0, kNaN, 0, 0.0, false},
    {"NaN output range", 30, kNaN, 0, 10, 0, 0.0, false},
    {"infinite output range", 30, kInf, 0, 10, 0, 0.0, false},
    {"factor overflows", 30, 1e308, -1e308, 1e-300, 0, 0.0, false},
    {"infinite input range", 30, 10, 0, kInf, 0, 0.0, false},
};

TEST(PreScale, FactorAndFullScaleCheck) {
    for (const PreScaleCase& c : kPreScaleCases) {
        // A new recorder for each case keeps boxes of earlier cases out of the count. It is
        // declared before the scoped handler that refers to it, so it is destroyed after it.
        RecordingMessageHandler boxes;
        ScopedMessageHandler scoped(boxes);
        const double factor = dQueltPreScall(c.type, c.afterUpper, c.afterLower, c.beforeUpper, c.beforeLower);
        // Exact comparison is intended: the expected values are the correctly rounded quotients,
        // so a reordered calculation that rounds differently can fail here.
        EXPECT_EQ(factor, c.expected) << c.what;
        const auto shown = boxes.boxes();
        if (c.refused) {
            // Stops before shown[0] is read from an empty list; it also ends the whole test, so
            // the remaining cases do not run.
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_EQ(shown[0].text, "Scaling input value exceeds full scale.");
            EXPECT_EQ(shown[0].caption, "ERROR");
            EXPECT_EQ(shown[0].buttons, quelt::platform::BoxButtons::Ok);
        } else {
            EXPECT_TRUE(shown.empty()) << c.what;
        }
    }
}

// A factor of 0.0 maps every value of the channel to its lower output limit.
TEST(PreScale, RefusedRangeMakesTheChannelReadItsLowerOutput) {
    RecordingMessageHandler boxes;
    ScopedMessageHandler scoped(boxes);
    // The upper input 11 lies above the limit of 10 for type 19, which forces the factor to 0.0.
    const double factor = dQueltPreScall(19, 100, 7, 11, -10);
    ASSERT_EQ(factor, 0.0);
    // The last three arguments are the factor, the lower input and the lower output: whatever the
    // reading's distance from -10, times 0.0 it adds nothing to 7.
    EXPECT_EQ(dQueltLinear(0xFFFF, 19, nullptr, 0, 0, 0, factor, -10, 7), 7.0);
}

struct AlarmCase {
    uint32_t mode;
    double value;
    uint32_t expected;
};

// A value equal to a limit counts as neither above nor below it, so 10 and -10 raise nothing in
// modes 1 to 4. Mode 5 has two levels: 1 above the upper limit, 2 from there down to but not
// including the lower limit, otherwise 0. Other modes return 0.
TEST(Alarm, EveryModeWithLimitsTenAndMinusTen) {
    const AlarmCase cases[] = {
        {0, 100, 0},   {0, -100, 0}, {0, 0, 0},
        {1, 10.5, 1},  {1, 10, 0},   {1, -100, 0},
        {2, -10.5, 1}, {2, -10, 0},  {2, 100, 0},
        {3, 0, 1},     {3, 10, 0},   {3, -10, 0},
        {3, 11, 0},    {3, -11, 0},  {4, 11, 1},
        {4, -11, 1},   {4, 10, 0},   {4, -10, 0},
        {4, 0, 0},     {5, 11, 1},   {5, 10, 2},
        {5, 0, 2},     {5, -10, 0},  {5, -11, 0},
        {6, 100, 0},   {9, 100, 0},  {0xFFFFFFFFu, -100, 0},
    };
    for (const AlarmCase& c : cases) {
        // The upper limit is passed before the lower one.
        EXPECT_EQ(dwQueltAlarm(c.mode, c.value, 10.0, -10.0), c.expected) << "mode " << c.mode << " value " << c.value;
    }
}

TEST(Alarm, NaNNeverAlarmsInfinityDoes) {
    for (uint32_t mode = 0; mode <= 6; ++mode) {
        // Mode 3 is the delicate one: written as "not outside", it would report NaN as inside.
        EXPECT_EQ(dwQueltAlarm(mode, kNaN, 10.0, -10.0), 0u) << mode;
        EXPECT_EQ(dwQueltAlarm(mode, 0.0, kNaN, kNaN), 0u) << mode;
    }
    // Infinity still orders against finite limits, so it trips the same comparisons as a large
    // finite value.
    EXPECT_EQ(dwQueltAlarm(1, kInf, 10.0, -10.0), 1u);
    EXPECT_EQ(dwQueltAlarm(2, -kInf, 10.0, -10.0), 1u);
    EXPECT_EQ(dwQueltAlarm(4, -kInf, 10.0, -10.0), 1u);
    EXPECT_EQ(dwQueltAlarm(5, kInf, 10.0, -10.0), 1u);
    // Crossed limits: no value lies inside, every value outside.
    EXPECT_EQ(dwQueltAlarm(3, 0.0, -10.0, 10.0), 0u);
    // With upper -10 and lower 10, the value 0 is both above the upper and below the lower limit.
    EXPECT_EQ(dwQueltAlarm(4, 0.0, -10.0, 10.0), 1u);
}

}  // namespace
