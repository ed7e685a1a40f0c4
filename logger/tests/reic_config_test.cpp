/*
 * Runs the code that reads, writes and deletes small binary files in the program folder: the REIC
 * / LPF setting file, the exit marker and the hand-over file. The shared fixture points the
 * platform's program folder at a temporary directory and records the messages shown, so a test can
 * put a file there, call the function and judge it by return value, bytes on disk and texts.
 * Setting files are built from 32-bit words, so the expected layout can be read in the test
 * itself.
 */
#include "files/exit_files.h"
#include "files/reic_config.h"

#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quelt::logger;
namespace platform = quelt::platform;
namespace fs = std::filesystem;
using quelt::testing::readWholeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The tests compare these texts whole, so a reworded message in the program has to be changed here
// too.
constexpr const char* kCannotOpen = "I can not open the REIC / LPF setting file. Initialize REIC / LPF setting file";
constexpr const char* kBroken = "The REIC / LPF setting file is broken. Initialize the REIC / LPF setting file.";
constexpr const char* kCannotCreate = "Creation of REIC / LPF setting file fails. Disk access fails.";

// Lays each value out low byte first, whatever the host's byte order. The cast to unsigned keeps
// the shifts well defined for negative values: -5 becomes FB FF FF FF.
std::string wordsFile(std::initializer_list<std::int32_t> words) {
    std::string bytes;
    for (std::int32_t w : words)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(w) >> (8 * b)) & 0xFF));
    return bytes;
}

// The first two settings stand as a pair, then the pair again, then the third setting twice:
// ReicSettings{1, 0, 3} becomes 1, 0, 1, 0, 3, 3, which is 24 bytes.
const std::string kDefaultFile = wordsFile({1, 0, 1, 0, 3, 3});

class ProgramFolderTest : public ::testing::Test {
protected:
    ProgramFolderTest() : messages_(handler) { platform::setProgramFolder(dir.path()); }
    // The folder is set through a free function and would outlast the fixture, so it is reset
    // before dir is destroyed.
    ~ProgramFolderTest() override { platform::setProgramFolder({}); }

    void put(const std::string& name, const std::string& content) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the next call reads it.
        std::ofstream(dir / name, std::ios::binary) << content;
    }

    quelt::testing::TempDir dir;
    platform::RecordingMessageHandler handler;

private:
    // Built from handler, so it must stay declared after it: members are constructed in this order
    // and destroyed in reverse.
    platform::ScopedMessageHandler messages_;
};

using ReicConfigTest = ProgramFolderTest;

TEST_F(ReicConfigTest, FreshInstallationShowsOneMessageAndWritesTheDefaults) {
    EXPECT_EQ(readReicConfig(), (ReicSettings{1, 0, 3}));
    EXPECT_THAT(handler.texts(), ElementsAre(kCannotOpen));
    EXPECT_EQ(handler.boxes().at(0).caption, "Tessalog3");
    EXPECT_EQ(readWholeFile(dir / "ReicConfig.bin"), kDefaultFile);
}

TEST_F(ReicConfigTest, ValidFileDeliversItsValuesAsStored) {
    put("ReicConfig.bin", wordsFile({7, -5, 7, -5, 2, 2}));
    EXPECT_EQ(readReicConfig(), (ReicSettings{7, -5, 2}));
    EXPECT_THAT(handler.texts(), IsEmpty());
    EXPECT_EQ(readWholeFile(dir / "ReicConfig.bin"), wordsFile({7, -5, 7, -5, 2, 2})) << "a good file is not rewritten";
}

TEST_F(ReicConfigTest, BrokenFilesAreReportedAndReplacedByTheDefaults) {
    struct Case {
        const char* name;
        std::string content;
    };
    // Two cases miss the 24 bytes by one on either side; the last three have the right size but
    // one value that differs from its copy.
    const Case cases[] = {
        {"empty", ""},
        {"23 bytes", wordsFile({0, 9, 0, 9, 1, 1}).substr(0, 23)},
        {"25 bytes", wordsFile({0, 9, 0, 9, 1, 1}) + "x"},
        {"REIC copy differs", wordsFile({0, 9, 1, 9, 1, 1})},
        {"counter copy differs", wordsFile({0, 9, 0, 8, 1, 1})},
        {"filter copy differs", wordsFile({0, 9, 0, 9, 1, 0})},
    };
    for (const Case& c : cases) {
        // ElementsAre expects exactly one text, so those of the previous case must go first.
        handler.clear();
        put("ReicConfig.bin", c.content);
        EXPECT_EQ(readReicConfig(), (ReicSettings{1, 0, 3})) << c.name;
        EXPECT_THAT(handler.texts(), ElementsAre(kBroken)) << c.name;
        EXPECT_EQ(readWholeFile(dir / "ReicConfig.bin"), kDefaultFile) << c.name;
    }
}

