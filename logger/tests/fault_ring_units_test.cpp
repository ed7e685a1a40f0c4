// The real program measuring in ring-buffer mode with GPS while a unit dies
// and a new one takes its place at the moments an operator meets: around a
// Stop or a Start that cannot reach it, and while the program is idle. Counter 2 of
// every unit counts 100000 a second of its own time, so each row carries the
// instant it was sampled; the rows are checked against the presses and the
// unit's return.
#include "ring_program.h"

namespace quelt::logger::testing {
namespace {

#ifdef QUELT_HAVE_XTEST

// Card 1's unit dies as Stop's first write reaches it (the stop fails at
// card 1 and the measurement goes on), Stop is pressed again (idle), then
// Start while the unit is still gone; 3.5 s later a new unit answers. The
// card records again from the unit's return on, as many rows as card 0.
TEST_F(RingUnitsInTheProgram, ACardWhoseStopFailedRecordsAgainOnceItsUnitIsBack) {
    std::this_thread::sleep_for(3s);
    diesAtItsNextConfiguration(1);
    press();
    ASSERT_TRUE(died(1)) << "the Stop wrote nothing to card 1's unit";
    std::this_thread::sleep_for(1s);
    press();  // the measurement, still going after the failed stop, ends
    ASSERT_TRUE(runs(0, false, 10s)) << "the second Stop did not reach card 0";
    std::this_thread::sleep_for(1500ms);
    const double started0 = unitSeconds(0), started1 = unitSeconds(1);
    press();
    ASSERT_TRUE(runs(0, true, 10s)) << "the Start did not reach card 0";
    std::this_thread::sleep_for(3500ms);
    unit(1).setPowered(true);
    const double back0 = unitSeconds(0), back1 = unitSeconds(1);
    std::this_thread::sleep_for(14s);
    endProgram();

    const auto card0 = sampledAfter(0, started0);
    const auto card1 = sampledAfter(1, started1);
    // Rows in the 4 s from 8 s after the return.
    const std::size_t late0 = between(card0, back0 + 8, back0 + 12);
    const std::size_t late1 = between(card1, back1 + 8, back1 + 12);
    std::printf(
        "[ measured ] rows 8-12 s after the return: card 0 %zu, card 1 %zu; card 1's first row %.3f s after "
        "the return\n",
        late0, late1, card1.empty() ? -1.0 : card1.front() - back1);
    EXPECT_GE(late0, 384u);
    EXPECT_GE(late1, 384u) << "the card does not record although its unit is back";
    EXPECT_TRUE(card1.empty() || card1.front() >= back1) << "a row sampled before the unit's return";
}

// Stop, and 3 s later Start while card 0's unit dies at that moment: the
// Start's own run configuration is the write that kills it. The program
// measures with card 1 from the press on, and card 0 joins once a new unit
// answers on its address 3 s later. The button reads "Stop measurement ||"
// (it looks unlike the idle button before the press) and a further press
// ends the measurement.
TEST_F(RingUnitsInTheProgram, AStartThatCannotReachOneUnitMeasuresWithTheOther) {
    std::this_thread::sleep_for(3s);
    press();
    ASSERT_TRUE(runs(0, false, 10s) && runs(1, false, 10s)) << "the Stop did not reach the units";
    std::this_thread::sleep_for(1s);
    const auto idleButton = grabStartStop(display->name());
    ASSERT_FALSE(idleButton.empty()) << "the display cannot be read";
    diesAtItsNextConfiguration(0);
    std::this_thread::sleep_for(2s);
    const double pressed1 = unitSeconds(1);
    press();
    ASSERT_TRUE(died(0)) << "the Start wrote nothing to card 0's unit";
    std::this_thread::sleep_for(1s);
    const bool showsStop = grabStartStop(display->name()) != idleButton;
    std::this_thread::sleep_for(2s);
    unit(0).setPowered(true);
    const double back0 = unitSeconds(0);
    std::this_thread::sleep_for(13s);
    const double ended1 = unitSeconds(1);
    press();
    std::this_thread::sleep_for(1500ms);
    const bool stopped = runs(0, false, 0ms) && runs(1, false, 0ms);
    const bool showsStart = grabStartStop(display->name()) == idleButton;
    endProgram();

    const auto card0 = sampledAfter(0, back0);
    const auto card1 = sampledAfter(1, pressed1);
    const std::size_t first1 = between(card1, pressed1, pressed1 + 4);
    const std::size_t late0 = between(card0, back0 + 8, back0 + 12);
    std::printf(
        "[ measured ] card 1 rows 0-4 s after the press %zu; card 0 rows 8-12 s after its return %zu; "
        "button after the press: %s; a later press stopped both units: %s\n",
        first1, late0, showsStop ? "Stop" : "Start", stopped ? "yes" : "no");
    EXPECT_TRUE(showsStop) << "the button does not read \"Stop measurement ||\" after the Start";
    EXPECT_GE(first1, 384u) << "the other card does not measure after the Start";
    EXPECT_GE(late0, 384u) << "the card does not join the measurement once its unit is back";
    EXPECT_TRUE(card0.empty() || card0.front() >= back0) << "a row sampled before the unit's return";
    EXPECT_TRUE(card1.empty() || card1.back() <= ended1 + 0.5) << "card 1 recorded past the last press";
    EXPECT_TRUE(stopped) << "the next press did not stop the measurement";
    EXPECT_TRUE(showsStart) << "the button does not read \"Start measurement >>\" after the Stop";
}

// Card 1's unit dies while measuring and the card is dropped; Stop is
// pressed; a new unit answers while idle and is left stopped; Start 8 s
// later. No row of the new measurement was sampled before the press.
TEST_F(RingUnitsInTheProgram, NothingSampledWhileIdleIsRecorded) {
    std::this_thread::sleep_for(3s);
    unit(1).setPowered(false);
    std::this_thread::sleep_for(3s);
    press();
    ASSERT_TRUE(runs(0, false, 10s)) << "the Stop did not reach card 0";
    const double stopped0 = unitSeconds(0), stopped1 = unitSeconds(1);
    const int connections = unit(1).acceptedConnections();
    unit(1).setPowered(true);
    std::this_thread::sleep_for(8s);
    EXPECT_GT(unit(1).acceptedConnections(), connections) << "the program did not reopen the card while idle";
    EXPECT_TRUE(runs(1, false, 0ms)) << "the unit reopened while idle samples";
    const double pressed0 = unitSeconds(0), pressed1 = unitSeconds(1);
    press();
    ASSERT_TRUE(runs(0, true, 10s)) << "the Start did not reach card 0";
    std::this_thread::sleep_for(6s);
    endProgram();

    const auto card0 = sampledAfter(0, stopped0);
    const auto card1 = sampledAfter(1, stopped1);
    std::printf("[ measured ] first row after the press: card 0 %.3f s, card 1 %.3f s; rows: card 0 %zu, card 1 %zu\n",
                card0.empty() ? -1.0 : card0.front() - pressed0, card1.empty() ? -1.0 : card1.front() - pressed1,
                card0.size(), card1.size());
    EXPECT_GE(card0.size(), 384u);
    EXPECT_GE(card1.size(), 384u);
    EXPECT_TRUE(card0.empty() || card0.front() > pressed0);
    EXPECT_TRUE(card1.empty() || card1.front() > pressed1) << "rows sampled while idle were recorded";
}

class FourRingUnitsInTheProgram : public RingUnitsInTheProgram {
protected:
    std::uint8_t cards() const override { return 4; }
};

// Four cards measuring; Stop is pressed while card 2's unit dies at the
// Stop's own write to it. Cards 0 and 1 were stopped and drained by then,
// card 3 was not reached. The measurement goes on with every card whose
// unit answers: cards 0, 1 and 3 record on, card 2 again once a new unit
// answers on its address 8 s after the press, each row stamped with the
// instant it was sampled; the next Stop ends the measurement on every card.
TEST_F(FourRingUnitsInTheProgram, AStopCutShortAtALaterCardMeasuresOnWithEveryOther) {
    std::this_thread::sleep_for(3s);
    diesAtItsNextConfiguration(2);
    double pressed[4] = {};
    for (std::uint8_t c = 0; c < 4; ++c) pressed[c] = unitSeconds(c);
    const auto pressedAt = Clock::now();
    press();
    ASSERT_TRUE(died(2)) << "the Stop wrote nothing to card 2's unit";
    std::this_thread::sleep_for(1s);
    const auto buttonAfterThePress = grabStartStop(display->name());
    ASSERT_FALSE(buttonAfterThePress.empty()) << "the display cannot be read";
    std::this_thread::sleep_until(pressedAt + 8s);
    unit(2).setPowered(true);
    const double back2 = unitSeconds(2);
    std::this_thread::sleep_for(13s);
    double ended[4] = {};
    for (std::uint8_t c = 0; c < 4; ++c) ended[c] = unitSeconds(c);
    press();
    std::this_thread::sleep_for(1500ms);
    bool stopped = true;
    for (std::uint8_t c = 0; c < 4; ++c) stopped = stopped && runs(c, false, 0ms);
    // Both grabs follow a click on the button, with the pointer over it: they
    // differ only in the caption, and this one reads "Start measurement >>".
    const bool showsStop = grabStartStop(display->name()) != buttonAfterThePress;
    std::this_thread::sleep_for(2s);
    endProgram();

    std::size_t after[4] = {}, late = 0, pastTheStop[4] = {};
    double first2 = -1;
    for (std::uint8_t c = 0; c < 4; ++c) {
        const auto instants = sampledAfter(c, pressed[c]);
        if (c == 2) {
            late = between(instants, back2 + 8, back2 + 12);
            if (!instants.empty()) first2 = instants.front() - back2;
        } else {
            after[c] = between(instants, pressed[c] + 4, pressed[c] + 8);
        }
        pastTheStop[c] = between(instants, ended[c] + 0.5, 1e9);
    }
    std::printf(
        "[ measured ] rows 4-8 s after the press: card 0 %zu, card 1 %zu, card 3 %zu; card 2 rows 8-12 s after "
        "its return %zu (first %.3f s after it); button after the press: %s; rows sampled later than 0.5 s after "
        "the next Stop: %zu %zu %zu %zu; that Stop stopped every unit: %s\n",
        after[0], after[1], after[3], late, first2, showsStop ? "Stop" : "Start", pastTheStop[0], pastTheStop[1],
        pastTheStop[2], pastTheStop[3], stopped ? "yes" : "no");
    EXPECT_TRUE(showsStop) << "the button no longer reads \"Stop measurement ||\"";
    for (std::uint8_t c : {0, 1, 3}) EXPECT_GE(after[c], 384u) << "card " << int(c) << " does not measure on";
    EXPECT_GE(late, 384u) << "card 2 does not record once its unit is back";
    EXPECT_GE(first2, 0.0) << "a row of card 2 sampled before its unit's return";
    for (std::uint8_t c = 0; c < 4; ++c)
        EXPECT_EQ(pastTheStop[c], 0u) << "card " << int(c) << " recorded past the Stop";
    EXPECT_TRUE(stopped) << "the next Stop did not stop every unit";
}

class IdleRingUnitsInTheProgram : public RingUnitsInTheProgram {
protected:
    bool startsMeasuring() const override { return false; }
    // Each card is served every 2 s, so a press right after a unit dies
    // meets the dead link before a tick does; 25 rows a second, so a bank
    // (5.12 s) is collected before the unit overwrites it.
    void configure() override {
        options.samplingTimeMs = 2000;
        options.clockDividerSetting = 18432;
        options.retryCycle = 2;
    }

