// Measurement start and stop: ring-buffer runs read bank by bank with every
// row in the files once and in order, the drain of the last bank at the
// stop, the operation lock, Exit while measuring and the alarm button.
#include <gmock/gmock.h>

#include <map>

#include "QueltTrlogMl.h"
#include "cycle_fixture.h"

namespace quelt::logger::testing {
namespace {

using simulator::Signal;

class RingBufferRun : public RingBufferTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RingBufferRun, EveryRowOfEveryBankIsInTheFilesOnceAndInOrder) {
    FtpTestServer server(serverDir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    useFtp(server);
    ringBuffer(GetParam());
    for (std::uint8_t c = 0; c < 2; ++c) {
        auto& u = steadyUnit(c, 1000 * (c + 1));
        // Counter 0 counts eight a row: each row's place in the run shows.
        u.setCounter(0, Signal::ramp(0, 8 * rowsPerSecond()));
    }
    startIdle();
    startRun();
    cycles(2);  // no bank is ready yet: nothing is recorded
    constexpr int kBanks = 34;
    for (int bank = 1; bank <= kBanks; ++bank) {
        runTo(128ull * bank);
        cycles(1);
        ASSERT_EQ(state().cardFailed[0] + state().cardFailed[1], 0) << bank;
    }
    EXPECT_EQ(state().bankCount[0], kBanks);
    runTo(128ull * kBanks + 5);  // five rows into the next bank
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);

    for (std::uint8_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto files = logFiles(c);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(rowsOf(files[0]).size(), 4096u) << "32 banks a file";
        const auto got = rows(c);
        ASSERT_EQ(got.size(), 128u * kBanks + 5);
        const double first = std::stod(got[0][8]);
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), 12u);
            ASSERT_EQ(got[i][0], cell(1000 * (c + 1))) << "rows are never filtered";
            const auto place = std::llround((std::stod(got[i][8]) - first) / 8);
            ASSERT_EQ(place, static_cast<long long>(i)) << "a gap or a repeat at row " << i;
        }
    }
    EXPECT_EQ(unit(0).overruns(), 0u);
    // Both files of each card on the server, each once.
    finishWork();
    EXPECT_EQ(server.count("STOR"), 4);
    for (std::uint8_t c = 0; c < 2; ++c)
        for (const fs::path& f : logFiles(c))
            EXPECT_EQ(readWholeFile(remoteDay(server) / f.filename()), readWholeFile(f));
}

INSTANTIATE_TEST_SUITE_P(Dividers, RingBufferRun, ::testing::Values(4608u, 31u),
                         [](const auto& info) { return "Divider" + std::to_string(info.param); });

class LastBankDrain : public RingBufferTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(LastBankDrain, StopKeepsTheCompleteRowsOfTheBankBeingFilled) {
    const std::uint32_t words = GetParam();
    ringBuffer(4608);
    auto& u = steadyUnit(0, 1000);
    startIdle();
    startRun();
    runTo(128);
    tick(1);
    ASSERT_EQ(state().bankCount[0], 1);
    // What the unit samples from now on differs in every channel.
    for (int k = 0; k < 8; ++k) u.setAnalog(k, Signal::steady(5000 + k));
    ASSERT_TRUE(u.setFillingBankWords(words));
    ASSERT_TRUE(press());

    const auto got = rows(0);
    const std::size_t drained = words / 8;  // a row begun but not finished is not kept
    ASSERT_EQ(got.size(), 128u + drained);
    for (std::size_t i = 0; i < got.size(); ++i) {
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ(got[i][static_cast<std::size_t>(k)], cell((i < 128 ? 1000 : 5000) + k)) << i;
    }
    // The unit was stopped and the last-bank control handed back.
    EXPECT_EQ(settledRegister(u, simulator::reg::kLastBank, ~0u, 0u), 0u);
    EXPECT_EQ(settledRegister(u, simulator::reg::kMode, 0x100u, 0u), 0u);
    // The recorders are closed: another stop-and-start begins new files.
    EXPECT_EQ(state().AppState, kIdle);
}

INSTANTIATE_TEST_SUITE_P(Words, LastBankDrain, ::testing::Values(0u, 1u, 9u, 1023u),
                         [](const auto& info) { return std::to_string(info.param) + "Words"; });

TEST_F(RingBufferTest, ABankCompletedBeforeTheStopIsRecordedBeforeTheLastOne) {
    ringBuffer(4608);
    auto& u = steadyUnit(0, 1000);
    u.setCounter(0, Signal::ramp(0, 8 * rowsPerSecond()));
    startIdle();
    startRun();
    runTo(128 + 3);  // bank 0 ready, three rows into bank 1, no tick since
    ASSERT_TRUE(press());
    expectConsecutiveRows(0, 131);
}

