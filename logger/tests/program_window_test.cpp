// The real program in a real window on an X server of the test's own,
// against simulated units: the window, its title, and a picture of it after
// some seconds of measuring.
#include "program_fixture.h"

#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "quelt/platform/process.h"
#include "quelt/testing/read_file.h"
#include "quelt/ui/testing/virtual_display.h"

namespace quelt::logger::testing {
namespace {

using quelt::testing::readWholeFile;
using quelt::ui::testing::spawn;
using quelt::ui::testing::VirtualDisplay;
using quelt::ui::testing::waitFor;

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

class ProgramWindowTest : public ProgramTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ProgramTest::SetUp();
        display = std::make_unique<VirtualDisplay>(dir.path());
        ASSERT_TRUE(display->ok()) << "no free display :90-:129 for Xvfb";
    }

    // Runs Tessalog3 on the program folder until the screenshot hook closes
    // it after afterMs; returns its exit code.
    int runProgram(const std::string& picture, int afterMs, std::string& log) {
        const std::filesystem::path artifacts = std::filesystem::path(QUELT_BINARY_DIR) / "artifacts";
        std::filesystem::create_directories(artifacts);
        shot = artifacts / picture;
        std::filesystem::remove(shot);
        const std::filesystem::path logFile = artifacts / (picture + ".log");
        const pid_t pid = spawn({TESSALOG3_PROGRAM, "--folder", dir.path().string()},
                                {"DISPLAY=" + display->name(), "QUELT_UI_SCREENSHOT=" + shot.string(),
                                 "QUELT_UI_SCREENSHOT_AFTER_MS=" + std::to_string(afterMs), "NO_AT_BRIDGE=1",
                                 "XDG_RUNTIME_DIR=" + dir.path().string()},
                                dir.path(), logFile);
        const int code = pid < 0 ? -1 : waitFor(pid, 90s);
        log = readWholeFile(logFile);
        return code;
    }

    std::unique_ptr<VirtualDisplay> display;
    std::filesystem::path shot;
};

TEST_F(ProgramWindowTest, MeasuresOnTheSimulatedUnitsAndShowsTheMainWindow) {
    addUnit(0);
    addUnit(1);
    for (std::uint8_t card = 0; card < 2; ++card)
        for (int k = 0; k < 8; ++k) unit(card).setAnalog(k, simulator::Signal::steady(20000 + 3000 * k + 500 * card));
    options.samplingTimeMs = 200;
    options.autoStart = 1;
    std::snprintf(channelNames[0], sizeof channelNames[0], "Vorlauf");
    writeSettingsFiles();

    std::string log;
    EXPECT_EQ(runProgram("tessalog3_main_window.png", 11000, log), 0) << log;
    EXPECT_EQ(readWholeFile(shot.string() + ".title"), "Tessalog3 /GPS/SF/DUAL-FTP/REIC/QUELT3\n") << log;

    // The window as the end of the start-up display sized it.
    const std::string png = readWholeFile(shot);
    ASSERT_GT(png.size(), 24u) << log;
    EXPECT_EQ(bigEndian(png, 16), 1280u);
    EXPECT_EQ(bigEndian(png, 20), 730u);

    // It measured: the auto start came after the start-up display and
    // both cards have a CSV file with rows.
    int filesWithRows = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "LogFile")) {
        if (entry.path().extension() != ".csv") continue;
        const std::string text = readWholeFile(entry.path());
        if (std::count(text.begin(), text.end(), '\n') > 2) ++filesWithRows;
    }
    EXPECT_GE(filesWithRows, 2) << log;
    // Closed as by the close box: no exit marker.
    EXPECT_FALSE(std::filesystem::exists(dir / "exitcom.bin"));
}

// stderr carries the program's own diagnostic lines ("<component>: <level>:
// <text>") and nothing of the toolkit's: no debug lines, no GTK warnings.
TEST_F(ProgramWindowTest, StartingAndEndingOnSigtermLeavesOnlyTheProgramsOwnLinesOnStderr) {
    addUnit(0);
    options.samplingTimeMs = 200;
    writeSettingsFiles();
    const std::filesystem::path logFile = dir / "stderr.log";
    const pid_t pid = spawn({TESSALOG3_PROGRAM, "--folder", dir.path().string()},
                            {"DISPLAY=" + display->name(), "NO_AT_BRIDGE=1", "XDG_RUNTIME_DIR=" + dir.path().string()},
                            dir.path(), logFile);
    ASSERT_GT(pid, 0);
    // Past the start-up display, whose end sizes the window anew.
    std::this_thread::sleep_for(9s);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid, 30s), 0);

    const std::regex ownLine(R"(^[A-Za-z0-9_.-]+: (debug|info|warning|error): .*$)");
    std::istringstream lines(readWholeFile(logFile));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            EXPECT_TRUE(std::regex_match(line, ownLine)) << line;
        }
    }
}

TEST_F(ProgramWindowTest, SecondStartEndsAtOnceAndSilently) {
    addUnit(0);
    writeSettingsFiles();
    // The test holds the lock the running program would hold.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    platform::InstanceLock first("QORA_ORBU");
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(first.acquired());
    std::string log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runProgram("tessalog3_second_start.png", 1500, log), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(log.empty()) << log;
    EXPECT_FALSE(std::filesystem::exists(shot));  // no window came up
}

}  // namespace
}  // namespace quelt::logger::testing
