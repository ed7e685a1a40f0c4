// Conversion through the card's stored settings, zero and span calibration
// over snapshots, and the auto-zero measurement with its register sequence.
#include "cards_fixture.h"

#include <mutex>

#include "QueltScp.h"
#include "quelt/platform/clock.h"

namespace quelt::device::testing {
namespace {

using simulator::Fault;
using simulator::Signal;

// Real time for the transport's short waits, virtual time for long sleeps:
// the 500 ms settling of the auto-zero is recorded, not waited for.
class SettlingClock : public platform::Clock {
public:
    std::chrono::steady_clock::time_point now() override {
        std::lock_guard lock(mutex_);
        // Skipped sleeps are added to the real time, so code that measures across a long sleep
        // sees the whole duration pass although the test didn't wait for it.
        return std::chrono::steady_clock::now() + skipped_;
    }
    platform::LocalTime localNow() override { return platform::SystemClock().localNow(); }
    void sleepFor(std::chrono::nanoseconds duration) override {
        // Short sleeps return before the lock is taken, so a sleeping thread doesn't block others
        // that ask for the time.
        if (duration < 100ms) {
            std::this_thread::sleep_for(duration);
            return;
        }
        std::lock_guard lock(mutex_);
        skipped_ += duration;
        long_.push_back(duration);
    }
    std::vector<std::chrono::nanoseconds> longSleeps() {
        // The list is copied under the lock, so the caller can compare it while other threads go
        // on sleeping.
        std::lock_guard lock(mutex_);
        return long_;
    }

private:
    // Guards skipped_ and long_, which change together.
    std::mutex mutex_;
    std::chrono::nanoseconds skipped_{0};
    std::vector<std::chrono::nanoseconds> long_;
};

using Conversion = CardsTest;

// The tests fill this by position, so the order of the members matters: {1, 0} is type 1 with
// scaling off. Everything left out is neutral, with zero 0, span 1, factor 1 and no alarm.
struct ChannelSetup {
    std::uint32_t type;
    int scaleOn;
    double zeroCoef = 0.0, spanCoef = 1.0, preScale = 1.0, beforeLower = 0.0, afterLower = 0.0;
    int alarmMode = 0;
    double alarmUpper = 0.0, alarmLower = 0.0;
};

// Overwrites all ten fields of the channel, including those left at their defaults in s. Fields it
// doesn't name, such as zeroPosition and gainPosition, have to be set separately.
void setChannel(UnitRecord& r, int k, const ChannelSetup& s) {
    r.sensorType[k] = s.type;
    r.scaleOn[k] = s.scaleOn;
    r.zeroCoef[k] = s.zeroCoef;
    r.spanCoef[k] = s.spanCoef;
    r.preScale[k] = s.preScale;
    r.beforeLower[k] = s.beforeLower;
    r.afterLower[k] = s.afterLower;
    r.alarmMode[k] = s.alarmMode;
    r.alarmUpper[k] = s.alarmUpper;
    r.alarmLower[k] = s.alarmLower;
}

TEST_F(Conversion, CountTypesWithScalingOffReturnTheRawCount) {
    struct Case {
        std::uint32_t type;
        std::uint32_t raw;
        double expected;  // with infrasoundGain 2.5
    };
    const Case cases[] = {
        {33, 0x80000001u, 2147483649.0},  // unsigned, also above 2^31
        {27, 0xFFFFFFFFu, 4294967295.0},
        {37, 5, 5.0},
        {50, 7, 7.0},
        {51, 8, 8.0},
        {36, 1000, 2500.0},  // the infrasound types still take the gain
        {41, 1000, 2500.0},
        {45, 4, 10.0},
    };
    for (const Case& c : cases) {
        editRecord(0, [&](UnitRecord& r) {
            // The coefficients 0.5, 3.0 and 7.0 are far from neutral on purpose: if any of them
            // entered the result, the exact comparison would fail. Only the gain may act, as in
            // 1000 * 2.5 = 2500.
            r.infrasoundGain = 2.5;
            setChannel(r, 9, {c.type, 0, 0.5, 3.0, 7.0, 1.0, 2.0, 1, 1.0, 0.0});
        });
        // -7 is not an expected result, so it shows whether an output was written: burnout has to
        // keep it and alarm has to lose it.
        int burnout = -7;
        int alarm = -7;
        EXPECT_EQ(dQueltLinCoef(c.raw, 25.0, &burnout, &alarm, 0, 9), c.expected) << "type " << c.type;
        EXPECT_EQ(burnout, -7) << "type " << c.type << ": burnout is not written";
        EXPECT_EQ(alarm, 1) << "type " << c.type;  // Over with upper 1.0
    }
}

TEST_F(Conversion, ScaledTypesGoThroughTheConversionWithTheRecordsFields) {
    struct Case {
        std::uint32_t type;
        int channel;
        bool gain;
    };
    const Case cases[] = {{42, 9, true},  {36, 8, true},  {44, 8, true},  {33, 10, false}, {50, 8, false},
                          {22, 0, false}, {19, 1, false}, {23, 2, false}, {46, 3, false},  {48, 4, false},
                          {17, 5, false}, {18, 6, false}, {47, 7, false}, {26, 7, false}};
    for (const Case& c : cases) {
        const ChannelSetup s{c.type, 1, 0.25, 1.5, 0.005, 16749516.0, -5000.0, 1, 0.0, 0.0};
        editRecord(0, [&](UnitRecord& r) {
            r.infrasoundGain = 3.0;
            setChannel(r, c.channel, s);
        });
        // The same 12 is passed to dQueltLinear below, so a conversion that ignored the card's
        // auto-zero value would differ for types that use it.
        driverState().autoZeroValue[0] = 12;
        // Channels from 8 up carry wide counts, so they get a value beyond 16 bits. The lower ones
        // get a 16-bit reading.
        const std::uint32_t raw = c.channel >= 8 ? 16777300u : 0x8123u;
        int expectedBurnout = -1;
        // The reference comes from calling the conversion directly with the same fields. The test
        // therefore checks which settings dQueltLinCoef hands over, not the arithmetic itself.
        const double scaled = dQueltLinear(raw, c.type, &expectedBurnout, s.zeroCoef, s.spanCoef, 12, s.preScale,
                                           s.beforeLower, s.afterLower);
        // The alarm limit lies between the value and the value with the
        // gain: the alarm is evaluated before the gain.
        const double upper = c.gain ? scaled * 2.0 : scaled + 1.0;
        // A second edit is needed because the limit depends on the converted value. It leaves the
        // other fields as they were set above.
        editRecord(0, [&](UnitRecord& r) { r.alarmUpper[c.channel] = upper; });
        int burnout = -7;
        int alarm = -7;
        const double value = dQueltLinCoef(raw, 25.0, &burnout, &alarm, 0, static_cast<std::uint8_t>(c.channel));
        EXPECT_EQ(value, c.gain ? scaled * 3.0 : scaled) << "type " << c.type;
        EXPECT_EQ(burnout, expectedBurnout) << "type " << c.type;
        EXPECT_EQ(alarm, static_cast<int>(dwQueltAlarm(1, scaled, upper, 0.0))) << "type " << c.type;
        EXPECT_EQ(alarm, scaled > upper ? 1 : 0) << "type " << c.type;
    }
}

TEST_F(Conversion, ThermocoupleTakesTheColdJunctionAndTheAutoZero) {
    editRecord(0, [](UnitRecord& r) { setChannel(r, 0, {1, 0}); });
    driverState().autoZeroValue[0] = -16;
    for (double coldJunction : {25.0, 30.0}) {
        int burnout = -1;
        int alarm = -1;
        // A reading of 0x8000 - 16 with an auto-zero of -16 leaves no net voltage, so the result
        // is the cold junction temperature itself.
        EXPECT_NEAR(dQueltLinCoef(0x8000u - 16, coldJunction, &burnout, &alarm, 0, 0), coldJunction, 1e-9);
        EXPECT_EQ(burnout, 0);
        EXPECT_EQ(alarm, 0);
    }
    // Card IDs above 3 use slot 3 and its auto-zero value.
    editRecord(3, [](UnitRecord& r) { setChannel(r, 0, {1, 0}); });
    driverState().autoZeroValue[3] = 40;
    int burnout = -1;
    int alarm = -1;
    // Slot 0 still holds -16 here, so a conversion for card 7 that took its offset from slot 0
    // would not come out at 20.
    EXPECT_NEAR(dQueltLinCoef(0x8000u + 40, 20.0, &burnout, &alarm, 7, 0), 20.0, 1e-9);
}

TEST_F(Conversion, ChannelsAboveElevenReadZero) {
    int burnout = -7;
    int alarm = -7;
    EXPECT_EQ(dQueltLinCoef(1234, 25.0, &burnout, &alarm, 0, 12), 0.0);
    EXPECT_EQ(alarm, 0);
    // For a channel out of range, null outputs are accepted.
    EXPECT_EQ(dQueltLinCoef(1234, 25.0, nullptr, nullptr, 0, 255), 0.0);
    vQueltFreeAdj(0, 12);  // nothing to cancel, nothing touched
    EXPECT_EQ(bQueltZeroAdj(0, 12), 0);
}

TEST_F(Conversion, FreeAdjustmentRestoresNeutralCoefficientsOnly) {
    editRecord(0, [](UnitRecord& r) {
        setChannel(r, 5, {22, 0, 12.5, 1.7, 1.0, -10000.0, -10000.0});
        r.zeroCoef[6] = 3.0;
    });
    UnitRecord before{};
    vDbRead(&before, 0);
    vQueltFreeAdj(0, 5);
    UnitRecord after{};
    vDbRead(&after, 0);
    EXPECT_EQ(after.zeroCoef[5], 0.0);
    EXPECT_EQ(after.spanCoef[5], 1.0);
    // Putting the two old coefficients back into the new record makes a comparison of all bytes
    // possible. It proves that nothing else changed, including the zero coefficient of channel 6.
    after.zeroCoef[5] = before.zeroCoef[5];
    after.spanCoef[5] = before.spanCoef[5];
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    int burnout = 0;
    int alarm = 0;
    int b = 0;
    // The next conversion already uses zero 0.0 and span 1.0, so the cancelled calibration takes
    // effect without reopening the card.
    EXPECT_EQ(dQueltLinCoef(0x9000, 0.0, &burnout, &alarm, 0, 5),
              dQueltLinear(0x9000, 22, &b, 0.0, 1.0, 0, 1.0, -10000.0, -10000.0));
}

using Calibration = CardsTest;

// Counts reads of register 31, the register a snapshot is read from, so the result is the number
// of snapshots taken. Writes and reads of other registers are left out.
std::size_t snapshotReads(const simulator::UnitSimulator& u) {
    std::size_t n = 0;
    for (const auto& e : u.events()) n += (e.kind == simulator::Event::Kind::read && e.reg == 31) ? 1 : 0;
    return n;
}

TEST_F(Calibration, ZeroThenSpanSearchOnTheMeanOfSixteenSnapshots) {
    auto& u = addUnit(0);
    const std::uint32_t w = 0x8000u + 3000;
    u.setAnalog(2, Signal::steady(w));
    editRecord(0, [](UnitRecord& r) {
        setChannel(r, 2, {22, 0, 0.0, 1.0, 1.0, -10000.0, -10000.0});
        r.zeroPosition[2] = 90.0;
        r.gainPosition[2] = 3000.0;
    });
    openCard();

    double zero = 0.0;
    // The reference search runs on w itself. The input is steady, so the mean of sixteen snapshots
    // is exactly w and the stored coefficient can be compared without a tolerance.
    ASSERT_EQ(bQueltZeroAdjust(22, 90.0, w, 1.0, &zero, 0, 1.0, -10000.0, -10000.0), 1);
    ASSERT_EQ(bQueltZeroAdj(0, 2), 1) << boxTexts();
    EXPECT_EQ(snapshotReads(u), 16u);
    UnitRecord rec{};
    vDbRead(&rec, 0);
    EXPECT_EQ(rec.zeroCoef[2], zero);
    EXPECT_EQ(rec.spanCoef[2], 1.0);

    double span = 0.0;
    // The span search takes the zero found just before, so the order matters: a span found with
    // another zero would belong to a different conversion.
    ASSERT_EQ(bQueltSpanAdjust(22, 3000.0, w, zero, &span, 0, 1.0, -10000.0, -10000.0), 1);
    ASSERT_EQ(bQueltSpanAdj(0, 2), 1) << boxTexts();
    vDbRead(&rec, 0);
    EXPECT_EQ(rec.zeroCoef[2], zero);  // the span search keeps the zero
    EXPECT_EQ(rec.spanCoef[2], span);
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
}

TEST_F(Calibration, CounterSumWrapsAt32Bits) {
    auto& u = addUnit(0);
    u.setCounter(1, Signal::steady(0x20000001));  // 16 of them: 0x200000010, wraps to 0x10
    editRecord(0, [](UnitRecord& r) {
        setChannel(r, 9, {33, 1, 0.0, 1.0, 1.0, 0.0, 0.0});
        r.zeroPosition[9] = 1.0;  // a count converts to itself: only a mean of 1 meets it
    });
    openCard();
    double zero = -1.0;
    // The wrapped sum 0x10 divided by 16 is 1, the raw value given to this reference search. A
    // 64-bit sum would give a mean of 0x20000001 and miss the target position of 1.
    ASSERT_EQ(bQueltZeroAdjust(33, 1.0, 1, 1.0, &zero, 0, 1.0, 0.0, 0.0), 1);
    ASSERT_EQ(bQueltZeroAdj(0, 9), 1) << boxTexts();
    UnitRecord rec{};
    vDbRead(&rec, 0);
    EXPECT_EQ(rec.zeroCoef[9], zero);
}

TEST_F(Calibration, FailedSearchKeepsTheCoefficient) {
    auto& u = addUnit(0);
    u.setAnalog(0, Signal::steady(0));  // an open thermocouple
    editRecord(0, [](UnitRecord& r) {
        // Coefficients other than the neutral 0 and 1 make it visible if a failed search resets
        // them or stores a partial result.
        setChannel(r, 0, {1, 0, 0.5, 1.25});
        r.gainPosition[0] = 500.0;
    });
    openCard();
    UnitRecord before{};
    vDbRead(&before, 0);
    // The steady reading of 0 never converts to the wanted 500, whatever the span, so the search
    // ends without a result and raises one box.
    EXPECT_EQ(bQueltSpanAdj(0, 0), 0);
    UnitRecord after{};
    vDbRead(&after, 0);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    ASSERT_EQ(messages.boxes().size(), 1u) << boxTexts();
    EXPECT_EQ(messages.boxes()[0].caption, "Span calibration error");
}

TEST_F(Calibration, FailedSnapshotReadsStoreNothing) {
    for (bool span : {false, true}) {
        // The second round needs a fresh driver state and a new unit, because the first one leaves
        // a failed link and an armed fault behind.
        resetDriverStateForTesting();
        units.clear();
        auto& u = addUnit(0);
        u.setAnalog(2, Signal::steady(0x9000));
        editRecord(0, [](UnitRecord& r) { setChannel(r, 2, {22, 0, 4.0, 2.0, 1.0, -10000.0, -10000.0}); });
        openCard();
        Fault truncated;
        truncated.kind = Fault::Kind::truncated;
        truncated.keepBytes = 10;
        truncated.command = 0xFF;
        // Armed only after the card is open, so the failure hits the snapshots of the calibration
        // and not the reads of the open.
        u.setFault(truncated);
        UnitRecord before{};
        vDbRead(&before, 0);
        EXPECT_EQ(span ? bQueltSpanAdj(0, 2) : bQueltZeroAdj(0, 2), 0);
        UnitRecord after{};
        vDbRead(&after, 0);
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << (span ? "span" : "zero");
        for (const auto& box : messages.boxes()) {
            // Failed reads may raise boxes of their own. Only a text about calibration would mean
            // that a search ran on incomplete data.
            EXPECT_EQ(box.text.find("calibration"), std::string::npos) << "no search ran: " << box.text;
        }
    }
}

TEST_F(Calibration, CardsNotOpenOrOutOfRangeFail) {
    addUnit(0);
    EXPECT_EQ(bQueltZeroAdj(0, 0), 0);
    EXPECT_EQ(bQueltSpanAdj(0, 0), 0);
    EXPECT_EQ(bQueltZeroAdj(4, 0), 0);
    EXPECT_EQ(bQueltAutoZero(4), 0);
    EXPECT_EQ(bQueltAutoZero(255), 0);
    // The unit exists but its card was not opened, so an empty event list shows that the calls
    // failed before any traffic.
    EXPECT_TRUE(unit(0).events().empty());
}

class AutoZero : public CardsTest {
protected:
    // Has to be declared before clockScope, which refers to it: members are built in this order
    // and destroyed in reverse, so the scope ends while the clock still exists.
    SettlingClock clock;
    platform::ScopedClock clockScope{clock};

