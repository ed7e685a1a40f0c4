// The main window: the status panel, the label colours, the displayed card
// and the buttons of its own.
#include <gmock/gmock.h>

#include "program_fixture.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "quelt/platform/files.h"

namespace quelt::logger::testing {
namespace {

constexpr ui::Colour kGreen = ui::rgb(50, 255, 50);
constexpr ui::Colour kGrey = ui::rgb(190, 190, 190);
constexpr ui::Colour kRed = ui::rgb(255, 50, 50);
constexpr ui::Colour kYellow = ui::rgb(255, 250, 0);
constexpr ui::Colour kBlack = ui::rgb(0, 0, 0);

TEST_F(ProgramTest, WindowIsTheMainDialogAtItsSize) {
    addUnit(0);
    ASSERT_TRUE(start());
    EXPECT_EQ(dlg().caption(), "Tessalog3 /GPS/SF/DUAL-FTP/REIC/QUELT3");
    EXPECT_EQ(dlg().controls().size(), 76u);
    EXPECT_EQ(ui::toPixels(dlg().dialogTemplate().width), 1262);  // client area of the 1280 px window
    finishStartupDisplay();
    ASSERT_TRUE(dlg().windowRect().has_value());
    EXPECT_EQ(*dlg().windowRect(), (ui::Rect{0, 0, 1280, 730}));
}

TEST_F(ProgramTest, WindowKeepsWhereItsClientAreaIsAndWhetherItIsShown) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    EXPECT_EQ(state().windowShown, 1);
    for (ui::Point at : {ui::Point{40, 65}, ui::Point{-300, 12}, ui::Point{0, 0}}) {
        backend.move(dlg(), at.x, at.y);
        EXPECT_EQ(state().clientOrigin[0], at.x);
        EXPECT_EQ(state().clientOrigin[1], at.y);
    }
    backend.showWindow(dlg(), false);
    EXPECT_EQ(state().windowShown, 0);
    backend.showWindow(dlg(), true);
    EXPECT_EQ(state().windowShown, 1);
}

TEST_F(ProgramTest, MinimisedWindowEndsTheStartupDisplayWithoutThePauseAndIsWholeWhenRestored) {
    addUnit(0);
    ASSERT_TRUE(start());
    EXPECT_NE(dlg().icon().width(), 0) << "the window carries the program's icon";
    ASSERT_EQ(state().AppState, kStartupDisplay);
    backend.minimise(dlg(), true);
    EXPECT_TRUE(dlg().minimised());
    EXPECT_EQ(state().windowShown, 0);
    const auto before = platform::now();
    backend.paint(dlg());
    EXPECT_EQ(state().AppState, kIdle);
    EXPECT_EQ(platform::now() - before, 0ms);

    // Restored: the next display entry's paint pauses as the shown window's does.
    backend.minimise(dlg(), false);
    EXPECT_FALSE(dlg().minimised());
    EXPECT_EQ(state().windowShown, 1);
    while (state().AppState != kStartupDisplay) backend.advance(100ms);
    const auto shown = platform::now();
    backend.paint(dlg());
    EXPECT_EQ(state().AppState, kIdle);
    EXPECT_GE(platform::now() - shown, 500ms);
}

TEST_F(ProgramTest, StartupDisplayEndsAtTheFifthInterfaceTickWithTheButtonsEnabled) {
    addUnit(0);
    ASSERT_TRUE(start());
    for (int i = 0; i < 4; ++i) {
        while (state().startupTicks < i + 1) backend.advance(100ms);
        EXPECT_EQ(state().AppState, kStartupDisplay) << i;
        EXPECT_FALSE(dlg().isEnabled(kStartStop));
        backend.paint(dlg());  // the paint ends each entry into the display
        EXPECT_EQ(state().AppState, kIdle);
    }
    backend.advance(1500ms);  // the paints' pauses count: at most 1.5 s later
    EXPECT_EQ(state().startupDone, 1);
    for (int id : {kStartStop, kNextCardButton, kPreviousCardButton, kResetCounterButton, kAlarmSoundButton,
                   kCsvDataButton, kSetting1Button, kProjectButton, kSetting2Button, kIdExit})
        EXPECT_TRUE(dlg().isEnabled(id)) << id;
    EXPECT_EQ(label(kCardAddress), " ID0 IP=127:0:0:1");
    EXPECT_EQ(label(kPollingInterval), "Polling interval 60.000 sec");
}

TEST_F(ProgramTest, StatusPanelShowsEachCardsSupplyAndTemperature) {
    addUnit(0);
    addUnit(1);
    ASSERT_TRUE(start());
    state().supplyLevel[0] = 123;
    state().cardTemperature[0] = 25.25;
    state().cardFailed[1] = 1;
    dlg().ShowCardStatus();
    EXPECT_EQ(label(kCardStatus0 + 0), "ID0:12.3V:25.2℃");
    EXPECT_EQ(label(kCardStatus0 + 1), "ID1:×");
    EXPECT_EQ(label(kCardStatus0 + 2), "ID2:- ");
    EXPECT_EQ(label(kCardStatus0 + 3), "ID3:- ");
    for (int id = 0; id < 4; ++id) {
        EXPECT_EQ(dlg().textColour(kCardStatus0 + id), kGreen);
        EXPECT_EQ(dlg().backgroundColour(kCardStatus0 + id), kBlack);
    }
}

TEST_F(ProgramTest, InfrasoundModeShowsChannelSixAsEveryCardsVoltage) {
    addUnit(0);
    addUnit(1);
    options.infrasoundMode = 1;
    ASSERT_TRUE(start());
    state().channelValues[6] = 11.86;
    dlg().ShowCardStatus();
    EXPECT_EQ(label(kCardStatus0 + 0).substr(0, 9), "ID0:11.9V");
    EXPECT_EQ(label(kCardStatus0 + 1).substr(0, 9), "ID1:11.9V");
}

TEST_F(ProgramTest, DiskWarningIsBlankWhenNoCardWorks) {
    addUnit(0);
    ASSERT_TRUE(start());
    dlg().ShowCardStatus();
    // A test folder has more than 100 MB free on any machine that builds this.
    EXPECT_EQ(label(kDiskWarning), std::string(18, ' '));
    state().cardFailed[0] = 1;
    dlg().ShowCardStatus();
    EXPECT_EQ(label(kDiskWarning), std::string(16, ' '));
}

TEST_F(ProgramTest, LabelsStayGreenAndGreyUntilTheFifthTickThenFollowTheDisplayedCardsAlarms) {
    addUnit(0);
    addUnit(1);
    ASSERT_TRUE(start());
    state().cardAlarmStates[0][3] = 1;
    state().cardAlarmStates[0][4] = 2;
    state().cardAlarmStates[1][5] = 1;  // another card's alarm never colours card 0's labels
    dlg().ApplyLabelColours();
    EXPECT_EQ(dlg().textColour(kValueLabel0 + 3), kGreen);
    EXPECT_EQ(dlg().textColour(kNameLabel0 + 3), kGrey);

    finishStartupDisplay();
    EXPECT_EQ(dlg().textColour(kValueLabel0 + 3), kRed);
    EXPECT_EQ(dlg().textColour(kNameLabel0 + 3), kRed);
    EXPECT_EQ(dlg().textColour(kValueLabel0 + 4), kYellow);
    EXPECT_EQ(dlg().textColour(kNameLabel0 + 4), kYellow);
    EXPECT_EQ(dlg().textColour(kValueLabel0 + 5), kGreen);
    EXPECT_EQ(dlg().textColour(kNameLabel0 + 5), kGrey);
    for (int id : {kDigitalInputs, kReadoutLabel0, kCardAddress, kErrorCounters, kDiskWarning, kPollingInterval,
                   kGpsReicLine, kFtpResult, kFtpStatusLine}) {
        EXPECT_EQ(dlg().textColour(id), kGreen) << id;
        EXPECT_EQ(dlg().backgroundColour(id), kBlack) << id;
    }
    EXPECT_FALSE(dlg().textColour(kLinkLine).has_value());  // keeps the system colours

    // Showing card 1 colours its own channel 5.
    ASSERT_TRUE(backend.click(dlg(), kNextCardButton));
    EXPECT_EQ(state().displayedCard, 1);
    EXPECT_EQ(dlg().textColour(kValueLabel0 + 5), kRed);
    EXPECT_EQ(dlg().textColour(kValueLabel0 + 3), kGreen);
}

// "+" wraps from the highest card in use to the lowest, "-" stops at the lowest.
struct CardStepCase {
    std::vector<std::uint8_t> inUse;
    std::uint8_t from;
    int button;
    std::uint8_t to;
};

void PrintTo(const CardStepCase& c, std::ostream* os) {
    *os << "from " << int(c.from) << (c.button == kNextCardButton ? " +" : " -") << " to " << int(c.to);
}

class CardStepTest : public ProgramTest, public ::testing::WithParamInterface<CardStepCase> {};

TEST_P(CardStepTest, StepsToTheExpectedCardAndShowsItsAddress) {
    const CardStepCase c = GetParam();
    for (std::uint8_t card : c.inUse) addUnit(card);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    state().displayedCard = c.from;
    ASSERT_TRUE(backend.click(dlg(), c.button));
    EXPECT_EQ(state().displayedCard, c.to);
    EXPECT_EQ(label(kCardAddress), " ID" + std::to_string(c.to) + " IP=127:0:0:" + std::to_string(c.to + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CardStepTest,
    ::testing::Values(CardStepCase{{0, 2}, 2, kNextCardButton, 0}, CardStepCase{{0, 2}, 2, kPreviousCardButton, 0},
                      CardStepCase{{0, 2}, 0, kPreviousCardButton, 0}, CardStepCase{{0, 2}, 0, kNextCardButton, 2},
                      CardStepCase{{1}, 1, kNextCardButton, 1}, CardStepCase{{1}, 1, kPreviousCardButton, 1}));

TEST_F(ProgramTest, ChannelPanelShowsNamesOfChannelsInUseOnly) {
    addUnit(0);
    std::snprintf(channelNames[0], sizeof channelNames[0], "Kesselwasser");
    std::snprintf(channelNames[1], sizeof channelNames[1], "unused one");
    records[0].sensorType[1] = 0;
    ASSERT_TRUE(start());
    finishStartupDisplay();
    EXPECT_EQ(label(kNameLabel0 + 0), "Kesselwasser");
    EXPECT_EQ(label(kNameLabel0 + 1), "");
    EXPECT_EQ(label(kValueLabel0 + 1), "    ");
}

TEST_F(ProgramTest, ResetCounterAnsweredNoWritesNothing) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    forgetUnitEvents(0);
    backend.queueAnswer(platform::BoxAnswer::No);
    ASSERT_TRUE(backend.click(dlg(), kResetCounterButton));
    EXPECT_EQ(backend.boxTexts().back(), "Reset the pulse counter. Is it OK?");
    std::this_thread::sleep_for(100ms);  // a write would have been decoded by now
    EXPECT_TRUE(unit(0).writes().empty());
}

TEST_F(ProgramTest, ResetCounterPulsesTheFourResetBitsOfEachWorkingCard) {
    addUnit(0);
    addUnit(1);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    state().cardFailed[1] = 1;  // skipped
    for (std::uint8_t card = 0; card < 2; ++card) {
        forgetUnitEvents(card);
        for (int c = 0; c < 4; ++c) unit(card).setCounter(c, simulator::Signal::steady(1000 + c));
    }
    backend.queueAnswer(platform::BoxAnswer::Yes);
    ASSERT_TRUE(backend.click(dlg(), kResetCounterButton));
    std::vector<std::uint32_t> reg7;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    do {  // the unit decodes the frames on its own thread
        reg7.clear();
        for (const auto& [reg, value] : unit(0).writes())
            if (reg == 7) reg7.push_back(value & 0xF);
    } while ((reg7.empty() || reg7.back() != 0 || std::find(reg7.begin(), reg7.end(), 0xFu) == reg7.end()) &&
             std::chrono::steady_clock::now() < deadline && (std::this_thread::sleep_for(2ms), true));
    // The bits go up in the first configuration and down in the second.
    const auto up = std::find(reg7.begin(), reg7.end(), 0xFu);
    ASSERT_NE(up, reg7.end());
    EXPECT_NE(std::find(up, reg7.end(), 0x0u), reg7.end());
    // The failed card is skipped: nothing of the reset reaches it.
    for (const auto& [reg, value] : unit(1).writes()) EXPECT_NE(reg, 7) << value;
    EXPECT_EQ(state().cardFailed[0], 0);
    // The unit took the pulse as a reset; the skipped one still counts as before.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(unit(0).snapshotWords()[4 + c], 0u) << c;
        EXPECT_EQ(unit(1).snapshotWords()[4 + c], 1000u + c) << c;
    }
}

TEST_F(ProgramTest, ResetCounterOnAUnitThatStoppedAnsweringDropsIt) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    unit(0).stop();
    backend.queueAnswer(platform::BoxAnswer::Yes);
    ASSERT_TRUE(backend.click(dlg(), kResetCounterButton));
    EXPECT_EQ(state().cardFailed[0], 1);
}

