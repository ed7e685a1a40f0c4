// The sampling tick of the whole program against simulated units: rows per
// card, values, a unit lost and found again, the labels of the displayed
// card, the alarm sound and the alarm hand-over.
#include "cycle_fixture.h"

#include "QueltLogm.h"
#include "cycle/status_line.h"

namespace quelt::logger::testing {
namespace {

class SnapshotCycle : public CycleTest, public ::testing::WithParamInterface<int> {};

TEST_P(SnapshotCycle, EachCardGetsOneRowPerTurnWithTheUnitsValues) {
    const int cards = GetParam();
    for (int c = 0; c < cards; ++c) steadyUnit(static_cast<std::uint8_t>(c), 1000 * (c + 1));
    startIdle();
    tick(3);  // idle ticks record nothing
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kMeasuring);
    const int ticks = 5 * cards + 2;
    tick(ticks);
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);
    EXPECT_EQ(label(kStartStop), "Start measurement >>");

    // The first card served after the start is the one after the idle
    // ticks' last.
    std::vector<int> served(4, 0);
    std::uint8_t card = static_cast<std::uint8_t>(3 % cards);
    for (int i = 0; i < ticks; ++i) {
        served[card] += 1;
        card = static_cast<std::uint8_t>((card + 1) % cards);
    }
    for (int c = 0; c < cards; ++c) {
        SCOPED_TRACE(c);
        const auto files = logFiles(static_cast<std::uint8_t>(c));
        ASSERT_EQ(files.size(), 1u);
        const auto got = rows(static_cast<std::uint8_t>(c));
        ASSERT_EQ(static_cast<int>(got.size()), served[c]);
        Row want;
        // The filter is on (lpfBits bit 0): a steady word comes out one low.
        for (int k = 0; k < 8; ++k) want.push_back(cell(1000.0 * (c + 1) + k - 1));
        for (int n = 0; n < 4; ++n) want.push_back(cell(1000.0 * (c + 1) + 100 + n));
        for (const Row& r : got) ASSERT_EQ(r, want);
    }
    EXPECT_TRUE(backend.boxTexts().empty()) << ::testing::PrintToString(backend.boxTexts());
}

