/*
 * Checks the two stamping rules of GpsStamp and the calendar carry below them, with times worked
 * out by hand. The snapshot tests feed rows of PC second and handed-over time through runRows and
 * expect both the chosen case and the written time, since each row depends on the state the rows
 * before it left. The ring tests pass a RingCard per card and look at when a row goes on from the
 * card's last row and when from the bank's own time. The carry tests call addSeconds directly.
 */
#include "quelt/gps_stamp.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelt::recording {
namespace {

GpsTime at(int y, int mo, int d, int h, int mi, double s) { return GpsTime{y, mo, d, h, mi, s}; }

// Rounds the seconds to milliseconds, so sums such as 5.0 + 0.09 compare as text without
// floating-point noise. A test that needs exact equality has to compare the doubles.
std::string cells(const GpsTime& t) {
    return fmt::format("{},{},{},{},{},{:.3f}", t.year, t.month, t.day, t.hour, t.minute, t.seconds);
}

struct Row {
    double pcSeconds;
    GpsTime handedOver;
    StampCase expectedCase;
    const char* expectedCells;
};

// Hands a time over before each row because stampSnapshot replaces inputTime with the written
// time; without it the next row would see the logger's own output as the raw reading. With
// firstRowOfRun false the first row of a new stamp is still a Reset, as the zero lastTime shares
// no minute with it.
void runRows(GpsStamp& stamp, double rowInterval, const std::vector<Row>& rows, bool firstRowOfRun = false) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(fmt::format("row {}", i + 1));
        stamp.handOver(rows[i].handedOver);
        const GpsTime written = stamp.stampSnapshot(rows[i].pcSeconds, rowInterval, !(firstRowOfRun && i == 0));
        EXPECT_EQ(stamp.lastCase(), rows[i].expectedCase);
        EXPECT_EQ(cells(written), rows[i].expectedCells);
        EXPECT_EQ(cells(stamp.lastTime()), rows[i].expectedCells);
        EXPECT_EQ(cells(stamp.inputTime()), rows[i].expectedCells);
    }
}

// A PC step of 0.1 s advances the time by 0.09 s. In row 4 the raw seconds leap from 5.0 to 6.0,
// more than 0.8, so the row goes on from 5.180 to 5.270. Row 5 repeats 6.0 and continues. Row 6
// moves by only 0.5, which fits no case, so 6.5 is written as handed over.
TEST(GpsStampSnapshot, WorkedExampleOfTheCsvLogger) {
    GpsStamp stamp;
    runRows(stamp, 0.1,
            {
                {10.0, at(2024, 5, 1, 12, 0, 5.0), StampCase::Reset, "2024,5,1,12,0,5.000"},
                {10.1, at(2024, 5, 1, 12, 0, 5.0), StampCase::Fresh, "2024,5,1,12,0,5.090"},
                {10.2, at(2024, 5, 1, 12, 0, 5.0), StampCase::Continue, "2024,5,1,12,0,5.180"},
                {10.3, at(2024, 5, 1, 12, 0, 6.0), StampCase::Jump, "2024,5,1,12,0,5.270"},
                {10.4, at(2024, 5, 1, 12, 0, 6.0), StampCase::Continue, "2024,5,1,12,0,5.360"},
                {10.5, at(2024, 5, 1, 12, 0, 6.5), StampCase::Reset, "2024,5,1,12,0,6.500"},
            },
            /*firstRowOfRun=*/true);
}

// Minute and seconds both repeat, which would make the second row Fresh; rowsWrittenThisRun false
// alone turns it into a Reset.
TEST(GpsStampSnapshot, FirstRowOfARunIsResetEvenInTheSameMinute) {
    GpsStamp stamp;
    runRows(stamp, 0.1, {{10.0, at(2024, 5, 1, 12, 0, 5.0), StampCase::Reset, "2024,5,1,12,0,5.000"}});
    stamp.handOver(at(2024, 5, 1, 12, 0, 5.0));
    stamp.stampSnapshot(10.1, 0.1, /*rowsWrittenThisRun=*/false);
    EXPECT_EQ(stamp.lastCase(), StampCase::Reset);
    EXPECT_EQ(stamp.state().hold, 0);
}

