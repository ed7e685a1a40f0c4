// The record store, the factory defaults and the take-over of channel
// settings by bQueltScpSetup.
#include <gtest/gtest.h>

#include <cstring>

#include "link_fixture.h"

namespace quelt::device {
namespace {

using testing::LinkTest;

// Checks the values vQueltHardwareDefault fills in, the per-card slots behind vDbWrite and
// vDbRead, and which parts of a record bQueltScpSetup takes over into a slot. The factory defaults
// are the baseline: a test changes some fields of such a record, passes it in and reads the slot
// back to see what has moved. The slots are driver state that outlives a call, so the slot tests
// need a fresh state to start from. The set-up tests also look at the registers the simulated unit
// receives.
UnitRecord factory() {
    UnitRecord r;
    vQueltHardwareDefault(&r);
    return r;
}

// Compares bytes, not values, so even 0.0 and -0.0 count as different.
bool sameBytes(const UnitRecord& a, const UnitRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FactoryDefaults, HeaderAndChannelColumns) {
    UnitRecord r;
    // Filled with 0x5A first, so that a checked field the defaults leave untouched shows up as a
    // wrong value.
    std::memset(&r, 0x5A, sizeof r);
    vQueltHardwareDefault(&r);
    EXPECT_EQ(r.clockDivider, 0xBFFF);
    EXPECT_EQ(r.reg5Nibble0, 1);
    EXPECT_EQ(r.reg5Nibble1, 0);
    EXPECT_EQ(r.runFlag, 0);
    EXPECT_EQ(r.reg11Low12, 10);
    EXPECT_EQ(r.infrasoundGain, 2.0);
    EXPECT_EQ(r.hardwareLpf, 1);
    for (int32_t v : {r.reg7Bit28, r.reg7Bits8to9, r.reg7Bits10to11, r.reg7Bits12to13, r.reg7Bits14to15})
        EXPECT_EQ(v, 1);
    for (int32_t v : {r.reg2Low, r.reg3High, r.reg8, r.reg14Select, r.reg11High8, r.infrasoundMode, r.counterReset[3]})
        EXPECT_EQ(v, 0);
    for (int k = 0; k < 12; ++k) {
        // Channels 0 to 7 are analogue, with type 22 and ranges on both sides of zero. Channels 8
        // to 11 are counters, with type 33 and ranges that start at 0.
        const bool a = k < 8;
        SCOPED_TRACE(k);
        EXPECT_EQ(r.sensorType[k], a ? 22u : 33u);
        EXPECT_EQ(r.gainPosition[k], a ? 9000.0 : 1.0);
        EXPECT_EQ(r.afterUpper[k], a ? 10000.0 : 4294967294.0);
        EXPECT_EQ(r.beforeLower[k], a ? -10000.0 : 0.0);
        EXPECT_EQ(r.alarmUpper[k], a ? 9000.0 : 4294967294.0);
        EXPECT_EQ(r.alarmLower[k], a ? -9000.0 : 0.0);
        EXPECT_EQ(r.spanCoef[k], 1.0);
        EXPECT_EQ(r.preScale[k], 1.0);
        EXPECT_EQ(r.zeroCoef[k], 0.0);
        EXPECT_EQ(r.scaleOn[k], 0);
        EXPECT_EQ(r.alarmMode[k], 0);
    }
}

class RecordStore : public ::testing::Test {
protected:
    // Reset before each test for a known start, and after it so that later tests in the same
    // process do not find these records.
    void SetUp() override { resetDriverStateForTesting(); }
    void TearDown() override { resetDriverStateForTesting(); }
};

TEST_F(RecordStore, SlotsStartWithFactoryDefaults) {
    for (uint8_t card = 0; card < 4; ++card) {
        UnitRecord r;
        std::memset(&r, 0, sizeof r);
        vDbRead(&r, card);
        EXPECT_TRUE(sameBytes(r, factory())) << int(card);
    }
}

TEST_F(RecordStore, CardsAboveThreeShareSlotThree) {
    UnitRecord r = factory();
    r.clockDivider = 1234;
    // Card 7 lands in slot 3, so the value is found again under cards 3 and 255, while slot 2
    // still has its default 0xBFFF.
    vDbWrite(r, 7);
    UnitRecord back;
    vDbRead(&back, 3);
    EXPECT_EQ(back.clockDivider, 1234);
    vDbRead(&back, 255);
    EXPECT_EQ(back.clockDivider, 1234);
    vDbRead(&back, 2);
    EXPECT_EQ(back.clockDivider, 0xBFFF);
    vDbRead(nullptr, 0);  // tolerated
}

using ScpSetup = LinkTest;

// Builds a source record that differs from the defaults in two header fields and in channels 2, 3
// and 8, so a test can tell from the slot what was taken over, what was computed and what was
// ignored.
UnitRecord withChannelSettings() {
    UnitRecord src = factory();
    src.clockDivider = 555;  // header: never taken over
    src.infrasoundMode = 1;
    src.sensorType[2] = 22;
    src.scaleOn[2] = 1;
    src.beforeUpper[2] = 10000;
    src.beforeLower[2] = -10000;
    src.afterUpper[2] = 100;
    src.afterLower[2] = 0;
    src.zeroCoef[2] = 3.5;
    src.spanCoef[2] = 1.25;
    src.zeroPosition[2] = 1;
    src.gainPosition[2] = 2;
    src.alarmMode[2] = 5;
    src.alarmUpper[2] = 80;
    src.alarmLower[2] = 20;
    src.scaleOn[3] = 0;
    src.beforeUpper[3] = 5;  // scaling off: preScale 1.0 whatever the ranges
    src.preScale[3] = 9;     // never read from src
    src.sensorType[8] = 27;
    return src;
}

TEST_F(ScpSetup, TakesOverChannelsRecomputesScaleAndConfigures) {
    openCard();
    const UnitRecord src = withChannelSettings();
    ASSERT_EQ(bQueltScpSetup(0, &src, 0), 1) << boxTexts();
    UnitRecord s;
    vDbRead(&s, 0);
    EXPECT_EQ(s.clockDivider, 0xBFFF);
    EXPECT_EQ(s.infrasoundMode, 0);
    // The after range divided by the before range of channel 2: (100 - 0) / (10000 - (-10000)) =
    // 0.005.
    EXPECT_DOUBLE_EQ(s.preScale[2], 0.005);
    EXPECT_EQ(s.preScale[3], 1.0);
    EXPECT_EQ(s.alarmMode[2], 5);
    EXPECT_EQ(s.alarmUpper[2], 80.0);
    EXPECT_EQ(s.zeroPosition[2], 1.0);
    EXPECT_EQ(s.zeroCoef[2], 0.0);  // coefficients kept without the switch
    EXPECT_EQ(s.spanCoef[2], 1.0);
    EXPECT_EQ(s.sensorType[8], 27u);

    // The registers follow the new types at once (counter mode 0 for type 27).
    const auto writes = writesAfter(13);
    ASSERT_EQ(writes.size(), 13u);
    // The ninth write of the configuration goes to register 7, whose bits 16 to 18 hold the
    // counter mode of channel 8.
    EXPECT_EQ(writes[8].first, 7);
    EXPECT_EQ((writes[8].second >> 16) & 7, 0u);
}

TEST_F(ScpSetup, CoefficientsOnlyWithExactlyOne) {
    openCard();
    const UnitRecord src = withChannelSettings();
    // Both values are nonzero but not 1, so they leave the coefficients alone. They have to run
    // before the call with 1, after which the slot holds 3.5 and 1.25.
    for (int withCoefficients : {2, -1}) {
        ASSERT_EQ(bQueltScpSetup(withCoefficients, &src, 0), 1);
        UnitRecord s;
        vDbRead(&s, 0);
        EXPECT_EQ(s.zeroCoef[2], 0.0) << withCoefficients;
        EXPECT_EQ(s.spanCoef[2], 1.0) << withCoefficients;
    }
    ASSERT_EQ(bQueltScpSetup(1, &src, 0), 1);
    UnitRecord s;
    vDbRead(&s, 0);
    EXPECT_EQ(s.zeroCoef[2], 3.5);
    EXPECT_EQ(s.spanCoef[2], 1.25);
}

// A card whose unit is down keeps what it is given, as an open one does,
// and gets it when a retry reopens it.
TEST_F(ScpSetup, CardNotOpenKeepsTheChannelSettingsForItsReopen) {
    const UnitRecord src = withChannelSettings();
    EXPECT_EQ(bQueltScpSetup(1, &src, 0), 0);
    UnitRecord s;
    vDbRead(&s, 0);
    EXPECT_EQ(s.clockDivider, 0xBFFF);
    EXPECT_DOUBLE_EQ(s.preScale[2], 0.005);
    EXPECT_EQ(s.preScale[3], 1.0);
    EXPECT_EQ(s.alarmMode[2], 5);
    EXPECT_EQ(s.zeroCoef[2], 3.5);
    EXPECT_EQ(s.sensorType[8], 27u);

    // The unit has received no write up to here, so what register 7 holds after the reopen comes
    // from the stored record.
    EXPECT_TRUE(unit().writes().empty());
    ASSERT_EQ(bQueltRetryOpen(table, 0), 1) << boxTexts();
    ASSERT_GE(writesAfter(13).size(), 13u);
    // Register 7 as the stored record packs it (bit 28 set), with counter
    // mode 0 of type 27 for channel 8 (6 for the type it had before).
    EXPECT_EQ(unit().registerValue(7) & 0x10000000u, 0x10000000u);
    EXPECT_EQ((unit().registerValue(7) >> 16) & 7, 0u);
}

TEST_F(ScpSetup, CardAboveThreeOrNoRecordChangesNothing) {
    const UnitRecord src = withChannelSettings();
    // Set-up refuses card 5 where vDbWrite would use slot 3, which is why slot 3 is compared below
    // as well as slot 0.
    EXPECT_EQ(bQueltScpSetup(1, &src, 5), 0);
    EXPECT_EQ(bQueltScpSetup(1, nullptr, 0), 0);
    UnitRecord s;
    vDbRead(&s, 0);
    EXPECT_TRUE(sameBytes(s, factory()));
    vDbRead(&s, 3);
    EXPECT_TRUE(sameBytes(s, factory()));
}

}  // namespace
}  // namespace quelt::device