TEST_F(RingBufferTest, AStopThatFailsAtOneCardMeasuresOnWithTheCardsItHadDrained) {
    ringBuffer(4608);
    for (std::uint8_t c = 0; c < 3; ++c) {
        auto& u = steadyUnit(c, 1000 * (c + 1));
        u.setCounter(0, Signal::ramp(0, 8 * rowsPerSecond()));
    }
    startIdle();
    startRun();
    runTo(128 + 3);
    cycles(1);  // bank 0 of every card
    runTo(128 + 40);

    // Card 1's link is lost just before the press: its stop configuration is
    // the first thing sent to it, and fails. Card 0 is stopped and drained
    // by then and begins its run again; card 2 is not reached and goes on.
    unit(1).setRefuseConnections(true);
    unit(1).dropConnections(true);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().cardFailed[1], 1);
    ASSERT_EQ(state().AppState, kMeasuring);
    EXPECT_EQ(state().cardFailed[0], 0);
    EXPECT_EQ(settledRegister(unit(0), simulator::reg::kMode, 0x100u, 0x100u), 0x100u) << "card 0 does not run again";

    for (int bank = 2; bank <= 3; ++bank) {
        runTo(128ull * bank + 3);
        cycles(1);
    }
    // The graph draws both cards' values.
    for (std::uint8_t c : {0, 2}) {
        std::int32_t plotY[12] = {}, noData[12] = {}, marker = 0, position = 0;
        SystemTime time{};
        ASSERT_EQ(bQueltReadGraphicBufferAutoMl(plotY, noData, &marker, &time, &position, c), 1);
        EXPECT_THAT(noData, ::testing::Each(0)) << "card " << int(c);
    }
    runTo(3 * 128 + 10);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);

    // The unit's time stood still over the press: card 0's new run follows
    // on from its drained rows without a gap or a repeat. It began an eighth
    // of a row after the last of them, so its last row is not yet due at the
    // Stop.
    expectConsecutiveRows(0, 3 * 128 + 9);
    expectConsecutiveRows(2, 3 * 128 + 10);
    EXPECT_EQ(rows(1).size(), 128u) << "the dropped card keeps what it had";
}

// A stop whose drain of a card fails on the wire: the read at which it fails,
// and the rows the card has in the end.
struct DrainFaultCase {
    const char* name;
    std::uint8_t command;      // the read that fails
    int skip;                  // replies to it let through first
    std::uint64_t rowsAtStop;  // rows the unit has sampled when stop is pressed
};

void PrintTo(const DrainFaultCase& c, std::ostream* os) { *os << c.name; }

class FailedDrain : public RingBufferTest, public ::testing::WithParamInterface<DrainFaultCase> {};