TEST(GpsStampSnapshot, AnotherMinuteIsWrittenUnchanged) {
    GpsStamp stamp;
    runRows(stamp, 0.1,
            {
                {10.0, at(2024, 5, 1, 12, 0, 59.5), StampCase::Reset, "2024,5,1,12,0,59.500"},
                {10.1, at(2024, 5, 1, 12, 0, 59.5), StampCase::Fresh, "2024,5,1,12,0,59.590"},
                // Seconds repeat, but the minute moved on: no continuation.
                {10.2, at(2024, 5, 1, 12, 1, 59.5), StampCase::Reset, "2024,5,1,12,1,59.500"},
                {10.3, at(2024, 5, 2, 12, 1, 59.5), StampCase::Reset, "2024,5,2,12,1,59.500"},
            });
}

// Row 2 steps back for the first time and goes on from 5.000. Rows 3 and 4 step back with backStep
// still set, so they are written as handed over. Row 5 repeats 4.7 with no hold, and this Fresh
// case clears backStep, so row 6 counts as a first back step again and continues from 4.790 to
// 4.880.
TEST(GpsStampSnapshot, RepeatedBackStepsResetUntilAFreshCaseClearsTheFlag) {
    GpsStamp stamp;
    runRows(stamp, 0.1,
            {
                {10.0, at(2024, 5, 1, 12, 0, 5.0), StampCase::Reset, "2024,5,1,12,0,5.000"},
                {10.1, at(2024, 5, 1, 12, 0, 4.9), StampCase::Back, "2024,5,1,12,0,5.090"},
                {10.2, at(2024, 5, 1, 12, 0, 4.8), StampCase::Reset, "2024,5,1,12,0,4.800"},
                {10.3, at(2024, 5, 1, 12, 0, 4.7), StampCase::Reset, "2024,5,1,12,0,4.700"},
                {10.4, at(2024, 5, 1, 12, 0, 4.7), StampCase::Fresh, "2024,5,1,12,0,4.790"},
                {10.5, at(2024, 5, 1, 12, 0, 4.6), StampCase::Back, "2024,5,1,12,0,4.880"},
            });
    EXPECT_EQ(stamp.state().backStep, 1);
    EXPECT_EQ(stamp.state().jump, 0);
}

// The second leap in a row, 6.0 to 7.0, finds jump set and resets. A Reset clears hold only, so
// jump is still 1 until the Back case replaces both flags.
TEST(GpsStampSnapshot, RepeatedJumpsResetAndAResetKeepsTheFlags) {
    GpsStamp stamp;
    runRows(stamp, 0.1,
            {
                {10.0, at(2024, 5, 1, 12, 0, 5.0), StampCase::Reset, "2024,5,1,12,0,5.000"},
                {10.1, at(2024, 5, 1, 12, 0, 6.0), StampCase::Jump, "2024,5,1,12,0,5.090"},
                {10.2, at(2024, 5, 1, 12, 0, 7.0), StampCase::Reset, "2024,5,1,12,0,7.000"},
            });
    EXPECT_EQ(stamp.state().jump, 1);
    EXPECT_EQ(stamp.state().hold, 0);
    // A back step after that still counts as the first back step.
    stamp.handOver(at(2024, 5, 1, 12, 0, 6.9));
    stamp.stampSnapshot(10.3, 0.1);
    EXPECT_EQ(stamp.lastCase(), StampCase::Back);
    EXPECT_EQ(stamp.state().jump, 0);
    EXPECT_EQ(stamp.state().backStep, 1);
}