INSTANTIATE_TEST_SUITE_P(Cards, SnapshotCycle, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Cards"; });

TEST_F(CycleTest, FilterOffPassesTheWordAndBanksOfOtherCardsStaySeparate) {
    reic.lpfBits = 2;  // hardware filter only
    steadyUnit(0, 500);
    steadyUnit(1, 700);
    startIdle();
    ASSERT_TRUE(press());
    cycles(3);
    ASSERT_TRUE(press());
    for (std::uint8_t c = 0; c < 2; ++c)
        for (const Row& r : rows(c)) ASSERT_EQ(r[0], cell(c == 0 ? 500 : 700));
}

TEST_F(CycleTest, AUnitLostWhileMeasuringGivesNoDataRowsUntilTheRetryBringsItBack) {
    steadyUnit(0, 100);
    auto& lost = steadyUnit(1, 200);
    options.retryCycle = 3;
    startIdle();
    ASSERT_TRUE(press());
    cycles(4);  // four good rows each

    lost.setRefuseConnections(true);
    lost.dropConnections(false);
    cycles(1);  // the failed read drops card 1: no row for it
    EXPECT_EQ(state().cardFailed[1], 1);
    EXPECT_EQ(label(kCardStatus0 + 1).substr(0, 4), "ID1:");
    cycles(3);  // three no-data rows; the third turn's retry is refused
    EXPECT_EQ(state().cardFailed[1], 1);
    lost.setRefuseConnections(false);
    cycles(3);  // three more no-data rows; the retry on the third succeeds
    EXPECT_EQ(state().cardFailed[1], 0);
    cycles(2);  // rows again
    ASSERT_TRUE(press());

    const auto good0 = rows(0);
    ASSERT_EQ(good0.size(), 4u + 1 + 3 + 3 + 2);
    for (const Row& r : good0) ASSERT_EQ(r[8], cell(200));  // counter 0 of card 0

    const auto got = rows(1);
    std::vector<std::string> kinds;
    for (const Row& r : got) {
        ASSERT_EQ(r.size(), 12u);
        if (r[0] == "--") {
            for (const std::string& c : r) ASSERT_EQ(c, "--") << ::testing::PrintToString(r);
            kinds.push_back("--");
        } else {
            ASSERT_EQ(r[8], cell(300));
            kinds.push_back("v");
        }
    }
    const std::vector<std::string> want = {"v", "v", "v", "v", "--", "--", "--", "--", "--", "--", "v", "v"};
    EXPECT_EQ(kinds, want) << ::testing::PrintToString(kinds);
}

TEST_F(CycleTest, DisplayedCardLabelsDigitalInputsAndColours) {
    auto& u = steadyUnit(0, 1000);
    steadyUnit(1, 2000);
    // Channel 2 of card 0 above its warning level, counter 9 careful
    // (between its two levels), channel 6 not in use.
    records[0].alarmMode[2] = 1;
    records[0].alarmUpper[2] = 500;
    records[0].alarmMode[9] = 5;
    records[0].alarmUpper[9] = 5000;
    records[0].alarmLower[9] = 1000;
    records[0].sensorType[6] = 0;
    u.setDigitalInputs(0x2A5);
    reic.lpfBits = 2;
    startIdle();
    setTextOf(kValueLabel0 + 6, "untouched");
    tick(1);  // card 0, displayed
    EXPECT_EQ(label(kValueLabel0 + 0), " 1000.00");
    EXPECT_EQ(label(kValueLabel0 + 2), " 1002.00\xEF\xBC\x9Awarning");
    EXPECT_EQ(label(kValueLabel0 + 9),
              " 1101.00\xEF\xBC\x9A"
              "careful");
    EXPECT_EQ(label(kValueLabel0 + 6), "untouched");
    EXPECT_EQ(label(kDigitalInputs), " DI=H2a5");
    const auto warning = dlg().textColour(kValueLabel0 + 2);
    const auto calm = dlg().textColour(kValueLabel0 + 0);
    ASSERT_TRUE(warning && calm);
    EXPECT_NE(*warning, *calm);

    tick(1);  // card 1: the displayed card's labels and colours stay
    EXPECT_EQ(label(kValueLabel0 + 0), " 1000.00");
    EXPECT_EQ(dlg().textColour(kValueLabel0 + 2), warning);
    EXPECT_EQ(state().cardAlarmStates[0][2], 1);
    EXPECT_EQ(state().cardAlarmStates[1][2], 0);
}

TEST_F(CycleTest, FailedDisplayedCardShowsDashesForAnalogueAndZeroForCounters) {
    auto& u = steadyUnit(0, 1000);
    startIdle();
    u.setRefuseConnections(true);
    u.dropConnections(false);
    tick(1);  // the read fails: dropped, nothing shown
    EXPECT_EQ(state().cardFailed[0], 1);
    EXPECT_NE(label(kValueLabel0), " --");
    tick(1);  // the failed card's turn
    EXPECT_EQ(label(kValueLabel0), " --");
    EXPECT_EQ(label(kValueLabel0 + 7), " --");
    EXPECT_EQ(label(kValueLabel0 + 8), " 0.00");
    EXPECT_EQ(label(kDigitalInputs), " DI=H0");
}

TEST_F(CycleTest, AlarmSoundOnTicksOfTheDisplayedCardOnlyAndMailForCardZero) {
    for (std::uint8_t c = 0; c < 2; ++c) {
        steadyUnit(c, 1000);
        records[c].alarmMode[0] = 1;
        records[c].alarmUpper[0] = 10;
    }
    options.alarmMail = 1;
    startIdle();
    const fs::path handOver = dir / "SmtpPn.bin";
    auto waitFinished = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (dlg().alarmSound().finished() < n && std::chrono::steady_clock::now() < deadline) {
            backend.pump();
            std::this_thread::sleep_for(1ms);
        }
        return dlg().alarmSound().finished();
    };
    for (int i = 0; i < 3; ++i) {
        tick(1);  // card 0: sound and mail
        ASSERT_EQ(waitFinished(i + 1), i + 1);
        EXPECT_TRUE(fs::exists(handOver));
        fs::remove(handOver);
        tick(1);  // card 1: in alarm, but not displayed and not card 0
        EXPECT_FALSE(fs::exists(handOver));
    }
    EXPECT_EQ(sound.played().size(), 3u);
    for (const auto& p : sound.played()) EXPECT_EQ(p, dir / "A1.WAV");

    ASSERT_TRUE(backend.click(dlg(), kAlarmSoundButton));  // sound off
    tick(2);
    backend.pump();
    EXPECT_EQ(sound.played().size(), 3u);
}

