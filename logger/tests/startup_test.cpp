// Start-up of the whole program against simulated units: the settings
// files, the cards that come up or not, and the fatal paths.
#include "program_fixture.h"

#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "QueltLogm.h"
#include "quelt/platform/files.h"
#include "quelt/platform/process.h"

namespace quelt::logger::testing {
namespace {

// With both switches left off, the launcher must have started nothing. The box texts are streamed
// into the first assertion so that a failed start shows what the program complained about.
TEST_F(ProgramTest, StartsWithOneCardAndWaitsInTheStartupDisplay) {
    addUnit(0);
    ASSERT_TRUE(start()) << ::testing::PrintToString(backend.boxTexts());
    EXPECT_EQ(state().AppState, kStartupDisplay);
    EXPECT_EQ(state().cardFailed[0], 0);
    EXPECT_EQ(state().displayedCard, 0);
    EXPECT_EQ(state().servedCard, 0);
    // Until measuring begins no button may respond, so each one is checked and its id is printed
    // on failure.
    for (int id : {kStartStop, kNextCardButton, kPreviousCardButton, kResetCounterButton, kAlarmSoundButton,
                   kCsvDataButton, kSetting1Button, kProjectButton, kSetting2Button, kIdExit})
        EXPECT_FALSE(dlg().isEnabled(id)) << id;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "LogFile"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "SPcache"));
    EXPECT_EQ(std::string(state().logFolder), (dir / "LogFile").string());
    EXPECT_EQ(std::string(state().handOverPath), (dir / "SmtpPn.bin").string());
    EXPECT_TRUE(backend.boxTexts().empty()) << ::testing::PrintToString(backend.boxTexts());
    EXPECT_TRUE(launcher.started().empty());
}

// The divider is set before start(), because the check below expects that value in each unit's own
// register.
TEST_F(ProgramTest, StartsWithFourCardsEachConfiguredAndAutoZeroed) {
    for (std::uint8_t card = 0; card < 4; ++card) addUnit(card);
    options.clockDividerSetting = 4608;
    ASSERT_TRUE(start()) << ::testing::PrintToString(backend.boxTexts());
    for (std::uint8_t card = 0; card < 4; ++card) {
        EXPECT_EQ(state().cardFailed[card], 0);
        // The program's clock divider reached every unit, and each unit saw
        // its inputs switched to zero for the auto-zero and back.
        EXPECT_EQ(unit(card).registerValue(simulator::reg::kClockDivider), 4608u) << int(card);
        // Register kAutoZero is back at 1 in the end, so its final value can't show that the
        // auto-zero took place. The recorded writes are searched for a 0 instead.
        bool zeroed = false;
        for (const auto& [reg, value] : unit(card).writes())
            if (reg == simulator::reg::kAutoZero && value == 0) zeroed = true;
        EXPECT_TRUE(zeroed) << int(card);
        ASSERT_TRUE(unit(card).waitForEvents(unit(card).events().size(), 1s));
        // The switch back to 1 may reach the simulated unit after start() has returned, so the
        // register is polled every 2 ms for at most 2 s. The check after the loop decides, so
        // running into the deadline fails the test.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (unit(card).registerValue(simulator::reg::kAutoZero) != 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        EXPECT_EQ(unit(card).registerValue(simulator::reg::kAutoZero), 1u);
    }
    EXPECT_EQ(state().displayedCard, 0);
}

// Unit 2 is added and then stopped, so its card is in use but doesn't answer. Card 1 is never
// added. The two cases must stay apart: a silent card is marked failed, while an unused one keeps
// 0 and shows a dash.
TEST_F(ProgramTest, CardSwitchedOffAtStartupIsMarkedFailedAndTheStartCompletes) {
    addUnit(0);
    addUnit(2);
    unit(2).stop();
    ASSERT_TRUE(start());
    EXPECT_EQ(state().cardFailed[0], 0);
    EXPECT_EQ(state().cardFailed[2], 1);
    EXPECT_EQ(state().cardFailed[1], 0);  // not in use: never failed
    // The labels are read only after this call, which brings them up to date with cardFailed.
    dlg().ShowCardStatus();
    EXPECT_EQ(label(kCardStatus0 + 2), "ID2:×");
    EXPECT_EQ(label(kCardStatus0 + 1), "ID1:- ");
}

// Cards 0 and 2 are left out, so the expected 1 can't come from a default of 0 or from counting
// the units.
TEST_F(ProgramTest, FirstCardInUseIsDisplayedAndServed) {
    addUnit(1);
    addUnit(3);
    ASSERT_TRUE(start());
    EXPECT_EQ(state().displayedCard, 1);
    EXPECT_EQ(state().servedCard, 1);
}

