// The row interval the loggers stamp GPS times with, after settings changed
// while idle: a divider that acts after a restart, a mode switch that acts
// at the next Start, and a unit that joins after the start-up. Counter 2 of
// every unit counts 100000 a second, so each row tells the instant its unit
// sampled it; every card's stamps must rise one sampling period at a time.
#include "cycle_fixture.h"

#include "dialogs/setting1/setting1_dialog.h"
#include "dialogs/setting2/setting2_dialog.h"

namespace quelt::logger::testing {
namespace {

// A GPS time is printed to the millisecond; the instant is exact to a count.
constexpr double kPrinted = 0.0015;

// What the operator does while idle between the start-up and Start.
struct IntervalCase {
    const char* name;
    int ringAtStartUp;         // the mode the program started in
    std::uint32_t samplingMs;  // polling period of all cards
    int sliderTo;              // Setting2's slider moved there (0: not moved)
    bool switchMode;           // Setting2's "Ring-buffer mode" box clicked
    bool visitSetting1;        // Setting1 opened and left without a change
};

void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class RowIntervalAfterSettings : public RingBreaks, public ::testing::WithParamInterface<IntervalCase> {
protected:
    void SetUp() override {
        RingBreaks::SetUp();
        options.ringBufferMode = GetParam().ringAtStartUp;
        options.samplingTimeMs = GetParam().samplingMs;
        addUnits(2);
        // A snapshot row takes the unit's time as read; only a time that
        // repeats is moved on by the interval. A receiver without a fix
        // holds its time, so every snapshot row here is.
        if (!measuresInRing())
            for (auto& u : units) {
                simulator::GpsClock held;
                held.minute = 30;
                if (u) u->setGps(held);
            }
    }

    bool measuresInRing() const { return (GetParam().ringAtStartUp == 1) != GetParam().switchMode; }
    std::uint32_t timerPeriodMs() const { return GetParam().samplingMs / 2; }

    void changeSettings() {
        const IntervalCase& c = GetParam();
        if (c.sliderTo != 0 || c.switchMode) {
            backend.whenOpened(s2::kDialogId, [&](ui::Dialog& d) {
                if (c.sliderTo != 0) {
                    EXPECT_TRUE(backend.moveSlider(d, s2::kSlider, c.sliderTo));
                }
                if (c.switchMode) {
                    EXPECT_TRUE(backend.click(d, s2::kRingBuffer));
                }
                backend.click(d, ui::kIdOk);
            });
            ASSERT_TRUE(backend.click(dlg(), kSetting2Button));
            ASSERT_EQ(backend.boxTexts(), std::vector<std::string>{" Please restart"});
        }
        if (c.visitSetting1) {
            backend.whenOpened(s1::kDialogId, [&](ui::Dialog& d) { backend.pressEscape(d); });
            ASSERT_TRUE(backend.click(dlg(), kSetting1Button));
            vStopMtimerIRQ();  // the test serves the cards
        }
        ASSERT_EQ(state().appOptions.ringBufferMode, measuresInRing() ? 1 : 0);
    }

    // About six seconds of snapshot turns, the units' time and the PC's
    // moving one timer period a turn.
    void snapshotTurns() {
        const auto period = std::chrono::milliseconds(timerPeriodMs());
        for (int turn = 0; turn < 6000 / static_cast<int>(timerPeriodMs()); ++turn) {
            for (auto& u : units)
                if (u) u->advance(period);
            backend.advance(period);
            tick(1);
        }
    }

    // The card's rows: no stamp repeats or steps back, and each lies one
    // sampling period after the one before it. A ring row moves on by
    // exactly the interval; a snapshot row by 0.9 of the PC clock's step.
    void expectStampsOnePeriodApart(std::uint8_t card, std::size_t atLeast) {
        SCOPED_TRACE(::testing::Message() << "card " << int(card));
        const double slowest = measuresInRing() ? 1.0 : 0.9;
        std::vector<Row> got;
        for (const fs::path& f : logFiles(card))
            for (Row& r : rowsOf(f)) got.push_back(std::move(r));
        ASSERT_GE(got.size(), atLeast);
        int repeats = 0, backSteps = 0, offPeriod = 0;
        double largestBack = 0, worstOff = 0;
        double lastSampled = 0, lastStamped = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Row& r = got[i];
            ASSERT_GE(r.size(), 18u) << "twelve channels and six GPS cells";
            const std::size_t n = r.size();
            const double sampled = std::stod(r[n - 8]) / kCountsPerSecond;
            const double stamped = (std::stod(r[n - 3]) * 60 + std::stod(r[n - 2])) * 60 + std::stod(r[n - 1]);
            if (i > 0) {
                const double step = stamped - lastStamped, period = sampled - lastSampled;
                if (step == 0) ++repeats;
                if (step < 0) ++backSteps;
                largestBack = std::max(largestBack, -step);
                const double off = step < slowest * period - kPrinted ? slowest * period - step
                                   : step > period + kPrinted         ? step - period
                                                                      : 0.0;
                if (off > 0) ++offPeriod;
                worstOff = std::max(worstOff, off);
            }
            lastSampled = sampled;
            lastStamped = stamped;
        }
        EXPECT_EQ(repeats + backSteps + offPeriod, 0)
            << got.size() << " rows: " << repeats << " repeated stamps, " << backSteps << " steps back (largest "
            << largestBack << " s), " << offPeriod << " steps off the sampling period (worst by " << worstOff << " s)";
    }
};

TEST_P(RowIntervalAfterSettings, EveryCardsStampsFollowItsSamplingInstants) {
    startIdle();
    vStopMtimerIRQ();  // the test serves the cards
    backend.clearBoxes();
    ASSERT_NO_FATAL_FAILURE(changeSettings());
    if (measuresInRing()) {
        startRun();
        bankCycles(5);
        ASSERT_TRUE(press());
    } else {
        ASSERT_TRUE(press());
        ASSERT_EQ(state().AppState, kMeasuring);
        snapshotTurns();
        ASSERT_TRUE(press());
    }
    ASSERT_EQ(state().AppState, kIdle);

    const std::size_t rowsEach = measuresInRing() ? 128u * 5 : 6000u / GetParam().samplingMs - 1;
    for (std::uint8_t c = 0; c < 2; ++c) {
        if (measuresInRing()) expectRowsAtTheirSamplingInstants(c, rowsEach);
        expectStampsOnePeriodApart(c, rowsEach);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RowIntervalAfterSettings,
                         ::testing::Values(
                             // The units keep sampling every 10 ms until a restart.
                             IntervalCase{"RingDividerMovedThenSetting1", 1, 60000, 18432, false, true},
                             // Snapshot turns every 5 ms; the units' clock gives a row every 10 ms.
                             IntervalCase{"SnapshotSwitchedToRing", 0, 10, 0, true, false},
                             // Ring rows every 10 ms; snapshot turns every 50 ms.
                             IntervalCase{"RingSwitchedToSnapshot", 1, 100, 0, true, false},
                             IntervalCase{"SnapshotSwitchedToRingWithTheDividerMoved", 0, 10, 31, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A unit down at start-up: its record is the one ConfMlt.scp held, with the
// divider of an earlier start-up. The retry that brings it back writes that
// record, and it must set the clock the other units run, or the one row
// interval mis-stamps its rows.
TEST_F(RingBreaks, AUnitDownAtStartUpRunsTheOthersClockOnceItIsBack) {
    records[1].clockDivider = 9216;
    addUnits(2);
    unit(1).setPowered(false);
    startIdle();
    ASSERT_EQ(state().cardFailed[1], 1);
    unit(1).setPowered(true);
    for (int turn = 0; turn < 10 && state().cardFailed[1] != 0; ++turn) cycles(1);
    ASSERT_EQ(state().cardFailed[1], 0) << "the retry did not bring the card back";
    EXPECT_EQ(settledRegister(unit(1), simulator::reg::kClockDivider, 0xFFFFFFFFu, 4608u), 4608u);

    startRun();
    bankCycles(4);
    ASSERT_TRUE(press());
    for (std::uint8_t c = 0; c < 2; ++c) expectRowsAtTheirSamplingInstants(c, 128u * 4);
}

}  // namespace
}  // namespace quelt::logger::testing