TEST_F(CycleTest, StatusLineAndGateStates) {
    auto& u = steadyUnit(0, 1000);
    startIdle();
    // The device library counts for its whole process; ctest gives each test
    // a process of its own, so here they start at 0.
    ErrorCounts counts{};
    vQueltErrorReport(&counts[0], &counts[1], &counts[2], &counts[3], &counts[4]);
    if (counts != ErrorCounts{}) GTEST_SKIP() << "earlier tests of this process left error counts";
    tick(1);
    EXPECT_EQ(label(kErrorCounters), " Cache:[0] Error:[0] ShortFile:[0][0]");
    EXPECT_EQ(label(kLinkLine).substr(0, 7), "Current");
    // A tick suspended in a box, a settings operation and an exit: the tick
    // passes without serving a card.
    for (int gated : {kBusyIdle, kBusyMeasuring, kSettingsOperation, kStartingOrExiting}) {
        SCOPED_TRACE(gated);
        state().AppState = gated;
        setTextOf(kErrorCounters, "");
        tick(1);
        EXPECT_EQ(label(kErrorCounters), "");
        EXPECT_EQ(state().AppState, gated);
    }
    state().AppState = kIdle;

    // Each link the unit closes counts a disconnect, a communication error
    // and a retry; the line shows their sum less 3, never below 0.
    for (const char* shown : {" Cache:[0] Error:[0] ShortFile:[0][0]", " Cache:[0] Error:[3] ShortFile:[0][0]"}) {
        SCOPED_TRACE(shown);
        u.dropConnections(false);
        tick(1);  // the read finds the link closed: dropped
        ASSERT_EQ(state().cardFailed[0], 1);
        tick(3);  // the third failed turn reopens it
        ASSERT_EQ(state().cardFailed[0], 0);
        EXPECT_EQ(label(kErrorCounters), shown);
    }
    ASSERT_TRUE(press());
    tick(3);  // the line shows the count before the tick's own row
    EXPECT_EQ(label(kErrorCounters), " Cache:[24] Error:[3] ShortFile:[0][0]");
}

struct ErrorFigureCase {
    const char* name;
    ErrorCounts counts;  // messages, disconnects, communication errors, retries, reserved
    long long shown;
};

void PrintTo(const ErrorFigureCase& c, std::ostream* os) { *os << c.name; }

class ErrorFigure : public ::testing::TestWithParam<ErrorFigureCase> {};