// The step is 90 % of the PC time passed, at most one row interval. Across the wrap 0.1 + 60 -
// 59.9 = 0.2 s gives 0.18; 2 s would give 1.8 but is cut to 0.5; a clock that stood still takes
// the whole interval.
TEST(GpsStampSnapshot, StepFollowsThePcClockCappedAtTheRowInterval) {
    struct Case {
        const char* name;
        double lastPc, pc, rowInterval;
        const char* expected;  // written after a Fresh case from 12:00:05.000
    };
    const std::vector<Case> cases = {
        {"PC second wraps 59.9 -> 0.1", 59.9, 0.1, 1.0, "2024,5,1,12,0,5.180"},
        {"step capped at the interval", 10.0, 12.0, 0.5, "2024,5,1,12,0,5.500"},
        {"PC clock stood still", 10.0, 10.0, 0.25, "2024,5,1,12,0,5.250"},
        {"row interval 0 repeats the start", 10.0, 10.1, 0.0, "2024,5,1,12,0,5.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpsStamp stamp;
        GpsStamp::State s;
        // Puts the stamp just behind a row written at 5.000 with hold 0, so the same reading
        // handed over again must be Fresh.
        s.lastTime = at(2024, 5, 1, 12, 0, 5.0);
        s.lastRawSeconds = 5.0;
        s.lastPcSeconds = c.lastPc;
        stamp.setState(s);
        stamp.handOver(at(2024, 5, 1, 12, 0, 5.0));
        EXPECT_EQ(cells(stamp.stampSnapshot(c.pc, c.rowInterval)), c.expected);
        EXPECT_EQ(stamp.lastCase(), StampCase::Fresh);
    }
}

TEST(GpsStampSnapshot, RowIntervalZeroMakesContinueRowsRepeatTheirStart) {
    GpsStamp stamp;
    runRows(stamp, 0.0,
            {
                {10.0, at(2024, 5, 1, 12, 0, 5.0), StampCase::Reset, "2024,5,1,12,0,5.000"},
                {10.1, at(2024, 5, 1, 12, 0, 5.0), StampCase::Fresh, "2024,5,1,12,0,5.000"},
                {10.2, at(2024, 5, 1, 12, 0, 5.0), StampCase::Continue, "2024,5,1,12,0,5.000"},
            });
}

TEST(GpsStampSnapshot, ClearHoldMakesTheNextRepeatFreshAndKeepsTheOtherFlags) {
    GpsStamp stamp;
    runRows(stamp, 0.1,
            {
                {10.0, at(2024, 5, 1, 12, 0, 5.0), StampCase::Reset, "2024,5,1,12,0,5.000"},
                {10.1, at(2024, 5, 1, 12, 0, 4.0), StampCase::Back, "2024,5,1,12,0,5.090"},
            });
    // With hold gone the repeat starts from the handed-over 4.0 and gives 4.090; a Continue would
    // have gone on from 5.090 to 5.180.
    stamp.clearHold();
    EXPECT_EQ(stamp.state().hold, 0);
    EXPECT_EQ(stamp.state().backStep, 1);
    // inputTime is now the written 5.090 and lastRawSeconds 4.0: hand over a
    // repeat of the raw reading.
    stamp.handOver(at(2024, 5, 1, 12, 0, 4.0));
    EXPECT_EQ(cells(stamp.stampSnapshot(10.2, 0.1)), "2024,5,1,12,0,4.090");
    EXPECT_EQ(stamp.lastCase(), StampCase::Fresh);
}

TEST(GpsStampRing, AdvancesOneIntervalFromTheCardsOwnLastRowOrTheHandedOverTimeOnANewFile) {
    GpsStamp stamp;
    GpsStamp::State s;
    // Values other than zero in the snapshot memory, so that the checks at the end can show that
    // the ring rule leaves it alone.
    s.hold = 1;
    s.backStep = 1;
    s.lastRawSeconds = 3.0;
    s.lastPcSeconds = 7.0;
    stamp.setState(s);
    GpsStamp::RingCard card0;
    GpsStamp::RingCard card1;

    stamp.handOver(at(2024, 5, 1, 12, 0, 59.5));
    EXPECT_EQ(cells(stamp.stampRing(/*newFile=*/true, 0.25, card0)), "2024,5,1,12,0,59.750");
    EXPECT_EQ(cells(card0.lastTime), "2024,5,1,12,0,59.750");
    // The bank's time is handed over again before each row; only the first
    // row of a file starts from it.
    stamp.handOver(at(2024, 5, 1, 12, 0, 59.5));
    EXPECT_EQ(cells(stamp.stampRing(false, 0.25, card0)), "2024,5,1,12,1,0.000");
    // Another card's bank between two of card 0's rows: each card goes on
    // from its own last row, not from the other card's.
    stamp.handOver(at(2024, 5, 1, 12, 0, 10.0));
    EXPECT_EQ(cells(stamp.stampRing(true, 0.25, card1)), "2024,5,1,12,0,10.250");
    // No hand-over here, so the input is still the written 10.250, which differs from the card's
    // bank time of 10.0. It counts as a new bank but lies exactly on the card's last row, so the
    // row follows on.
    EXPECT_EQ(cells(stamp.stampRing(false, 0.25, card1)), "2024,5,1,12,0,10.500");
    EXPECT_EQ(cells(stamp.lastTime()), "2024,5,1,12,0,10.500");
    stamp.handOver(at(2024, 5, 1, 12, 0, 59.5));
    EXPECT_EQ(cells(stamp.stampRing(false, 0.25, card0)), "2024,5,1,12,1,0.250");
    EXPECT_EQ(cells(stamp.inputTime()), "2024,5,1,12,1,0.250");
    EXPECT_EQ(cells(stamp.lastTime()), "2024,5,1,12,1,0.250");

    EXPECT_EQ(stamp.state().hold, 1);
    EXPECT_EQ(stamp.state().backStep, 1);
    EXPECT_EQ(stamp.state().lastRawSeconds, 3.0);
    EXPECT_EQ(stamp.state().lastPcSeconds, 7.0);
}

// A card's rows follow on from its last row only while its banks follow one
// another: a following bank's time is the card's last row, within a quarter
// of a bank's span. Otherwise the rows take the bank's own time, one
// interval on. 100 rows a second: a bank spans 1.28 s, the tolerance is 0.32 s.
TEST(GpsStampRing, StartsAgainFromTheBanksOwnTimeAfterABreak) {
    struct Case {
        const char* what;
        GpsTime cardLast;
        GpsTime handedOver;
        bool startAgain;
        const char* expected;
    };
    // An offset of 0.31 s still goes on from the card's last row (5.010), while 0.33 s takes the
    // bank's time (5.33 + 0.01). The 5.0007 of the break the caller saw is well within the
    // tolerance, so only startAgain can give 5.011. A card without a row holds a zero time,
    // thousands of years away, and therefore starts from the bank. Month 0 and day 77 also land
    // far off, and the date is written back unchanged.
    const Case cases[] = {
        {"next bank, its time the card's last row", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 5.0), false,
         "2024,5,1,12,0,5.010"},
        {"next bank, its time a millisecond short", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 4.999), false,
         "2024,5,1,12,0,5.010"},
        {"next bank, its time a millisecond late", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 5.001), false,
         "2024,5,1,12,0,5.010"},
        {"late by less than the tolerance", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 5.31), false,
         "2024,5,1,12,0,5.010"},
        {"early by less than the tolerance", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 4.69), false,
         "2024,5,1,12,0,5.010"},
        {"a bit over the tolerance late", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 5.33), false,
         "2024,5,1,12,0,5.340"},
        {"a bit over the tolerance early", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 4.67), false,
         "2024,5,1,12,0,4.680"},
        {"one bank lost: exactly a span late", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 6.28), false,
         "2024,5,1,12,0,6.290"},
        {"half a bank late", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 5.64), false, "2024,5,1,12,0,5.650"},
        {"most of a span early", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 3.73), false, "2024,5,1,12,0,3.740"},
        {"more than a bank behind", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 3.7), false,
         "2024,5,1,12,0,3.710"},
        {"a break the caller saw", at(2024, 5, 1, 12, 0, 5.0), at(2024, 5, 1, 12, 0, 5.0007), true,
         "2024,5,1,12,0,5.011"},
        {"follows on over midnight", at(2024, 12, 31, 23, 59, 59.995), at(2025, 1, 1, 0, 0, 0.0), false,
         "2025,1,1,0,0,0.005"},
        {"one bank lost over midnight", at(2024, 2, 29, 23, 59, 59.5), at(2024, 3, 1, 0, 0, 0.78), false,
         "2024,3,1,0,0,0.790"},
        {"a card without a row yet", GpsTime{}, at(2024, 5, 1, 12, 0, 5.0), false, "2024,5,1,12,0,5.010"},
        {"a time from no calendar", at(2024, 5, 1, 12, 0, 5.0), at(2024, 0, 77, 12, 0, 5.0), false,
         "2024,0,77,12,0,5.010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpsStamp stamp;
        // The card's last bank had another time: the handed-over one is a new bank's.
        GpsStamp::RingCard card{c.cardLast, at(2024, 5, 1, 11, 0, 0.0)};
        stamp.handOver(c.handedOver);
        EXPECT_EQ(cells(stamp.stampRing(c.startAgain, 0.01, card)), c.expected);
        EXPECT_EQ(cells(card.lastTime), c.expected);
        // The card keeps the time as handed over, not the written one, so the bank's further rows
        // are recognised by it and skip the tolerance check.
        EXPECT_EQ(cells(card.bankTime), cells(c.handedOver));
    }
}