TEST_P(FailedDrain, LeavesTheMeasurementGoingAndTheCardsReturnTakesItsLastRows) {
    const DrainFaultCase c = GetParam();
    ringBuffer(4608);
    auto& u = steadyUnit(0, 1000);
    u.setCounter(0, Signal::ramp(0, 8 * rowsPerSecond()));
    startIdle();
    startRun();
    runTo(128 + 3);
    tick(1);  // bank 0
    ASSERT_EQ(rows(0).size(), 128u);
    runTo(c.rowsAtStop);

    simulator::Fault cut;
    cut.kind = simulator::Fault::Kind::truncated;
    cut.keepBytes = 2;
    cut.command = c.command;
    cut.skip = c.skip;
    cut.count = 1;
    u.setFault(cut);
    ASSERT_TRUE(press());
    // What the unit holds was not taken: the card is dropped, not drained,
    // and the measurement goes on.
    EXPECT_EQ(state().cardFailed[0], 1);
    EXPECT_EQ(state().drainPending[0], 1);
    ASSERT_EQ(state().AppState, kMeasuring);
    EXPECT_EQ(label(kStartStop), "Stop measurement ||");

    for (int turn = 0; turn < 10 && state().cardFailed[0] != 0; ++turn) tick(1);
    ASSERT_EQ(state().cardFailed[0], 0) << "the card was not reopened";
    // Its return took what the unit held, and its run began again at that
    // instant of the unit's time: one more bank and five rows.
    ASSERT_EQ(settledRegister(u, simulator::reg::kMode, 0x100u, 0x100u), 0x100u) << "the unit does not run again";
    u.advance(timeOfRows(128 + 5, divider_));
    tick(1);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);
    expectConsecutiveRows(0, c.rowsAtStop + 128 + 5);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, FailedDrain,
    ::testing::Values(DrainFaultCase{"StatusRead", simulator::readCommand(simulator::reg::kStatus), 0, 128 + 40},
                      DrainFaultCase{"LastBankRead", simulator::readCommand(0), 0, 128 + 40},
                      // The bank completed before the stop is taken; the
                      // read of the bank being filled then fails.
                      DrainFaultCase{"LastBankReadAfterAReadyBank", simulator::readCommand(0), 1, 256 + 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RingBufferTest, AFailedBankReadDropsTheCardAndRecordsNothingOfIt) {
    ringBuffer(4608);
    auto& u = steadyUnit(0, 1000);
    startIdle();
    startRun();
    runTo(128);
    tick(1);
    ASSERT_EQ(rows(0).size(), 128u);
    runTo(256);
    simulator::Fault truncated;
    truncated.kind = simulator::Fault::Kind::truncated;
    truncated.keepBytes = 4000;
    truncated.command = 0xE0;
    u.setFault(truncated);
    tick(1);
    EXPECT_EQ(state().cardFailed[0], 1);
    u.clearFault();
    tick(1);  // the failed card's turn ends at the retry step
    ASSERT_TRUE(press());
    EXPECT_EQ(rows(0).size(), 128u) << "the earlier bank is never recorded again";
}

TEST_F(CycleTest, StopIsIgnoredWhileTheOperationLockIsChecked) {
    steadyUnit(0, 100);
    startIdle();
    ASSERT_TRUE(press());
    tick(2);
    dlg().setCheck(kOperationLock, true);
    ASSERT_TRUE(press());
    EXPECT_EQ(state().AppState, kMeasuring);
    EXPECT_EQ(label(kStartStop), "Stop measurement ||");
    EXPECT_FALSE(dlg().isEnabled(kSetting1Button));
    tick(2);
    dlg().setCheck(kOperationLock, false);
    ASSERT_TRUE(press());
    EXPECT_EQ(state().AppState, kIdle);
    EXPECT_TRUE(dlg().isEnabled(kSetting1Button));
    EXPECT_TRUE(dlg().isEnabled(kResetCounterButton));
    EXPECT_EQ(rows(0).size(), 4u);
}

TEST_F(CycleTest, APressWhileATickIsSuspendedInABoxIsRefused) {
    steadyUnit(0, 100);
    startIdle();
    for (int busy : {kBusyIdle, kBusyMeasuring}) {
        state().AppState = busy;
        ASSERT_TRUE(press());
        EXPECT_EQ(state().AppState, busy);
        EXPECT_NE(label(kStartStop), "Stop measurement ||");
        EXPECT_TRUE(dlg().isEnabled(kSetting1Button));
    }
    state().AppState = kIdle;
    tick(1);
    EXPECT_TRUE(logFiles(0).empty());
}

TEST_F(CycleTest, SnapshotStopWritesNothingToTheUnits) {
    auto& u = steadyUnit(0, 100);
    startIdle();
    ASSERT_TRUE(press());
    tick(3);
    forgetUnitEvents(0);
    ASSERT_TRUE(press());
    std::this_thread::sleep_for(100ms);  // a write would have been decoded by now
    EXPECT_TRUE(u.writes().empty());
    EXPECT_EQ(rows(0).size(), 3u);
}

TEST_F(RingBufferTest, AStopSendsOnlyFilesThatThisMeasurementWrote) {
    FtpTestServer server(serverDir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    useFtp(server);
    ringBuffer(4608);
    auto& first = steadyUnit(0, 100);
    auto& second = steadyUnit(1, 200);
    startIdle();
    startRun();
    runTo(128);
    cycles(1);
    ASSERT_TRUE(press());
    finishWork();
    EXPECT_EQ(server.count("STOR"), 2);

    // Card 1 is lost before the next start and stays lost: that measurement
    // writes nothing of it, so its earlier file is not sent again.
    second.setRefuseConnections(true);
    second.dropConnections(false);
    cycles(1);
    ASSERT_EQ(state().cardFailed[1], 1);
    startRun();
    first.advance(1300ms);
    cycles(1);
    ASSERT_TRUE(press());
    finishWork();
    EXPECT_EQ(logFiles(0).size(), 2u);
    EXPECT_EQ(logFiles(1).size(), 1u);
    EXPECT_EQ(server.count("STOR"), 3);
    EXPECT_EQ(label(kFtpResult), "FTP-successful(1)(0)");
}

TEST_F(CycleTest, ExitWhileMeasuringClosesAndUploadsTheFiles) {
    FtpTestServer server(serverDir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    useFtp(server);
    steadyUnit(0, 100);
    startIdle();
    ASSERT_TRUE(press());
    tick(5);
    backend.queueAnswer(platform::BoxAnswer::Yes);
    backend.queueAnswer(platform::BoxAnswer::Yes);
    ASSERT_TRUE(backend.click(dlg(), kIdExit));
    EXPECT_TRUE(dlg().hasEnded());
    finishWork();
    const auto files = logFiles(0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(rowsOf(files[0]).size(), 5u);
    EXPECT_EQ(readWholeFile(remoteDay(server) / files[0].filename()), readWholeFile(files[0]));
}

TEST_F(CycleTest, AlarmButtonNamesWhatTheNextPressDoes) {
    steadyUnit(0, 100);
    startIdle();
    EXPECT_EQ(state().alarmSoundOn, 1);
    ASSERT_TRUE(backend.click(dlg(), kAlarmSoundButton));
    EXPECT_EQ(state().alarmSoundOn, 0);
    EXPECT_EQ(label(kAlarmSoundButton), "Alarm-ON");
    ASSERT_TRUE(backend.click(dlg(), kAlarmSoundButton));
    EXPECT_EQ(state().alarmSoundOn, 1);
    EXPECT_EQ(label(kAlarmSoundButton), "Alarm-OFF");
}

}  // namespace
}  // namespace quelt::logger::testing

namespace quelt::logger::testing {
namespace {

// Card 1, the last card in use, has failed when the ring-buffer run starts.
// Its turns add no column while card 0 records: card 0's rows write the
// columns, each with its own row and card 1 without data. Once neither
// card records, each turn of the last card adds one column of no data, so
// the graph's time goes on. Card 1's labels keep what they showed.
TEST_F(CycleTest, AFailedLastCardInARingBufferRunLeavesTheColumnsToTheCardThatRecords) {
    options.ringBufferMode = 1;
    options.clockDividerSetting = 4608;
    options.retryCycle = 100;
    auto& first = steadyUnit(0, 1000);
    auto& last = steadyUnit(1, 2000);
    startIdle();
    ASSERT_TRUE(backend.click(dlg(), kNextCardButton));
    ASSERT_EQ(state().displayedCard, 1);
    tick(2);  // idle: card 1's labels show its values
    const std::string shown = label(kValueLabel0);
    last.setRefuseConnections(true);
    last.dropConnections(false);
    tick(2);  // card 1's read fails: dropped
    ASSERT_EQ(state().cardFailed[1], 1);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kMeasuring);
    ASSERT_EQ(settledRegister(first, simulator::reg::kMode, 0x100u, 0x100u), 0x100u);
    auto newest = [](std::uint8_t card) {
        std::int32_t plotY[12] = {}, noData[12] = {}, marker = 0, position = 0;
        SystemTime time{};
        bQueltReadGraphicBufferAutoMl(plotY, noData, &marker, &time, &position, card);
        return std::vector<std::int32_t>(noData, noData + 12);
    };

    tick(2);  // card 0 has no bank yet; card 1 is failed
    EXPECT_EQ(state().markerCounter, 0);
    first.advance(timeOfRows(128, 4608));
    tick(2);  // card 0's bank, then card 1's turn
    EXPECT_EQ(state().markerCounter, 128) << "a column for each of card 0's rows, none for card 1's turn";
    EXPECT_THAT(newest(0), ::testing::Each(0));
    EXPECT_THAT(newest(1), ::testing::Each(1));

    first.setRefuseConnections(true);
    first.dropConnections(false);
    tick(1);
    ASSERT_EQ(state().cardFailed[0], 1);
    for (int turn = 1; turn <= 3; ++turn) {
        tick(2);
        EXPECT_EQ(state().markerCounter, 128 + turn);
        EXPECT_THAT(newest(0), ::testing::Each(1));
    }
    EXPECT_EQ(label(kValueLabel0), shown);
    EXPECT_TRUE(logFiles(1).empty());
    ASSERT_TRUE(press());
}

}  // namespace
}  // namespace quelt::logger::testing

namespace quelt::logger::testing {
namespace {

// Ring-buffer runs with GPS around units whose Stop or Start did not reach
// them, on two cards.
class RingRejoin : public RingBreaks {
protected:
    void SetUp() override {
        RingBreaks::SetUp();
        addUnits(cards());
        startIdle();
    }
    virtual int cards() const { return 2; }

    double unitSeconds(std::uint8_t card) { return std::chrono::duration<double>(unit(card).unitTime()).count(); }
    void waitSeconds(double seconds) { missTurns(static_cast<std::uint64_t>(std::llround(seconds * rowsPerSecond()))); }
    bool running(std::uint8_t card) { return (unit(card).registerValue(simulator::reg::kMode) & 0x100u) != 0; }
};

// Stop fails at card 1: its unit has just died. The unit is back (a new one
// on its address) either while that measurement goes on, or only after a
// second press has ended it and Start was pressed while the unit was still
// gone. Either way the retry brings the card back into the measurement: its
// unit runs, and its rows come from its return on, stamped from their banks.
struct StopFailure {
    const char* name;
    bool stopAndStartBeforeReturn;
};

void PrintTo(const StopFailure& c, std::ostream* os) { *os << c.name; }

class RingRejoinAfterAFailedStop : public RingRejoin, public ::testing::WithParamInterface<StopFailure> {};

TEST_P(RingRejoinAfterAFailedStop, TheCardRecordsAgainOnceItsUnitIsBack) {
    startRun();
    bankCycles(2);
    unit(1).setPowered(false);
    const double killed = unitSeconds(1);
    ASSERT_TRUE(press());  // fails at card 1: measuring goes on
    ASSERT_EQ(state().cardFailed[1], 1);
    ASSERT_EQ(state().AppState, kMeasuring);
    if (GetParam().stopAndStartBeforeReturn) {
        ASSERT_TRUE(press());
        ASSERT_EQ(state().AppState, kIdle);
        waitSeconds(2);
        cycles(2);
        ASSERT_TRUE(press());  // card 1 is skipped
        ASSERT_EQ(state().AppState, kMeasuring);
        ASSERT_EQ(settledRegister(unit(0), simulator::reg::kMode, 0x100u, 0x100u), 0x100u);
    }
    waitSeconds(3.5);
    cycles(4);
    unit(1).setPowered(true);
    const double back = unitSeconds(1);
    ASSERT_NO_FATAL_FAILURE(serveUntilReopened(1));
    EXPECT_EQ(settledRegister(unit(1), simulator::reg::kMode, 0x100u, 0x100u), 0x100u) << "its unit does not run";
    bankCycles(5);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);

    expectRowsAtTheirSamplingInstants(0, 0);
    auto card1 = expectRowsAtTheirSamplingInstants(1, 0);
    card1.erase(card1.begin(), std::find_if(card1.begin(), card1.end(), [&](double t) { return t > killed; }));
    EXPECT_GE(card1.size(), 128u * 4) << "rows of the returned unit";
    EXPECT_TRUE(card1.empty() || card1.front() >= back - kOneCount)
        << "a row sampled " << (back - card1.front()) << " s before the unit's return";
}

INSTANTIATE_TEST_SUITE_P(Units, RingRejoinAfterAFailedStop,
                         ::testing::Values(StopFailure{"WhileTheMeasurementGoesOn", false},
                                           StopFailure{"AfterAStopAndAStart", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Card 1's unit dies while measuring and the card is dropped; Stop skips it,
// and a new unit answers while the program is idle. The retry leaves that
// unit stopped, and the next Start begins its run at the press: no row of
// the new measurement was sampled before it.
TEST_F(RingRejoin, NothingSampledWhileIdleIsRecorded) {
    startRun();
    bankCycles(2);
    unit(1).setPowered(false);
    cycles(1);
    ASSERT_EQ(state().cardFailed[1], 1);
    waitSeconds(3);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);
    const std::size_t before0 = logFiles(0).size(), before1 = logFiles(1).size();

    unit(1).setPowered(true);
    ASSERT_NO_FATAL_FAILURE(serveUntilReopened(1));
    forgetUnitEvents(1);
    EXPECT_FALSE(running(1)) << "a unit reopened while idle samples";
    waitSeconds(8);
    cycles(2);
    const double pressed = unitSeconds(1);
    startRun();
    bankCycles(3);
    ASSERT_TRUE(press());

    for (std::uint8_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(::testing::Message() << "card " << int(c));
        const auto got = expectRowsAtTheirSamplingInstants(c, 128u * 2, c == 0 ? before0 : before1);
        EXPECT_TRUE(got.empty() || got.front() >= pressed - kOneCount)
            << "the first row was sampled " << (pressed - got.front()) << " s before the press";
    }
}

// Card 1's link is lost while measuring and comes back only after the next
// Start, which skipped the card: its unit sampled all along in the run of
// the measurement before. When the retry reopens the card its run begins
// afresh, so none of those rows reaches the new measurement.
TEST_F(RingRejoin, AUnitThatSampledThroughAnOutageBeginsItsRunWhenItRejoins) {
    startRun();
    bankCycles(2);
    unit(1).setRefuseConnections(true);
    unit(1).dropConnections(true);
    cycles(1);
    ASSERT_EQ(state().cardFailed[1], 1);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);
    const std::size_t before1 = logFiles(1).size();
    waitSeconds(5);
    cycles(2);
    ASSERT_TRUE(running(1)) << "the unit no longer samples: nothing to show";

    const double pressed = unitSeconds(1);
    startRun();
    unit(1).setRefuseConnections(false);
    ASSERT_NO_FATAL_FAILURE(serveUntilReopened(1));
    ASSERT_EQ(settledRegister(unit(1), simulator::reg::kMode, 0x100u, 0x100u), 0x100u);
    bankCycles(3);
    ASSERT_TRUE(press());

    const auto got = expectRowsAtTheirSamplingInstants(1, 128u * 2, before1);
    EXPECT_TRUE(got.empty() || got.front() >= pressed - kOneCount)
        << "the first row was sampled " << (pressed - got.front()) << " s before the press";
}

// Two presses without a tick between them, or one after idle ticks, the
// second meeting a unit whose link has just been lost: each press ends in
// the state its button shows, whatever the last tick saved. A Stop that
// fails at card 1 measures on without it (card 0, which it had drained,
// begins its run again); a Start that fails at card 1 measures with cards 0
// and 2. Either way card 1 is failed with its run pending, and it records
// again once its unit is back.
struct PressPair {
    const char* name;
    bool measuringFirst;  // the first press is a Stop (else a Start)
    bool idleTicksBetween;
};

void PrintTo(const PressPair& c, std::ostream* os) { *os << c.name; }

class PressMeetingALostUnit : public RingRejoin, public ::testing::WithParamInterface<PressPair> {
protected:
    int cards() const override { return 3; }
};

TEST_P(PressMeetingALostUnit, EndsInTheStateItsButtonShows) {
    const PressPair c = GetParam();
    if (c.measuringFirst) {
        startRun();
        bankCycles(2);
        ASSERT_TRUE(press());  // Stop
        ASSERT_EQ(state().AppState, kIdle);
        ASSERT_EQ(label(kStartStop), "Start measurement >>");
    } else {
        cycles(2);
        startRun();
        missTurns(140);
    }
    if (c.idleTicksBetween) {
        missTurns(200);
        cycles(2);
    }
    std::size_t filesBefore[3] = {};
    for (std::uint8_t card = 0; card < 3; ++card) filesBefore[card] = logFiles(card).size();
    const double pressed = unitSeconds(0);
    if (!c.measuringFirst) {
        // The Stop drains card 0 before it meets card 1. Its unit's time goes
        // on for 0.2 s after the last bank read, before its new run begins.
        simulator::Fault later;
        later.kind = simulator::Fault::Kind::moveOn;
        later.command = simulator::readCommand(0);
        later.skip = 1;  // the bank completed before the press
        later.count = 1;
        later.moveOn = 200ms;
        unit(0).setFault(later);
    }
    unit(1).setRefuseConnections(true);
    unit(1).dropConnections(true);
    ASSERT_TRUE(press());
    cycles(1);  // the banks that filled up to the press

    EXPECT_EQ(state().AppState, kMeasuring);
    EXPECT_EQ(label(kStartStop), "Stop measurement ||");
    EXPECT_FALSE(dlg().isEnabled(kSetting1Button));
    EXPECT_EQ(state().cardFailed[1], 1);
    EXPECT_EQ(state().runPending[1], 1) << "no retry would begin the card's run";
    for (std::uint8_t card : {0, 2}) {
        SCOPED_TRACE(::testing::Message() << "card " << int(card));
        EXPECT_EQ(state().cardFailed[card], 0);
        // A Stop drained card 0 before it met card 1, and its run began
        // again; card 2 measures on.
        EXPECT_EQ(settledRegister(unit(card), simulator::reg::kMode, 0x100u, 0x100u), 0x100u);
    }

    bankCycles(2);
    unit(1).setRefuseConnections(false);
    const double back = unitSeconds(1);
    ASSERT_NO_FATAL_FAILURE(serveUntilReopened(1));
    ASSERT_EQ(settledRegister(unit(1), simulator::reg::kMode, 0x100u, 0x100u), 0x100u) << "its unit does not run";
    bankCycles(4);
    ASSERT_TRUE(press());
    EXPECT_EQ(state().AppState, kIdle);
    EXPECT_EQ(label(kStartStop), "Start measurement >>");

    if (c.measuringFirst) {
        // The Start's measurement: cards 0 and 2 from the press, card 1 from
        // its return.
        for (std::uint8_t card = 0; card < 3; ++card) {
            SCOPED_TRACE(::testing::Message() << "card " << int(card));
            const auto got = expectRowsAtTheirSamplingInstants(card, 128u * 3, filesBefore[card]);
            const double from = card == 1 ? back : pressed;
            EXPECT_TRUE(got.empty() || got.front() >= from - kOneCount)
                << "the first row was sampled " << (from - got.front()) << " s before it could be";
        }
    } else {
        // The measurement went on: card 2 throughout, card 1 again after its
        // return, card 0 before and after the 0.2 s its unit stood stopped,
        // each row stamped with its own instant.
        expectRowsAtTheirSamplingInstants(2, 140 + 128u * 6);
        const auto resumed = expectRowsAtTheirSamplingInstants(0, 140 + 128u * 5);
        EXPECT_NE(std::adjacent_find(resumed.begin(), resumed.end(), [](double a, double b) { return b - a > 0.15; }),
                  resumed.end())
            << "card 0's unit did not stand stopped between its drain and its new run";
        const auto returned = expectRowsAtTheirSamplingInstants(1, 128u * 3);
        EXPECT_GE(std::count_if(returned.begin(), returned.end(), [&](double t) { return t > back; }), 128 * 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, PressMeetingALostUnit,
                         ::testing::Values(PressPair{"StartThenAStopThatFails", false, false},
                                           PressPair{"StopThenAStartThatFails", true, false},
                                           PressPair{"AStartAfterIdleTicksThatFails", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Stop cut short at card 1: its link breaks right after a given write of
// the stop's configuration (the fifth sets the unit's mode: the unit stops
// there). The measurement goes on without the card; when the retry reopens
// it, the rows the unit sampled up to the press reach the files, each bank
// timed from its own GPS time, and then the card records again.
struct StopCut {
    const char* name;
    int writesTaken;  // the write after which the link breaks (it is taken)
};

void PrintTo(const StopCut& c, std::ostream* os) { *os << c.name; }

class StopCutShort : public RingRejoin, public ::testing::WithParamInterface<StopCut> {};

TEST_P(StopCutShort, TheRowsTheUnitHeldReachTheFilesWhenItReturns) {
    startRun();
    bankCycles(1);
    missTurns(168);  // a bank ready and 40 rows of the next, none read yet
    const double pressed = unitSeconds(1);
    simulator::Fault cut;
    cut.kind = simulator::Fault::Kind::resetLink;
    cut.command = -2;  // writes too
    cut.skip = GetParam().writesTaken - 1;
    cut.count = 1;
    unit(1).setFault(cut);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().cardFailed[1], 1);
    ASSERT_EQ(state().AppState, kMeasuring);
    EXPECT_EQ(label(kStartStop), "Stop measurement ||");

    ASSERT_NO_FATAL_FAILURE(serveUntilReopened(1));
    const double back = unitSeconds(1);
    ASSERT_EQ(settledRegister(unit(1), simulator::reg::kMode, 0x100u, 0x100u), 0x100u) << "its unit does not run";
    bankCycles(3);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);

    const auto got = expectRowsAtTheirSamplingInstants(1, 296);
    // The unit's time stands still from the press to the return: its new
    // run's first row is sampled at that instant.
    const auto before = std::count_if(got.begin(), got.end(), [&](double t) { return t < pressed; });
    EXPECT_EQ(before, 296) << "rows the unit sampled before the press are missing";
    EXPECT_GE(std::count_if(got.begin(), got.end(), [&](double t) { return t >= back; }), 128 * 2)
        << "the card does not record after its return";
    expectRowsAtTheirSamplingInstants(0, 296);
}

INSTANTIATE_TEST_SUITE_P(Writes, StopCutShort,
                         ::testing::Values(StopCut{"AtTheFirstWrite", 1}, StopCut{"WhenTheUnitHasStopped", 5},
                                           StopCut{"AtTheLastWrite", 26}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Stop cut short at one of two cards leaves part banks behind: when it
// fails at card 1, card 0 has been stopped and drained (its bank being
// filled, `partRows` rows) and begins its run again at once; the failing
// card's unit samples on unreached and is drained when a retry reopens it,
// `partRows` rows into a bank, before its run begins again. Each card then
// records past two more file changes. Every row keeps the instant it was
// sampled, and every finished file is uploaded once, by its own name.
struct PartBank {
    const char* name;
    std::uint8_t failing;    // the card whose unit the Stop cannot reach
    std::uint64_t partRows;  // rows of the bank being filled at the press and at the return
};

void PrintTo(const PartBank& c, std::ostream* os) { *os << c.name; }

class FileChangesAfterAPartBank : public RingBreaks, public ::testing::WithParamInterface<PartBank> {
protected:
    void SetUp() override {
        RingBreaks::SetUp();
        server = std::make_unique<FtpTestServer>(serverDir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
        ASSERT_TRUE(server->started());
        useFtp(*server);
        addUnits(2);
        startIdle();
    }
    void TearDown() override {
        RingBreaks::TearDown();
        server.reset();
    }

    // The server's copy of each file a CSV upload sent, by name.
    std::map<std::string, fs::path> uploaded() const {
        std::map<std::string, fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(server->root() / "data"))
            if (e.is_regular_file()) files[e.path().filename().string()] = e.path();
        return files;
    }

    std::unique_ptr<FtpTestServer> server;
};

TEST_P(FileChangesAfterAPartBank, KeepTheirRowsTimesAndUploadEveryFinishedFileOnce) {
    const PartBank c = GetParam();
    const std::uint8_t other = c.failing == 0 ? 1 : 0;
    startRun();
    bankCycles(3);
    missTurns(c.partRows);
    unit(c.failing).setRefuseConnections(true);
    unit(c.failing).dropConnections(true);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kMeasuring);
    ASSERT_EQ(state().cardFailed[c.failing], 1);
    ASSERT_EQ(state().cardFailed[other], 0);
    // The units take up a run on their own threads: their time moves on
    // only once they have.
    ASSERT_EQ(settledRegister(unit(other), simulator::reg::kMode, 0x100u, 0x100u), 0x100u);

    bankCycles(2);
    unit(c.failing).setRefuseConnections(false);
    ASSERT_NO_FATAL_FAILURE(serveUntilReopened(c.failing));
    ASSERT_EQ(settledRegister(unit(c.failing), simulator::reg::kMode, 0x100u, 0x100u), 0x100u);
    // The new runs began an eighth of a row after the rows due then, so the
    // banks of each card would be ready only just after its turns, and a
    // bank lost to the next one now and then: half a bank on they are ready
    // well before.
    missTurns(64);
    cycles(1);
    // Two file changes of either card after its part bank.
    bankCycles(2 * 32 + 2);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);
    finishWork();

    const auto onServer = uploaded();
    for (std::uint8_t card = 0; card < 2; ++card) {
        SCOPED_TRACE(::testing::Message() << "card " << int(card));
        const auto sampled = expectRowsAtTheirSamplingInstants(card, 128u * 2 * 32);
        // No row is missing but the failing unit's, which sampled on
        // unreached until its return and kept only its last banks.
        const auto gaps = std::count_if(sampled.begin(), sampled.end(), [&, previous = -1.0](double t) mutable {
            const bool gap = previous >= 0 && t - previous > 1.5 / rowsPerSecond();
            previous = t;
            return gap;
        });
        EXPECT_EQ(gaps, card == c.failing ? 1 : 0);
        const auto files = logFiles(card);
        EXPECT_GE(files.size(), 3u);
        for (const fs::path& f : files) {
            const std::string name = f.filename().string();
            EXPECT_EQ(server->count("STOR " + name), 1) << name << ": uploads of it";
            const auto copy = onServer.find(name);
            ASSERT_NE(copy, onServer.end()) << name << " never reached the server";
            EXPECT_EQ(readWholeFile(copy->second), readWholeFile(f)) << name << " differs on the server";
        }
    }
    const std::size_t written = logFiles(0).size() + logFiles(1).size();
    EXPECT_EQ(onServer.size(), written) << "files on the server that were never written";
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FileChangesAfterAPartBank,
    ::testing::Values(PartBank{"ResumedAfterOneRow", 1, 1}, PartBank{"ResumedAfterHalfABank", 1, 64},
                      PartBank{"ResumedAfterAllButOneRow", 1, 127}, PartBank{"ReturnedAfterOneRow", 0, 1},
                      PartBank{"ReturnedAfterHalfABank", 0, 64}, PartBank{"ReturnedAfterAllButOneRow", 0, 127}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelt::logger::testing