TEST_P(ErrorFigure, ShowsTheSumLessThreeAndZeroForThreeOrLess) {
    const ErrorFigureCase c = GetParam();
    EXPECT_EQ(errorFigure(c.counts), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Sums, ErrorFigure,
    ::testing::Values(ErrorFigureCase{"None", {0, 0, 0, 0, 0}, 0}, ErrorFigureCase{"One", {0, 0, 1, 0, 0}, 0},
                      ErrorFigureCase{"Two", {1, 0, 0, 1, 0}, 0},
                      // One lost link counts a disconnect, an error and a retry.
                      ErrorFigureCase{"OneLostLink", {0, 1, 1, 1, 0}, 0}, ErrorFigureCase{"Four", {1, 1, 1, 1, 0}, 1},
                      ErrorFigureCase{"FourInOneCount", {0, 0, 0, 4, 0}, 1},
                      ErrorFigureCase{"TwoLostLinks", {0, 2, 2, 2, 0}, 3},
                      ErrorFigureCase{"Many", {12, 30, 41, 250, 0}, 330},
                      ErrorFigureCase{"BeyondTheIntLimit", {2147483647, 2147483647, 0, 0, 0}, 4294967291LL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelt::logger::testing

namespace quelt::logger::testing {
namespace {

struct BulletinCase {
    const char* name;
    int reicOn;
    const char* reicLine;  // second line of the GPS and bulletin text
    int lastCounter;       // after the tick
};

class BulletinHandOff : public CycleTest, public ::testing::WithParamInterface<BulletinCase> {};

TEST_P(BulletinHandOff, TheTickTakesTheBulletinOnlyWhileItIsInUse) {
    const BulletinCase c = GetParam();
    options.infrasoundMode = 1;
    reic = {c.reicOn, 7, 2};
    steadyUnit(0, 1000);
    std::ofstream(dir / "ReicBulletin.txt")
        << "counter=12\nattribute=1\nreceived=2026-12-17 06:51:21\noccurred=2026-12-17 06:51:02\ndispatch=1\n"
           "epicentre=301\nsea_land=1\nlatitude=35.5\nlongitude=139.25\ndepth=10\nmagnitude=6.8\nend\n";
    startIdle();
    tick(1);
    const std::string text = label(kGpsReicLine);
    ASSERT_NE(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 13), "GPS:UTC-date[");
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.reicLine);
    EXPECT_EQ(state().lastCounter, c.lastCounter);
}

// A new bulletin reaches the rows of the first bank read after it came in,
// also when the turn that saw it first had no bank ready: in ring-buffer
// mode most turns have none.
TEST_F(RingBufferTest, ANewBulletinReachesTheNextBankReadAfterATurnWithoutOne) {
    ringBuffer(4608);  // 100 rows a second
    options.infrasoundMode = 1;
    reic = {1, 7, 3};
    steadyUnit(0, 1000);
    auto writeBulletin = [&](int counter) {
        const fs::path scratch = dir / "ReicBulletin.tmp";
        std::ofstream(scratch) << "counter=" << counter
                               << "\nattribute=1\nreceived=2026-12-17 06:51:21\noccurred=2026-12-17 06:51:02\n"
                                  "dispatch=1\nepicentre=301\nsea_land=1\nlatitude=35.5\nlongitude=139.25\n"
                                  "depth=10\nmagnitude=6.8\nend\n";
        fs::rename(scratch, dir / "ReicBulletin.txt");
    };
    writeBulletin(12);
    startIdle();
    startRun();
    runTo(128);
    cycles(1);  // the first bank
    writeBulletin(13);
    cycles(1);  // no bank ready: the turn records nothing
    runTo(256);
    cycles(1);  // the second bank
    runTo(384);
    cycles(1);  // the third bank, with no new bulletin

    const auto got = rows(0);
    ASSERT_EQ(got.size(), 384u);
    // The values' last comma and the block's first leave an empty cell.
    auto counterOf = [](const Row& r) { return r.size() > 14 && r[13] == "REIC" ? r[14] : std::string("-"); };
    // A file's first row carries no bulletin; the rest of its first bank the
    // one there was at the start.
    EXPECT_EQ(counterOf(got[0]), "-");
    for (std::size_t i = 1; i < 128; ++i)
        ASSERT_EQ(counterOf(got[i]), "12") << "row " << i << ": " << ::testing::PrintToString(got[i]);
    for (std::size_t i = 128; i < 256; ++i)
        ASSERT_EQ(counterOf(got[i]), "13") << "row " << i << ": " << ::testing::PrintToString(got[i]);
    for (std::size_t i = 256; i < 384; ++i)
        ASSERT_EQ(counterOf(got[i]), "-") << "row " << i << ": " << ::testing::PrintToString(got[i]);
    EXPECT_EQ(state().lastCounter, 13);
}

INSTANTIATE_TEST_SUITE_P(
    Reic, BulletinHandOff,
    ::testing::Values(BulletinCase{"InUse", 1, "REIC:info-counter[12]date[2026/12/17] time[6:51:21]", 12},
                      BulletinCase{"NotInUse", 0, "REIC:info-counter[7]date[0/0/0] time[0:0:0]", 7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelt::logger::testing
