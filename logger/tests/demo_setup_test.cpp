// The demo's set-up tool makes a program folder's settings from nothing. The
// box the library shows for the NtConf.bin it is about to write is the
// tool's own doing and must not read as a failure; a folder it cannot write
// still fails, with the library's message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/testing/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
    int exitCode;
    std::string output;
};

Outcome runDemoSetup(const fs::path& folder, const fs::path& log) {
    const pid_t pid = quelt::ui::testing::spawn({TESSALOG3_DEMO_SETUP, folder.string(), "400"}, {}, {}, log);
    if (pid < 0) return {-1, "cannot start " TESSALOG3_DEMO_SETUP};
    const int code = quelt::ui::testing::waitFor(pid, 30s);
    return {code, quelt::testing::readWholeFile(log)};
}

TEST(DemoSetup, AnEmptyFolderGetsItsSettingsWithoutAnErrorLine) {
    quelt::testing::TempDir dir;
    const fs::path folder = dir / "demo";
    fs::create_directory(folder);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run == 1 ? "empty folder" : "run again on its own files");
        const Outcome outcome = runDemoSetup(folder, dir / "out.txt");
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(fs::file_size(folder / "NtConf.bin"), 14872u);
        EXPECT_TRUE(fs::exists(folder / "ConfMlt.scp"));
        EXPECT_EQ(fs::file_size(folder / "ReicConfig.bin"), 24u);
    }
}

TEST(DemoSetup, AFolderItCannotUseFailsWithTheLibrarysMessage) {
    quelt::testing::TempDir dir;
    std::ofstream(dir / "plain") << "not a folder";
    const Outcome outcome = runDemoSetup(dir / "plain" / "demo", dir / "out.txt");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.output,
              "tessalog3-demo-setup: The configuration file can't be read, so the default settings are used.\n");
}

}  // namespace