// A unit's banks following one another, each with the time it began in
// whole milliseconds (rounded down, as a unit gives them), over a minute's
// change: every row is exactly the plain chain of intervals from the first
// bank's time, to the last bit of the seconds.
TEST(GpsStampRing, SteadyBanksKeepExactlyTheChainedTimes) {
    constexpr std::int64_t kClockHz = 460800;
    for (const std::int64_t divider : {4608, 46}) {
        SCOPED_TRACE(divider);
        const double interval = static_cast<double>(divider) / kClockHz;
        // Both counts end the run between 12:01 and 12:02, which the minute check after the loops
        // relies on.
        const std::int64_t banks = divider == 46 ? 4000 : 60;  // about 51 s and 77 s
        GpsStamp stamp;
        GpsStamp::RingCard card;
        GpsTime chained = at(2024, 5, 1, 12, 0, 30.0);
        for (std::int64_t b = 0; b < banks; ++b) {
            // The bank began b banks of rows after 12:00:30.000.
            const std::int64_t ms = 30000 + b * GpsStamp::kRingBankRows * divider * 1000 / kClockHz;
            stamp.handOver(at(2024, 5, 1, 12, static_cast<int>(ms / 60000), static_cast<double>(ms % 60000) / 1000.0));
            for (int r = 0; r < GpsStamp::kRingBankRows; ++r) {
                // Only the very first row may start again; later banks must follow on although
                // their times are cut to milliseconds. With divider 46 a bank spans about 12.78
                // ms, so bank 1 comes as 30.012 against a last row near 30.0128: 0.8 ms apart,
                // within the tolerance of about 3.2 ms.
                const GpsTime written = stamp.stampRing(b == 0 && r == 0, interval, card);
                chained = GpsStamp::addSeconds(chained, interval);
                ASSERT_TRUE(written.minute == chained.minute && written.seconds == chained.seconds)
                    << "bank " << b << ", row " << r << ": " << cells(written) << " (" << written.seconds
                    << "), the chain " << cells(chained) << " (" << chained.seconds << ")";
            }
        }
        EXPECT_EQ(card.lastTime.minute, 1) << "the run crossed a minute";
    }
}