    // Register traffic of the unit as text, in order, once it holds at least
    // n entries (writes have no reply, so the unit may still be decoding).
    std::vector<std::string> traffic(std::size_t n) {
        // Uses the real clock and not SettlingClock, whose skipped 500 ms would eat into the
        // deadline.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        std::vector<std::string> out = trafficNow();
        while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            out = trafficNow();
        }
        // When the time runs out, the shorter list is returned, and the caller's comparison then
        // shows which entries are absent.
        return out;
    }
    std::vector<std::string> trafficNow() {
        std::vector<std::string> out;
        for (const auto& e : unit().events()) {
            if (e.kind == simulator::Event::Kind::write)
                out.push_back("w" + std::to_string(e.reg) + "=" + std::to_string(e.value));
            if (e.kind == simulator::Event::Kind::read) out.push_back("r" + std::to_string(e.reg));
        }
        return out;
    }
};

TEST_F(AutoZero, FullMeasurementThenSlidingUpdate) {
    auto& u = addUnit(0);
    // Register 13 gets a nonzero value so that its restoration can be seen: it is read first, set
    // to 0 for the measurement, and written back as 52, which is 0x34.
    u.setRegister(13, 0x34);
    u.setZeroReading(0, 0x8000 - 16);
    u.setAnalog(0, Signal::steady(0x9999));  // what the input shows outside the measurement
    openCard();

    ASSERT_EQ(bQueltAutoZero(0), 1) << boxTexts();
    std::vector<std::string> expected = {"r13", "w13=0", "w14=0"};
    for (int i = 0; i < 16; ++i) expected.push_back("r31");
    // The inputs are switched back in reverse order: register 14 first, then the saved value of
    // register 13.
    expected.push_back("w14=1");
    expected.push_back("w13=52");
    EXPECT_EQ(traffic(expected.size()), expected);
    EXPECT_EQ(driverState().autoZeroValue[0], -16);
    // One settling wait serves all sixteen readings of the measurement.
    EXPECT_EQ(clock.longSleeps(), (std::vector<std::chrono::nanoseconds>{500ms}));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(driverState().autoZeroSamples[0][i], 0x8000 - 16) << i;
    EXPECT_EQ(u.registerValue(13), 0x34u);
    EXPECT_EQ(u.registerValue(14), 1u);

    // Second call: the window moves by four; channels 0-3 of one snapshot.
    u.clearEvents();
    // Four different values show that each of channels 0 to 3 supplies one sample and that they
    // enter the window in channel order.
    const std::uint16_t fresh[4] = {0x8000 + 100, 0x8000 + 200, 0x8000 + 300, 0x8000 + 400};
    for (int k = 0; k < 4; ++k) u.setZeroReading(k, fresh[k]);
    ASSERT_EQ(bQueltAutoZero(0), 1) << boxTexts();
    std::vector<std::string> sliding = {"r13", "w13=0", "w14=0", "r31", "w14=1", "w13=52"};
    EXPECT_EQ(traffic(sliding.size()), sliding);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(driverState().autoZeroSamples[0][k], fresh[k]) << k;
    for (int i = 4; i < 16; ++i) EXPECT_EQ(driverState().autoZeroSamples[0][i], 0x8000 - 16) << i;
    // Four new offsets add up to 1000 and the twelve old ones to -192, so 808 / 16 is 50.5, which
    // integer division cuts to 50.
    EXPECT_EQ(driverState().autoZeroValue[0], (100 + 200 + 300 + 400 - 12 * 16) / 16);  // 50
    EXPECT_EQ(clock.longSleeps().size(), 2u);
}

TEST_F(AutoZero, FailedOpeningStepsKeepTheWindowAndMarkTheCardMeasured) {
    auto& u = addUnit(0);
    openCard();
    driverState().autoZeroValue[0] = 9;
    Fault closed;
    closed.kind = Fault::Kind::closeLink;
    u.setFault(closed);
    vQueltErrorMessageStop(1);
    EXPECT_EQ(bQueltAutoZero(0), 0);
    EXPECT_EQ(driverState().autoZeroValue[0], 9);
    // The mark is set even though the measurement failed, so the next call does the short sliding
    // update and not a full measurement.
    EXPECT_EQ(driverState().autoZeroDone[0], 1);
    EXPECT_TRUE(clock.longSleeps().empty());  // no settling without the registers set
}

TEST_F(AutoZero, FailedReadingKeepsTheValue) {
    auto& u = addUnit(0);
    u.setZeroReading(0, 0x8000 + 5);
    openCard();
    driverState().autoZeroValue[0] = 9;
    Fault truncated;
    truncated.kind = Fault::Kind::truncated;
    truncated.keepBytes = 10;
    truncated.command = 0xFF;
    // The fault is set after the open, so the registers can still be switched and only the
    // snapshot replies arrive cut short.
    u.setFault(truncated);
    vQueltErrorMessageStop(1);
    EXPECT_EQ(bQueltAutoZero(0), 0);
    // The stored value and the window part ways here: conversions go on using 9, while the samples
    // have been put back to the neutral 0x8000.
    EXPECT_EQ(driverState().autoZeroValue[0], 9);
    // No reading entered the window: it holds no offset at all.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(driverState().autoZeroSamples[0][i], 0x8000) << i;
}

TEST_F(AutoZero, SlidingUpdateAfterAFailedFirstMeasurementAveragesWithZeroOffsets) {
    struct Case {
        const char* name;
        Fault::Kind kind;  // how the first measurement fails
    };
    const Case cases[] = {{"opening steps", Fault::Kind::closeLink}, {"readings", Fault::Kind::truncated}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has to begin with a card that was never measured; otherwise the failing call
        // would already be a sliding update.
        resetDriverStateForTesting();
        units.clear();
        auto& u = addUnit(0);
        openCard();
        Fault fault;
        fault.kind = c.kind;
        if (c.kind == Fault::Kind::truncated) {
            fault.keepBytes = 10;
            fault.command = 0xFF;
        }
        u.setFault(fault);
        vQueltErrorMessageStop(1);
        ASSERT_EQ(bQueltAutoZero(0), 0);

        u.clearFault();
        // Removing the fault doesn't repair the link, so the card is opened again. The window and
        // the measured mark survive the reopen, which is what the result of 100 depends on.
        openCard();
        for (int k = 0; k < 4; ++k) u.setZeroReading(k, static_cast<std::uint16_t>(0x8000 + 160 * (k + 1)));
        ASSERT_EQ(bQueltAutoZero(0), 1) << boxTexts();
        // Four readings of 160..640 counts over a window of 16: 1600 / 16.
        // Unread positions taken as raw 0 would give about -24476.
        EXPECT_EQ(driverState().autoZeroValue[0], 100);
    }
}

}  // namespace
}  // namespace quelt::device::testing