// Right after a Stop, before any idle tick: the last tick saved a measuring
// state, yet the failed reset leaves the program idle.
TEST_F(ProgramTest, ResetCounterFailingRightAfterAStopLeavesTheProgramIdle) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    ASSERT_TRUE(backend.click(dlg(), kStartStop));
    ASSERT_EQ(state().AppState, kMeasuring);
    tick(2);
    ASSERT_TRUE(backend.click(dlg(), kStartStop));
    ASSERT_EQ(state().AppState, kIdle);
    unit(0).stop();
    backend.queueAnswer(platform::BoxAnswer::Yes);
    ASSERT_TRUE(backend.click(dlg(), kResetCounterButton));
    EXPECT_EQ(state().cardFailed[0], 1);
    EXPECT_EQ(state().AppState, kIdle);
    EXPECT_EQ(label(kStartStop), "Start measurement >>");
}

// A counter reset that meets a failing unit at one of three cards: its link
// is lost while the confirmation box is open (the reset's first write
// fails), or the unit dies as the configuration that takes the bits down
// again reaches its counter register (the reset took effect). Every other
// card is reset, the program stays idle, and no later configuration (the
// retry that brings the card back, the next Start and Stop) carries a reset
// bit to any unit.
struct ResetFailure {
    const char* name;
    std::uint8_t card;
    bool atTheReset;  // else as the bits go down
};