    // Counter 0 of each of the card's rows, files in order.
    std::vector<double> firstCounter(std::uint8_t card) {
        std::vector<double> counts;
        for (const fs::path& f : logFiles(card))
            for (const Row& r : rowsOf(f))
                if (r.size() > 8) counts.push_back(std::stod(r[8]));
        return counts;
    }
    // Waits until the program has opened a new link to the unit.
    bool reopened(std::uint8_t card, int connectionsBefore) {
        const auto end = Clock::now() + 20s;
        while (unit(card).acceptedConnections() <= connectionsBefore && Clock::now() < end)
            std::this_thread::sleep_for(20ms);
        return unit(card).acceptedConnections() > connectionsBefore;
    }
};

// "Rseet counter" is answered Yes after card 1's unit died while the
// question was open; the unit is back 2 s later. Card 0's counters are
// reset; card 1's go on from what its unit holds across the next two Starts
// and a retry while measuring, which none of them resets again.
TEST_F(IdleRingUnitsInTheProgram, ACounterResetThatMissedAUnitResetsItLaterNever) {
    // The buttons come alive 7.5 s after start-up.
    ASSERT_TRUE(clickUntilUp(display->name(), kResetCounterAt, "Tessalog3")) << "the question did not come up";
    const double counted0 = unitSeconds(0) * 1000;  // counter 0 counts 1000 a second
    // The unit dies as the operator answers: the reset's own writes meet it.
    unit(1).setPowered(false);
    ASSERT_TRUE(pressReturnIn(display->name(), "Tessalog3"));
    const auto answered = Clock::now() + 10s;
    while (windowUp(display->name(), "Tessalog3") && Clock::now() < answered) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(windowUp(display->name(), "Tessalog3")) << "the question was not answered";
    std::this_thread::sleep_for(2s);
    int connections = unit(1).acceptedConnections();
    unit(1).setPowered(true);
    ASSERT_TRUE(reopened(1, connections)) << "the retry did not reopen card 1";
    std::this_thread::sleep_for(1s);

    for (int start = 0; start < 2; ++start) {
        press();
        ASSERT_TRUE(runs(0, true, 10s) && runs(1, true, 10s)) << "Start " << start;
        std::this_thread::sleep_for(3s);
        if (start == 1) {
            // A retry while measuring reopens card 1 with its stored record.
            unit(1).setPowered(false);
            std::this_thread::sleep_for(3s);
            connections = unit(1).acceptedConnections();
            unit(1).setPowered(true);
            ASSERT_TRUE(reopened(1, connections)) << "the retry did not reopen card 1";
            std::this_thread::sleep_for(4s);
        }
        press();
        ASSERT_TRUE(runs(0, false, 10s)) << "Stop " << start;
        std::this_thread::sleep_for(1500ms);
    }
    endProgram();

    const auto card0 = firstCounter(0);
    const auto card1 = firstCounter(1);
    ASSERT_FALSE(card0.empty());
    ASSERT_FALSE(card1.empty());
    std::size_t drops = 0;
    for (std::size_t i = 1; i < card1.size(); ++i) drops += card1[i] < card1[i - 1] ? 1 : 0;
    std::printf(
        "[ measured ] card 0 counted %.0f at the press and %.0f at its first row; card 1 counts %.0f to %.0f over "
        "%zu rows, %zu drops\n",
        counted0, card0.front(), card1.front(), card1.back(), card1.size(), drops);
    EXPECT_LT(card0.front(), counted0 - 1000) << "card 0's counters were not reset";
    EXPECT_EQ(drops, 0u) << "card 1's counters were reset after the press";
    EXPECT_GT(card1.front(), counted0 - 1000) << "card 1's counters were reset after the press";
}

#endif  // QUELT_HAVE_XTEST

}  // namespace
}  // namespace quelt::logger::testing
