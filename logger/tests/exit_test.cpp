// Every way out of the program: the Exit button while idle and after
// Setting1, Escape, the close box, and what each leaves behind.
#include "program_fixture.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "quelt/platform/clock.h"
#include "quelt/platform/files.h"
#include "files/reic_config.h"

namespace quelt::logger::testing {
namespace {

TEST_F(ProgramTest, ExitWhileIdleAsksNothingClosesTheCardsAndLeavesTheMarker) {
    addUnit(0);
    addUnit(1);
    reic = {0, 17, 1};
    ASSERT_TRUE(start());
    finishStartupDisplay();
    { std::ofstream(dir / "SmtpPn.bin") << "states"; }
    backend.clearBoxes();
    const auto before = platform::now();
    ASSERT_TRUE(backend.click(dlg(), kIdExit));
    EXPECT_TRUE(backend.boxTexts().empty()) << ::testing::PrintToString(backend.boxTexts());
    EXPECT_TRUE(dlg().hasEnded());
    EXPECT_EQ(state().AppState, kStartingOrExiting);
    EXPECT_GE(platform::now() - before, 1500ms);  // the outside programs get their 1.5 s
    EXPECT_TRUE(std::filesystem::exists(dir / "exitcom.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "SmtpPn.bin"));
    ASSERT_TRUE(unit(0).waitForConnections(1, 1s));
    // Both units see their connection closed.
    for (std::uint8_t card = 0; card < 2; ++card) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (unit(card).openConnections() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(unit(card).openConnections(), 0) << int(card);
    }
}

TEST_F(ProgramTest, ExitRewritesReicConfigWithTheCounterOfTheLastBulletin) {
    addUnit(0);
    options.infrasoundMode = 1;
    reic = {1, 17, 2};
    std::ofstream(dir / "ReicBulletin.txt")
        << "counter=258\nattribute=1\nreceived=2026-12-17 06:51:21\noccurred=2026-12-17 06:51:02\ndispatch=1\n"
           "epicentre=301\nsea_land=1\nlatitude=35.5\nlongitude=139.25\ndepth=10\nmagnitude=6.8\nend\n";
    ASSERT_TRUE(start());
    finishStartupDisplay();
    tick(1);  // the tick takes the bulletin: its counter is now the last seen
    ASSERT_EQ(state().lastCounter, 258);
    ASSERT_TRUE(backend.click(dlg(), kIdExit));
    ASSERT_TRUE(dlg().hasEnded());
    // Six little-endian words: switch, counter, their copies, filter bits twice.
    const std::vector<int> want = {1, 0, 0, 0, 2, 1, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
    std::vector<int> got;
    for (std::byte b : platform::readFile(dir / "ReicConfig.bin").bytes) got.push_back(std::to_integer<int>(b));
    EXPECT_EQ(got, want);
}

TEST_F(ProgramTest, ExitAfterSetting1AsksToSaveAndYesStoresTheRecords) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    ASSERT_TRUE(backend.click(dlg(), kSetting1Button));
    vStopMtimerIRQ();
    // A changed record of card 0 reaches ConfMlt.scp only through the Yes.
    UnitRecord changed{};
    vDbRead(&changed, 0);
    changed.alarmUpper[2] = 42.5;
    vDbWrite(changed, 0);
    backend.clearBoxes();
    backend.queueAnswer(platform::BoxAnswer::Yes);
    ASSERT_TRUE(backend.click(dlg(), kIdExit));
    ASSERT_EQ(backend.boxTexts().size(), 1u);
    EXPECT_EQ(backend.boxTexts()[0], "Do you want to save your settings?");
    EXPECT_EQ(backend.boxes()[0].buttons, platform::BoxButtons::YesNo);
    EXPECT_TRUE(dlg().hasEnded());
    dialog.reset();
    for (std::uint8_t card = 0; card < 4; ++card) {
        UnitRecord blank{};
        vDbWrite(blank, card);
    }
    ASSERT_EQ(bQueltSystemLoad((dir / "ConfMlt.scp").c_str(), UnitAddressTable{}), 1);
    UnitRecord stored{};
    vDbRead(&stored, 0);
    EXPECT_EQ(stored.alarmUpper[2], 42.5);
}

TEST_F(ProgramTest, ExitAfterSetting1AnsweredNoLeavesTheFileAsItWas) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    const auto before = platform::readFile(dir / "ConfMlt.scp").bytes;
    ASSERT_TRUE(backend.click(dlg(), kSetting1Button));
    UnitRecord changed{};
    vDbRead(&changed, 0);
    changed.alarmUpper[2] = 42.5;
    vDbWrite(changed, 0);
    backend.queueAnswer(platform::BoxAnswer::No);
    ASSERT_TRUE(backend.click(dlg(), kIdExit));
    EXPECT_TRUE(dlg().hasEnded());
    EXPECT_EQ(platform::readFile(dir / "ConfMlt.scp").bytes, before);
}

TEST_F(ProgramTest, ExitWhileMeasuringIsAbandonedByEitherNo) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    for (int noAt = 0; noAt < 2; ++noAt) {
        state().AppState = kMeasuring;
        backend.clearBoxes();
        if (noAt == 1) backend.queueAnswer(platform::BoxAnswer::Yes);
        backend.queueAnswer(platform::BoxAnswer::No);
        ASSERT_TRUE(backend.click(dlg(), kIdExit));
        EXPECT_EQ(backend.boxTexts().size(), static_cast<std::size_t>(noAt + 1));
        EXPECT_EQ(backend.boxTexts()[0], "Do you want to exit?");
        EXPECT_FALSE(dlg().hasEnded());
        EXPECT_EQ(state().AppState, kMeasuring);
    }
    state().AppState = kIdle;
}

TEST_F(ProgramTest, EscapeDoesNothing) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    backend.pressEscape(dlg());
    EXPECT_FALSE(dlg().hasEnded());
    EXPECT_TRUE(backend.boxTexts().empty());
}

TEST_F(ProgramTest, CloseBoxEndsAtOnceWithoutTheExitSteps) {
    addUnit(0);
    reic = {0, 5, 3};
    ASSERT_TRUE(start());
    finishStartupDisplay();
    { std::ofstream(dir / "SmtpPn.bin") << "states"; }
    const auto reicBefore = platform::readFile(dir / "ReicConfig.bin").bytes;
    state().lastCounter = 99;
    const auto before = platform::now();
    backend.pressCloseBox(dlg());
    EXPECT_TRUE(dlg().hasEnded());
    EXPECT_LT(platform::now() - before, 100ms);
    EXPECT_TRUE(backend.boxTexts().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "exitcom.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir / "SmtpPn.bin"));
    EXPECT_EQ(platform::readFile(dir / "ReicConfig.bin").bytes, reicBefore);
}

TEST_F(ProgramTest, CloseRequestFromASignalActsAsTheCloseBox) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    dlg().post(kMsgCloseRequest);
    backend.pump();
    EXPECT_TRUE(dlg().hasEnded());
    EXPECT_FALSE(std::filesystem::exists(dir / "exitcom.bin"));
}

// A sampling tick and a close request taken in one wake-up, the tick
// opening a box (the CSV file cannot be opened: the log folder is a file):
// the close request puts the box away while it is open and ends the
// program, instead of waiting for someone to answer the box.
TEST_F(ProgramTest, CloseRequestQueuedBehindATickThatOpensABoxEndsTheBox) {
    addUnit(0);
    ASSERT_TRUE(start());
    finishStartupDisplay();
    ASSERT_TRUE(backend.click(dlg(), kStartStop));
    ASSERT_EQ(state().AppState, kMeasuring) << ::testing::PrintToString(backend.boxTexts());
    std::filesystem::remove_all(dir / "LogFile");
    { std::ofstream(dir / "LogFile") << "not a folder"; }
    backend.clearBoxes();
    bool endedWhileOpen = false;
    backend.onBox([&](const platform::MessageBox&) {
        backend.pump();  // the box's own loop
        endedWhileOpen = dlg().hasEnded();
    });
    dlg().post(kMsgAcquisitionTick);
    dlg().post(kMsgCloseRequest);
    backend.pump();
    EXPECT_EQ(backend.boxTexts(), std::vector<std::string>{"CSV file open error"});
    EXPECT_TRUE(endedWhileOpen) << "the close request waited behind the box";
    EXPECT_TRUE(dlg().hasEnded());
    EXPECT_FALSE(std::filesystem::exists(dir / "exitcom.bin"));
}

// Counts the posts of a sampling timer the test starts itself.
void countPost(void* posts) { static_cast<std::atomic<int>*>(posts)->fetch_add(1); }

TEST_F(ProgramTest, DestroyingTheWindowStopsTheSamplingTimer) {
    addUnit(0);
    options.samplingTimeMs = 20;
    ASSERT_TRUE(start());
    // The program's timer runs: its first tick ends the start-up display.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (state().AppState == kStartupDisplay && std::chrono::steady_clock::now() < deadline) {
        backend.pump();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(state().AppState, kIdle) << "no sampling tick arrived";

    backend.pressCloseBox(dlg());
    dialog->runModal();  // closes the window: the destroy handler runs
    ASSERT_FALSE(dlg().isOpen());
    // A start while a timer runs changes nothing, so a timer of our own posts
    // only when the destruction stopped the program's.
    std::atomic<int> posts{0};
    vStartTimerIRQ(5, countPost, &posts);
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (posts.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    vStopMtimerIRQ();
    EXPECT_GE(posts.load(), 1) << "the program's timer still runs after its window was destroyed";
}

}  // namespace
}  // namespace quelt::logger::testing