void PrintTo(const ResetFailure& c, std::ostream* os) { *os << c.name; }

class CounterResetMeetingAFailingUnit : public ProgramTest, public ::testing::WithParamInterface<ResetFailure> {
protected:
    // The values of register 7's reset bits the unit has been written.
    static std::vector<std::uint32_t> resetBits(const simulator::UnitSimulator& u) {
        std::vector<std::uint32_t> bits;
        for (const auto& [reg, value] : u.writes())
            if (reg == simulator::reg::kCounterControl) bits.push_back(value & 0xFu);
        return bits;
    }
};

TEST_P(CounterResetMeetingAFailingUnit, ResetsEveryOtherCardAndLeavesNoResetBehind) {
    const ResetFailure c = GetParam();
    options.ringBufferMode = 1;
    options.clockDividerSetting = 4608;
    options.retryCycle = 2;
    for (std::uint8_t card = 0; card < 3; ++card) addUnit(card);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    for (std::uint8_t card = 0; card < 3; ++card) {
        forgetUnitEvents(card);
        for (int k = 0; k < 4; ++k) unit(card).setCounter(k, simulator::Signal::steady(1000 + k));
    }
    auto& failing = unit(c.card);
    if (c.atTheReset) {
        backend.onBox([&failing](const platform::MessageBox&) {
            failing.setRefuseConnections(true);
            failing.dropConnections(true);
        });
    } else {
        simulator::Fault dies;
        dies.kind = simulator::Fault::Kind::switchOff;
        dies.command = simulator::reg::kCounterControl;
        dies.skip = 2;  // the stop copy and the record that set the bits
        dies.count = 1;
        failing.setFault(dies);
    }
    backend.queueAnswer(platform::BoxAnswer::Yes);
    ASSERT_TRUE(backend.click(dlg(), kResetCounterButton));
    backend.onBox(nullptr);
    if (!c.atTheReset) {
        // The unit dies on its own thread, after the program may have sent
        // every write: its card's next turn finds it gone.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (failing.powered() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_FALSE(failing.powered());
        tick(3);
    }

    EXPECT_EQ(state().AppState, kIdle);
    EXPECT_EQ(label(kStartStop), "Start measurement >>");
    EXPECT_TRUE(dlg().isEnabled(kResetCounterButton));
    for (std::uint8_t card = 0; card < 3; ++card) {
        SCOPED_TRACE(::testing::Message() << "card " << int(card));
        UnitRecord stored{};
        vDbRead(&stored, card);
        EXPECT_THAT(stored.counterReset, ::testing::Each(0)) << "the stored record keeps the reset";
        EXPECT_EQ(state().cardFailed[card], card == c.card ? 1 : 0);
        if (card == c.card) continue;
        // Reset: the bits went up and down again, and the counters count
        // from zero.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (resetBits(unit(card)).size() < 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        EXPECT_THAT(resetBits(unit(card)), ::testing::ElementsAre(0xFu, 0xFu, 0u, 0u));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(unit(card).snapshotWords()[4 + k], 0u) << k;
    }

    for (std::uint8_t card = 0; card < 3; ++card) forgetUnitEvents(card);
    if (c.atTheReset)
        failing.setRefuseConnections(false);
    else
        failing.setPowered(true);
    for (int turn = 0; turn < 30 && state().cardFailed[c.card] != 0; ++turn) tick(1);
    ASSERT_EQ(state().cardFailed[c.card], 0) << "the retry did not bring the card back";
    ASSERT_TRUE(backend.click(dlg(), kStartStop));
    ASSERT_EQ(state().AppState, kMeasuring);
    tick(3);
    ASSERT_TRUE(backend.click(dlg(), kStartStop));
    ASSERT_EQ(state().AppState, kIdle);
    std::this_thread::sleep_for(100ms);  // a write would have been decoded by now
    for (std::uint8_t card = 0; card < 3; ++card) {
        SCOPED_TRACE(::testing::Message() << "card " << int(card));
        const auto bits = resetBits(unit(card));
        EXPECT_FALSE(bits.empty()) << "no configuration reached the unit";
        EXPECT_THAT(bits, ::testing::Each(0u)) << "a configuration after the press resets the counters again";
    }
    // The card whose reset broke off counts on from what its unit holds:
    // never reset, or reset once by the press.
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(failing.snapshotWords()[4 + k], c.atTheReset ? 1000 + k : 0u) << k;
}