TEST(GpsStampCarry, CarriesIntoMinuteHourDayMonthAndYear) {
    struct Case {
        GpsTime start;
        double add;
        const char* expected;
    };
    // Most rows add 0.09 to 59.95, giving 60.04 and so a carry that leaves 0.040. February ends
    // after day 29 when the year divides by four, hence 29 February in 2100. Month 13 has no known
    // end, so the day simply runs on to 32.
    const std::vector<Case> cases = {
        {at(2024, 2, 28, 23, 59, 59.95), 0.09, "2024,2,29,0,0,0.040"},
        {at(2023, 2, 28, 23, 59, 59.95), 0.09, "2023,3,1,0,0,0.040"},
        {at(2023, 12, 31, 23, 59, 59.95), 0.09, "2024,1,1,0,0,0.040"},
        {at(2024, 2, 29, 23, 59, 59.95), 0.09, "2024,3,1,0,0,0.040"},
        {at(2100, 2, 28, 23, 59, 59.95), 0.09, "2100,2,29,0,0,0.040"},  // every fourth year
        {at(2024, 4, 30, 23, 59, 59.95), 0.09, "2024,5,1,0,0,0.040"},
        {at(2024, 5, 30, 23, 59, 59.95), 0.09, "2024,5,31,0,0,0.040"},
        {at(2024, 7, 31, 23, 59, 59.95), 0.09, "2024,8,1,0,0,0.040"},
        {at(2024, 5, 1, 12, 59, 59.95), 0.09, "2024,5,1,13,0,0.040"},
        {at(2024, 5, 1, 12, 0, 30.0), 0.5, "2024,5,1,12,0,30.500"},
        {at(2024, 13, 31, 23, 59, 59.95), 0.09, "2024,13,32,0,0,0.040"},  // no month end known
        // Seconds are carried once only: a step of 90 s leaves 90 s - 60 s.
        {at(2024, 5, 1, 12, 0, 10.0), 90.0, "2024,5,1,12,1,40.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cells(c.start));
        EXPECT_EQ(cells(GpsStamp::addSeconds(c.start, c.add)), c.expected);
    }
}

TEST(GpsStampCarry, OutOfRangeFieldsWrapWithoutOverflow) {
    // A unit reporting garbage must not make the carry misbehave.
    const GpsTime t = GpsStamp::addSeconds(at(2024, 5, 1, 23, 2147483647, 59.5), 0.6);
    // 59.5 + 0.6 carries one minute onto the largest int, which works because the fields are
    // unsigned during the sum. Then 60 is taken off once, leaving 2147483588. The expected value
    // subtracts before adding so that it does not overflow itself.
    EXPECT_EQ(t.minute, 2147483647 - 60 + 1 - 0);
    EXPECT_NEAR(t.seconds, 0.1, 1e-9);
}

}  // namespace
}  // namespace quelt::recording