// The message is the same as for a missing file. The defaults are still returned, and failing to
// store them adds no second message.
TEST_F(ReicConfigTest, FileThatCannotBeOpenedIsReportedButNotOverwritten) {
    fs::create_directory(dir / "ReicConfig.bin");  // there, but no file to read
    EXPECT_EQ(readReicConfig(), (ReicSettings{1, 0, 3}));
    EXPECT_THAT(handler.texts(), ElementsAre(kCannotOpen));
    EXPECT_TRUE(fs::is_directory(dir / "ReicConfig.bin"));
}

TEST_F(ReicConfigTest, WriteStoresEveryValueTwice) {
    ASSERT_TRUE(writeReicConfig({0, 123456, 1}));
    EXPECT_EQ(readWholeFile(dir / "ReicConfig.bin"), wordsFile({0, 123456, 0, 123456, 1, 1}));
    EXPECT_EQ(readReicConfig(), (ReicSettings{0, 123456, 1}));
}

TEST_F(ReicConfigTest, WriteFailureShowsThePathThenTheMessageAndKeepsTheOldFile) {
    put("ReicConfig.bin", wordsFile({0, 4, 0, 4, 0, 0}));
    // This folder is not created, so the file cannot be written there, and the path shown first is
    // the one below it.
    platform::setProgramFolder(dir / "gone");
    EXPECT_FALSE(writeReicConfig({1, 5, 3}));
    EXPECT_THAT(handler.texts(), ElementsAre((dir / "gone" / "ReicConfig.bin").string(), kCannotCreate));
    EXPECT_EQ(readWholeFile(dir / "ReicConfig.bin"), wordsFile({0, 4, 0, 4, 0, 0}));
}

TEST_F(ReicConfigTest, ReadOnlyFileIsReadButNotRewritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    put("ReicConfig.bin", wordsFile({1, 4, 1, 4, 3, 3}));
    // Replaces the whole permission set, so the owner keeps reading but loses writing.
    fs::permissions(dir / "ReicConfig.bin", fs::perms::owner_read);
    EXPECT_EQ(readReicConfig(), (ReicSettings{1, 4, 3}));
    EXPECT_FALSE(writeReicConfig({1, 9, 3}));
    EXPECT_THAT(handler.texts(), ElementsAre((dir / "ReicConfig.bin").string(), kCannotCreate));
    EXPECT_EQ(readWholeFile(dir / "ReicConfig.bin"), wordsFile({1, 4, 1, 4, 3, 3}));
}

using ExitFilesTest = ProgramFolderTest;

TEST_F(ExitFilesTest, ExitMarkerHoldsItsOwnPathTwiceAndStartUpDeletesIt) {
    ASSERT_TRUE(writeExitMarker());
    const std::string content = readWholeFile(dir / "exitcom.bin");
    // Two records of 260 bytes. The size is asserted first because the loop below indexes into
    // both.
    ASSERT_EQ(content.size(), 520u);
    const std::string path = (dir / "exitcom.bin").string();
    for (std::size_t record : {0u, 260u}) {
        EXPECT_EQ(content.substr(record, path.size()), path);
        EXPECT_EQ(content[record + path.size()], '\0');
    }
    deleteExitMarker();
    EXPECT_FALSE(fs::exists(dir / "exitcom.bin"));
    deleteExitMarker();  // already gone: no error, nothing shown
    EXPECT_THAT(handler.texts(), IsEmpty());
}

TEST_F(ExitFilesTest, ExitMarkerWhosePathDoesNotFitIsNotWritten) {
    // The folder name and "/exitcom.bin" take 250 + 12 = 262 characters, more than a 260-byte
    // record holds however short the temporary path is.
    const fs::path deep = dir / std::string(250, 'd');
    fs::create_directory(deep);
    platform::setProgramFolder(deep);
    EXPECT_FALSE(writeExitMarker());
    EXPECT_FALSE(fs::exists(deep / "exitcom.bin"));
}

TEST_F(ExitFilesTest, HandOverFileIsDeletedAndAMissingOneIsNoError) {
    put("SmtpPn.bin", "alarm states");
    EXPECT_EQ(handOverPath(), dir / "SmtpPn.bin");
    deleteHandOverFile();
    EXPECT_FALSE(fs::exists(dir / "SmtpPn.bin"));
    deleteHandOverFile();
    EXPECT_THAT(handler.texts(), IsEmpty());
}

}  // namespace