INSTANTIATE_TEST_SUITE_P(Writes, CounterResetMeetingAFailingUnit,
                         ::testing::Values(ResetFailure{"FirstCardAtTheReset", 0, true},
                                           ResetFailure{"MiddleCardAtTheReset", 1, true},
                                           ResetFailure{"LastCardAtTheReset", 2, true},
                                           ResetFailure{"FirstCardAsTheBitsGoDown", 0, false},
                                           ResetFailure{"MiddleCardAsTheBitsGoDown", 1, false},
                                           ResetFailure{"LastCardAsTheBitsGoDown", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, CsvDataOpensTheLogFolderWithoutAShell) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    ASSERT_TRUE(backend.click(dlg(), kCsvDataButton));
    const auto started = launcher.started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", (dir / "LogFile").string()}));
}

TEST_F(ProgramTest, Setting1RestartsTheTimersAndHandsTheRowIntervalOverAgain) {
    addUnit(0);
    addUnit(1);
    options.samplingTimeMs = 100;
    ASSERT_TRUE(start());
    finishStartupDisplay();
    backend.whenOpened(110, [](ui::Dialog& d) { d.endDialog(ui::kIdCancel); });
    ASSERT_TRUE(backend.click(dlg(), kSetting1Button));
    EXPECT_EQ(state().setting1Used, 1);
    EXPECT_EQ(dlg().samplingPeriodMs(), 50u);
    EXPECT_DOUBLE_EQ(dlg().rowInterval(), 0.05);
    vStopMtimerIRQ();
}

TEST_F(ProgramTest, Setting1OnlyOpensWhileIdle) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    for (int blocked : {kMeasuring, kBusyIdle, kBusyMeasuring, kStartingOrExiting, kStartupDisplay}) {
        state().AppState = blocked;
        dlg().OnSetting1();
        EXPECT_EQ(state().setting1Used, 0) << blocked;
    }
}

}  // namespace
}  // namespace quelt::logger::testing