// The mail program must come first and the receiver second. Each command is a vector of one
// string, so a program started with extra arguments would fail the comparison.
TEST_F(ProgramTest, OutsideProgramsStartOnlyWhenTheirSwitchesAreOn) {
    addUnit(0);
    options.alarmMail = 1;
    reic.reicOn = 1;
    ASSERT_TRUE(start());
    const auto started = launcher.started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], std::vector<std::string>{(dir / "QueltSmtpModule").string()});
    EXPECT_EQ(started[1], std::vector<std::string>{(dir / "seisrecv").string()});
}

TEST_F(ProgramTest, StaleExitMarkerIsDeletedAtStartup) {
    addUnit(0);
    { std::ofstream(dir / "exitcom.bin") << "old"; }
    // The stream above sits in its own block so that the marker is closed and on disk before the
    // program starts.
    ASSERT_TRUE(start());
    EXPECT_FALSE(std::filesystem::exists(dir / "exitcom.bin"));
}

TEST_F(ProgramTest, ProjectCommentIsReadAtStartup) {
    addUnit(0);
    // The file is 768 zero bytes with the comment placed at offset 512. The zeros after it end the
    // string that the program reads back.
    std::string project(768, '\0');
    const std::string comment = "Messpunkt Süd 測定";
    // size() counts bytes, not characters, so the multi-byte letters replace just as many zeros
    // and the length stays 768.
    project.replace(512, comment.size(), comment);
    { std::ofstream(dir / "Project.bin", std::ios::binary) << project; }
    ASSERT_TRUE(start());
    EXPECT_EQ(std::string(state().projectComment), comment);
}

// The row interval each logger is handed, and the sampling timer's period.
struct IntervalCase {
    int cards;
    std::uint32_t samplingMs;
    // Non-zero selects the ring buffer, where the row interval follows from the divider; 0 selects
    // snapshots, where it follows from the sampling time and the number of cards.
    int ringBuffer;
    int divider;
    // Sampling time shared among the cards in whole milliseconds: 1000 ms over 3 cards gives 333.
    std::uint32_t periodMs;
    // In seconds, unlike the two millisecond fields above.
    double rowInterval;
};

// GoogleTest finds this function by its name and prints the case with it, instead of dumping the
// raw bytes of the struct.
void PrintTo(const IntervalCase& c, std::ostream* os) {
    *os << c.cards << " cards, " << c.samplingMs << " ms, " << (c.ringBuffer ? "ring buffer" : "snapshot");
}

class RowIntervalTest : public ProgramTest, public ::testing::WithParamInterface<IntervalCase> {};

// The options must be set before start(), since the period and the interval are read straight
// after it.
TEST_P(RowIntervalTest, IsHandedToTheCsvLogger) {
    const IntervalCase c = GetParam();
    for (int card = 0; card < c.cards; ++card) addUnit(static_cast<std::uint8_t>(card));
    options.samplingTimeMs = c.samplingMs;
    options.ringBufferMode = c.ringBuffer;
    options.clockDividerSetting = c.divider;
    ASSERT_TRUE(start());
    vStopMtimerIRQ();  // the real timer has no place in this test
    EXPECT_EQ(dlg().samplingPeriodMs(), c.periodMs);
    EXPECT_DOUBLE_EQ(dlg().rowInterval(), c.rowInterval);
}

// In ring buffer mode the interval is the divider over 460800: 4608 gives 0.01 s, and 10 is raised
// to 23 first. In snapshot mode it is the period in seconds: 100 ms over 2 cards is 50 ms, or
// 0.05. In the last case 8 ms over 2 cards leaves a period of 4 ms, yet the interval is held at
// 0.005.
INSTANTIATE_TEST_SUITE_P(Modes, RowIntervalTest,
                         ::testing::Values(IntervalCase{1, 60000, 1, 4608, 60000, 0.01},
                                           IntervalCase{3, 1000, 0, 4608, 333, 0.333},
                                           IntervalCase{2, 100, 0, 31, 50, 0.05},
                                           // The unit takes no divider below 23.
                                           IntervalCase{1, 60000, 1, 10, 60000, 23.0 / 460800},
                                           // The timer posts no faster than every 5 ms.
                                           IntervalCase{2, 8, 0, 4608, 4, 0.005}));

