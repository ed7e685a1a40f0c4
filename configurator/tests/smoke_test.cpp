// Starts the real program on its own virtual X server and checks that its
// window comes up with the right title, pictures it and closes it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QueltRecords.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/testing/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quelt::testing::readWholeFile;
using quelt::ui::testing::spawn;
using quelt::ui::testing::VirtualDisplay;
using quelt::ui::testing::waitFor;

// Outcome of one run. If the program cannot be started, the exit code stays -1, the picture size 0
// and both texts empty.
struct ProgramRun {
    int exitCode;
    std::string title;
    std::uintmax_t pictureBytes;
    std::string log;
};

// Starts the program on the given display and hands waitFor a limit of 60 s. Nothing here closes
// the window: the run relies on the program ending by itself after the picture asked for at 1500
// ms.
ProgramRun runProgram(const VirtualDisplay& display, const fs::path& workingFolder, const std::string& pictureName) {
    const fs::path picture = fs::path(QUELT_BINARY_DIR) / "artifacts" / pictureName;
    fs::create_directories(picture.parent_path());
    // The picture and title of an earlier run would otherwise be read below as the results of this
    // one.
    fs::remove(picture);
    fs::remove(picture.string() + ".title");
    // The log keeps the full picture name, so configurator_window.png gives
    // configurator_window.png.log, and each test has its own.
    const fs::path log = fs::path(QUELT_BINARY_DIR) / "artifacts" / (pictureName + ".log");
    const pid_t pid = spawn({CONFIGURATOR_PROGRAM},
                            {"DISPLAY=" + display.name(), "QUELT_UI_SCREENSHOT=" + picture.string(),
                             "QUELT_UI_SCREENSHOT_AFTER_MS=1500", "NO_AT_BRIDGE=1"},
                            workingFolder, log);
    ProgramRun run{-1, {}, 0, {}};
    if (pid < 0) return run;
    run.exitCode = waitFor(pid, 60s);
    run.title = readWholeFile(picture.string() + ".title");
    std::error_code ec;
    run.pictureBytes = fs::file_size(picture, ec);
    run.log = readWholeFile(log);
    return run;
}

class ConfiguratorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp at once and the test body does not run, so a machine without
        // Xvfb reports a skip, not a failure.
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        display_ = std::make_unique<VirtualDisplay>(dir.path());
        ASSERT_TRUE(display_->ok()) << "no free display :90-:129 for Xvfb";
    }
    // Declared before display_, and so destroyed after it: the folder handed to the display
    // outlives the display.
    quelt::testing::TempDir dir;
    std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(ConfiguratorWindow, OpensWithItsTitleAndClosesWithoutSaving) {
    // Value-initialised, so the fields not set below are zero and the bytes written to the file
    // are defined.
    UnitAddressTable table{};
    for (int k = 0; k < 4; ++k) {
        table.ip1[k] = 127;
        // For k = 3 the last octet is 4 and the port 9007, so no two cards share a target.
        table.ip4[k] = k + 1;
        table.port[k] = 9004 + k;
    }
    table.inUse[0] = 1;
    const fs::path file = dir / "ConfId.cid";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is read back and before the program opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(&table), sizeof table);
    const std::string before = readWholeFile(file);

    const ProgramRun run = runProgram(*display_, dir.path(), "configurator_window.png");
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.title, "CardIdConfigurator\n");
    EXPECT_GT(run.pictureBytes, 2000u) << run.log;
    EXPECT_EQ(readWholeFile(file), before);  // closed as by the close box: nothing saved
}

// The temporary folder is new for each test, so the table is missing without further setup. The
// program must still end with 0 and must not create the file itself.
TEST_F(ConfiguratorWindow, AMissingTableShowsItsMessageOverTheWindow) {
    const ProgramRun run = runProgram(*display_, dir.path(), "configurator_missing_table.png");
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.title, "CardIdConfigurator\n");
    EXPECT_GT(run.pictureBytes, 2000u) << run.log;
    EXPECT_FALSE(fs::exists(dir / "ConfId.cid"));
}

}  // namespace
