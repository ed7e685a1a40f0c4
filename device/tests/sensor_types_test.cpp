// Sensor-type stepping and the per-type channel defaults.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Quelt3.h"
#include "driver_state.h"
#include "records.h"

namespace quelt::device {
namespace {

// Checks the order in which the up and down functions step through the sensor type codes, and the
// channel settings that bQueltScpDefault writes for a type. The list being stepped through depends
// on the channel, below 8 or not, and on the extended flag; single steps come from tables of
// cases, and a full walk ties both directions together. The defaults tests store a record in a
// card's slot, apply a type to one channel and read the slot back. The slots are shared driver
// state, so those tests reset it before and after.
struct StepCase {
    uint32_t channel;
    uint32_t current;
    int extended;
    uint32_t up;
    uint32_t down;
};

// The test library finds this overload through the namespace of the type. Without it a failing
// case would be shown as raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << "channel " << c.channel << " from " << c.current << " extended " << c.extended;
}

class SensorTypeStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(SensorTypeStep, StepsInSelectionOrder) {
    const StepCase c = GetParam();
    // The functions take the current type first and the channel second, the reverse of the field
    // order in StepCase. Both are plain integers, so a swap would still compile.
    EXPECT_EQ(dwQueltSensorTypeNext_up(c.current, c.channel, c.extended), c.up);
    EXPECT_EQ(dwQueltSensorTypeNext_down(c.current, c.channel, c.extended), c.down);
}

// The order is not numeric: 1 steps up to 3, and 15 to 2. The basic list ends at 26 and wraps to
// 0, while the extended one goes on with 46 to 49 first. An extended type with the flag off acts
// as if it stood past the end, so 46 goes up to 0 and down to 26. A code that belongs to no
// analogue list goes to 22 in both directions.
INSTANTIATE_TEST_SUITE_P(Analogue, SensorTypeStep,
                         ::testing::Values(StepCase{5, 15, 0, 2, 13},   // last plain thermocouple to first starred
                                           StepCase{5, 26, 0, 0, 25},   // end of the basic list wraps
                                           StepCase{5, 26, 1, 46, 25},  // extended list goes on
                                           StepCase{5, 1, 0, 3, 0}, StepCase{5, 0, 0, 1, 26}, StepCase{5, 0, 1, 1, 49},
                                           StepCase{5, 49, 1, 0, 48},
                                           StepCase{5, 46, 0, 0, 26},  // extended type, list not extended
                                           StepCase{5, 47, 0, 0, 26}, StepCase{5, 46, 1, 47, 26},
                                           StepCase{5, 27, 0, 22, 22},  // counter type on an analogue channel
                                           StepCase{7, 60, 1, 22, 22},  // unknown code
                                           StepCase{5, 26, 2, 0, 25}),  // extended counts only when exactly 1
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The basic counter list is 0 and then 27 to 34. The extended one continues from 34 with 36 and is
// not in numeric order either: 45 steps up to 37, and 41 steps down to 37. A code that belongs to
// no counter list goes to 33 in both directions.
INSTANTIATE_TEST_SUITE_P(Counter, SensorTypeStep,
                         ::testing::Values(StepCase{9, 34, 0, 0, 33}, StepCase{9, 34, 1, 36, 33},
                                           StepCase{9, 45, 1, 37, 44}, StepCase{9, 41, 1, 42, 37},
                                           StepCase{9, 41, 0, 0, 34}, StepCase{9, 36, 0, 0, 34},
                                           StepCase{9, 38, 1, 33, 33},  // 38 is in no list
                                           StepCase{9, 27, 0, 28, 0}, StepCase{9, 0, 0, 27, 34},
                                           StepCase{9, 0, 1, 27, 51},
                                           StepCase{200, 22, 0, 33, 33},  // any channel above 7 uses the counter list
                                           StepCase{9, 34, 2, 0, 33}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Walking up from 0 visits each list once; walking down is its exact reverse.
TEST(SensorTypeWalk, DownIsTheReverseOfUp) {
    // Channel 0 selects the analogue lists and channel 8, the first one above 7, the counter
    // lists.
    for (uint32_t channel : {0u, 8u}) {
        for (int extended : {0, 1}) {
            // The 0 is put in by hand, because the loop ends when the walk comes back to it.
            std::vector<uint32_t> up{0};
            for (uint32_t t = dwQueltSensorTypeNext_up(0, channel, extended); t != 0;
                 t = dwQueltSensorTypeNext_up(t, channel, extended)) {
                up.push_back(t);
                // Ends a walk that runs into a cycle without 0. The longest list has 31 entries,
                // so 60 leaves room.
                ASSERT_LT(up.size(), 60u);
            }
            std::vector<uint32_t> down{0};
            for (uint32_t t = dwQueltSensorTypeNext_down(0, channel, extended); t != 0;
                 t = dwQueltSensorTypeNext_down(t, channel, extended))
                down.push_back(t);
            // The leading 0 stays where it is and only the rest is turned round: 0, c, b, a
            // becomes 0, a, b, c.
            std::reverse(down.begin() + 1, down.end());
            EXPECT_EQ(up, down) << "channel " << channel << " extended " << extended;
            // The sizes include the 0. The extended flag adds 4 codes to the 27 analogue ones and
            // 9 to the 9 counter ones.
            const std::size_t expected = channel < 8 ? (extended ? 31 : 27) : (extended ? 18 : 9);
            EXPECT_EQ(up.size(), expected);
        }
    }
}

// Clears the settings of one channel so that two records can be compared whole for changes
// elsewhere. If bQueltScpDefault comes to write another field of the channel, that field has to be
// cleared here too, or the comparison fails.
void blankChannel(UnitRecord& r, int k) {
    r.sensorType[k] = 0;
    r.zeroPosition[k] = r.gainPosition[k] = r.zeroCoef[k] = r.spanCoef[k] = 0;
    r.afterUpper[k] = r.afterLower[k] = r.beforeUpper[k] = r.beforeLower[k] = 0;
    r.alarmUpper[k] = r.alarmLower[k] = r.preScale[k] = 0;
    r.scaleOn[k] = r.alarmMode[k] = 0;
}

class SensorTypeDefaults : public ::testing::Test {
protected:
    void SetUp() override { resetDriverStateForTesting(); }
    void TearDown() override { resetDriverStateForTesting(); }

    // Gives back a copy, so a record read before a call can be compared with one read after it.
    static UnitRecord stored(uint8_t card) {
        UnitRecord r;
        vDbRead(&r, card);
        return r;
    }
};

TEST_F(SensorTypeDefaults, ResetsTheChannelAndLeavesTheRestAlone) {
    UnitRecord r;
    vQueltHardwareDefault(&r);
    r.scaleOn[3] = 1;
    r.zeroCoef[3] = 12.5;
    r.spanCoef[3] = 1.7;
    r.zeroPosition[3] = 3;
    r.alarmMode[3] = 4;
    r.preScale[3] = 0.25;
    r.alarmUpper[3] = 1;
    // This field and the type of channel 4 lie outside channel 3. They differ from the factory
    // defaults, so a call that rebuilt the whole record would be noticed.
    r.clockDivider = 999;
    r.sensorType[4] = 17;
    vDbWrite(r, 1);

    ASSERT_EQ(bQueltScpDefault(22, 1, 3), 1);  // the card is not open: still applied
    const UnitRecord after = stored(1);
    EXPECT_EQ(after.sensorType[3], 22u);
    EXPECT_EQ(after.zeroPosition[3], 0.0);
    EXPECT_EQ(after.gainPosition[3], 9000.0);
    EXPECT_EQ(after.afterUpper[3], 10000.0);
    EXPECT_EQ(after.afterLower[3], -10000.0);
    EXPECT_EQ(after.beforeUpper[3], 10000.0);
    EXPECT_EQ(after.beforeLower[3], -10000.0);
    EXPECT_EQ(after.alarmUpper[3], 9000.0);
    EXPECT_EQ(after.alarmLower[3], -9000.0);
    EXPECT_EQ(after.alarmMode[3], 0);
    EXPECT_EQ(after.scaleOn[3], 0);
    EXPECT_EQ(after.zeroCoef[3], 0.0);
    EXPECT_EQ(after.spanCoef[3], 1.0);
    EXPECT_EQ(after.preScale[3], 1.0);

    // Everything but channel 3 as it was.
    UnitRecord before = r;
    UnitRecord changed = after;
    blankChannel(before, 3);
    blankChannel(changed, 3);
    EXPECT_EQ(std::memcmp(&before, &changed, sizeof changed), 0);
}

// One type with the channel settings expected after bQueltScpDefault. The type and the gain are
// inputs, the rest is compared with the slot.
struct DefaultsCase {
    uint32_t type;
    double gain;  // infrasoundGain of the stored record
    double gainPosition, afterUpper, afterLower, beforeUpper, beforeLower, alarmUpper, alarmLower;
    double zeroPosition;
    int scaleOn;
};

void PrintTo(const DefaultsCase& c, std::ostream* os) { *os << "type " << c.type; }

// Takes the reset and stored() from SensorTypeDefaults and adds the parameter, so each row starts
// from fresh slots.
class SensorTypeDefaultRow : public SensorTypeDefaults, public ::testing::WithParamInterface<DefaultsCase> {};

TEST_P(SensorTypeDefaultRow, WritesTheTypesRow) {
    const DefaultsCase c = GetParam();
    UnitRecord r;
    vQueltHardwareDefault(&r);
    // The gain has to be in the slot before the call, which has no argument for it.
    r.infrasoundGain = c.gain;
    vDbWrite(r, 2);
    // Channel 9 is used for every row, analogue types included: the settings follow the type, and
    // the call does not refuse a type that is foreign to the channel.
    ASSERT_EQ(bQueltScpDefault(c.type, 2, 9), 1);
    const UnitRecord a = stored(2);
    EXPECT_EQ(a.sensorType[9], c.type);
    EXPECT_DOUBLE_EQ(a.gainPosition[9], c.gainPosition);
    EXPECT_DOUBLE_EQ(a.afterUpper[9], c.afterUpper);
    EXPECT_DOUBLE_EQ(a.afterLower[9], c.afterLower);
    EXPECT_DOUBLE_EQ(a.beforeUpper[9], c.beforeUpper);
    EXPECT_DOUBLE_EQ(a.beforeLower[9], c.beforeLower);
    EXPECT_DOUBLE_EQ(a.alarmUpper[9], c.alarmUpper);
    EXPECT_DOUBLE_EQ(a.alarmLower[9], c.alarmLower);
    EXPECT_DOUBLE_EQ(a.zeroPosition[9], c.zeroPosition);
    EXPECT_EQ(a.scaleOn[9], c.scaleOn);
    EXPECT_EQ(a.preScale[9], 1.0);  // recomputed only by the next set-up
}

// One below the largest unsigned 32-bit value, 4294967295. A double holds it exactly.
constexpr double kTop = 4294967294.0;

// Types 36 and 41 multiply their after range by the stored gain: 2.0 gives 757072 on either side
// of zero, 0.5 gives 189268. The before ranges of 36, 41, 43 and 44 are centred on 16777216, for
// type 43 with 2770 on either side. The alarm limits of type 26 are 90 and 10 percent of 65535,
// rounded to 58982 and 6554. The unknown code 60 gets the same row as type 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, SensorTypeDefaultRow,
    ::testing::Values(DefaultsCase{0, 2, 9000, 10000, -10000, 10000, -10000, 10000, -10000, 0, 0},
                      DefaultsCase{60, 2, 9000, 10000, -10000, 10000, -10000, 10000, -10000, 0, 0},
                      DefaultsCase{1, 2, 1100, 1400, -240, 1400, -240, 1120, 0, 0, 0},
                      DefaultsCase{12, 2, 950, 1040, 0, 1760, -50, 1410, 0, 0, 0},
                      DefaultsCase{15, 2, 1400, 1800, 200, 1800, 200, 1440, 200, 600, 0},
                      DefaultsCase{16, 2, 1400, 1495, 0, 1800, 200, 500, 200, 0, 0},
                      DefaultsCase{19, 2, 9, 10, -10, 10, -10, 9, -9, 0, 0},
                      DefaultsCase{24, 2, 20, 20, 4, 20, 4, 19, 5, 4, 0},
                      DefaultsCase{26, 2, 65535, 4096, 0, 65535, 0, 58982, 6554, 0, 1},
                      DefaultsCase{39, 2, 1, kTop, 0, kTop, 0, kTop, 0, 0, 0},
                      DefaultsCase{36, 2.0, 1, 2 * 378536.0, -2 * 378536.0, 18874368, 14680064, kTop, 0, 0, 1},
                      DefaultsCase{41, 0.5, 1, 0.5 * 378536.0, -0.5 * 378536.0, 18874368, 14680064, kTop, 0, 0, 1},
                      DefaultsCase{44, 2.0, 1, 10000, -10000, 16804916, 16749516, kTop, 0, 0, 1},
                      DefaultsCase{43, 3.0, 1, 1500, -1500, 16779986, 16774446, kTop, 0, 0, 1},
                      DefaultsCase{38, 2.0, 1, 81.92, 0, 2097152, 0, kTop, 0, 0, 1},
                      DefaultsCase{48, 2.0, 100, 115, 15, 65535, 2789, 100, 0, 0, 1},
                      DefaultsCase{50, 2.0, 1, 1048575.9995, 0, kTop, 0, 2000, 0, 0, 1},
                      DefaultsCase{51, 2.0, 1, 42949672.94, 0, kTop, 0, 65, 0, 0, 1}),
    [](const auto& info) { return "type" + std::to_string(info.param.type); });

TEST_F(SensorTypeDefaults, CardAboveThreeUsesSlotThree) {
    // Card 9 is accepted and lands in slot 3, unlike in bQueltScpSetup, which refuses cards above
    // 3.
    ASSERT_EQ(bQueltScpDefault(17, 9, 0), 1);
    EXPECT_EQ(stored(3).sensorType[0], 17u);
}

TEST_F(SensorTypeDefaults, ChannelOutsideTheRecordIsRefused) {
    UnitRecord before = stored(0);
    // A record has channels 0 to 11, so 12 is the first index past the end and 255 the largest a
    // byte can hold. Writing there would hit other fields, hence the comparison of the whole
    // record.
    EXPECT_EQ(bQueltScpDefault(17, 0, 12), 0);
    EXPECT_EQ(bQueltScpDefault(17, 0, 255), 0);
    UnitRecord after = stored(0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof after), 0);
}

}  // namespace
}  // namespace quelt::device