// All settings files are written first and one is removed, so the missing file is the only reason
// for the start to fail.
TEST_F(ProgramTest, MissingConfigurationFileIsWrittenWithDefaultsAndTheProgramEnds) {
    addUnit(0);
    writeSettingsFiles();
    std::filesystem::remove(dir / "ConfMlt.scp");
    EXPECT_FALSE(start(false));
    EXPECT_TRUE(std::filesystem::exists(dir / "ConfMlt.scp"));
    EXPECT_EQ(dlg().fatalMessage(),
              "I can not open the configuration file. Generate a default file and exit the application.");
    const auto texts = backend.boxTexts();
    ASSERT_FALSE(texts.empty());
    // Other boxes may come earlier; only the last one has to be the fatal message.
    EXPECT_EQ(texts.back(), dlg().fatalMessage());

    // The next start runs with the default file.
    dialog.reset();
    // Drops the first start's boxes, so that a failure here prints only those of the second.
    backend.clearBoxes();
    EXPECT_TRUE(start(false)) << ::testing::PrintToString(backend.boxTexts());
}

// Cutting seven bytes off the end leaves a file that exists but is incomplete. The second attempt
// shows that the first neither repaired nor replaced it, as the same error must come again.
TEST_F(ProgramTest, BrokenConfigurationFileEndsTheProgramAndStaysUntouched) {
    addUnit(0);
    writeSettingsFiles();
    const auto good = platform::readFile(dir / "ConfMlt.scp");
    std::vector<std::byte> broken = good.bytes;
    broken.resize(broken.size() - 7);
    ASSERT_TRUE(platform::atomicReplace(dir / "ConfMlt.scp", broken));
    for (int attempt = 0; attempt < 2; ++attempt) {
        dialog.reset();
        EXPECT_FALSE(start(false));
        EXPECT_EQ(dlg().fatalMessage(),
                  "Configuration file error. If you want to generate a default configuration file, delete the "
                  "current configuration file.");
        EXPECT_EQ(platform::readFile(dir / "ConfMlt.scp").bytes, broken);
    }
}

// Mode 0444 still allows reading, so what is tested is a file that is present but can't be
// written. Its bytes are compared with those taken beforehand.
TEST_F(ProgramTest, ReadOnlyConfigurationFileIsNeverReplacedByDefaults) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    addUnit(0);
    writeSettingsFiles();
    const auto before = platform::readFile(dir / "ConfMlt.scp").bytes;
    ::chmod((dir / "ConfMlt.scp").c_str(), 0444);
    EXPECT_FALSE(start(false));
    EXPECT_NE(dlg().fatalMessage().find("ConfMlt.scp"), std::string::npos);
    ::chmod((dir / "ConfMlt.scp").c_str(), 0644);
    EXPECT_EQ(platform::readFile(dir / "ConfMlt.scp").bytes, before);
}

// No unit is added before the files are written. The message must name both the cause and the tool
// that edits the table.
TEST_F(ProgramTest, NoCardInUseIsAClearStartupError) {
    writeSettingsFiles();  // the table has no card in use
    EXPECT_FALSE(start(false));
    EXPECT_NE(dlg().fatalMessage().find("CardIdConfigurator"), std::string::npos);
    EXPECT_NE(dlg().fatalMessage().find("No card is in use"), std::string::npos);
}

TEST_F(ProgramTest, UnreadableCardTableIsNamedInItsMessage) {
    addUnit(0);
    writeSettingsFiles();
    // The file has to go first, because a directory can't be created over an existing file.
    std::filesystem::remove(dir / "ConfId.cid");
    std::filesystem::create_directory(dir / "ConfId.cid");  // not a file: unreadable even for root
    EXPECT_FALSE(start(false));
    EXPECT_NE(dlg().fatalMessage().find("ConfId.cid"), std::string::npos);
    EXPECT_NE(dlg().fatalMessage().find("CardIdConfigurator"), std::string::npos);
    // A failed read must not be reported as a lack of memory.
    EXPECT_EQ(dlg().fatalMessage().find("Memory allocation failure"), std::string::npos);
}

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    // The process id keeps test runs going on at the same time from competing for one lock name.
    const std::string name = "QORA_ORBU-test-" + std::to_string(::getpid());
    {
        platform::InstanceLock first(name);
        ASSERT_TRUE(first.acquired());
        platform::InstanceLock second(name);
        EXPECT_FALSE(second.acquired());
        // The refused attempt must not take the lock away from its holder.
        EXPECT_TRUE(first.acquired());
    }
    // Both earlier objects were destroyed at the end of the block, so the name can be taken again.
    platform::InstanceLock again(name);
    EXPECT_TRUE(again.acquired());
    std::filesystem::remove(again.path());
}

}  // namespace
}  // namespace quelt::logger::testing
