#include "log_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

namespace quelt::csvlog {
namespace {

namespace fs = std::filesystem;
using quelt::testing::readWholeFile;

TEST(SafeNamePart, CannotLeaveTheDayFolder) {
    const struct {
        const char* comment;
        const char* part;
    } cases[] = {
        {"north pier", "north pier"},
        {"../../etc/passwd", ".__.__etc_passwd"},
        {"..", "._"},
        {"a\\b", "a_b"},
        {"line\nbreak\x7f", "line_break_"},
        {"v1.2", "v1.2"},
        {"橋梁 北", "橋梁 北"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(safeNamePart(c.comment), c.part) << c.comment;
}

TEST(FileNames, DayFolderAndStem) {
    platform::LocalTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 1;
    t.hour = 9;
    t.minute = 3;
    t.second = 7;
    EXPECT_EQ(dayFolderPath("/log", t).value(), "/log/2024_05_01");
    EXPECT_FALSE(dayFolderPath(std::string(250, 'x'), t).has_value());
    EXPECT_EQ(fileStem(2, t, nullptr).fixed, "ID02_09_03_07");
    EXPECT_EQ(fileStem(2, t, nullptr).comment, "");
    const std::string comment = "a/b";
    EXPECT_EQ(fileStem(0, t, &comment).fixed, "ID00_09_03_07_");
    EXPECT_EQ(fileStem(0, t, &comment).comment, "a_b");
}

// The comment's part of a name gives way so the path fits the buffer it is
// handed out in; it is cut between characters, never inside one, and only
// as far as the path needs. The fixed part is never cut.
TEST(CsvFile, CutsTheCommentPartAtACharacterBoundaryToFitThePath) {
    testing::TempDir dir;
    std::string kanji;
    for (int i = 0; i < 85; ++i) kanji += "橋";  // 3 bytes each
    const std::string folder = dir.path().string();
    // Room left for the comment part after "<folder>/ID00_12_00_05_" and ".csv".
    const auto roomFor = [&](std::size_t suffix) { return kMaxPathLength - folder.size() - 1 - 14 - suffix - 4; };
    ASSERT_LT(roomFor(0), kanji.size());
    const struct {
        const char* name;
        std::string comment;
        const char* ending;  // "-2", "-3" ...: the earlier names are taken
        std::size_t expectedBytes;
    } cases[] = {
        {"fits as it is", "north pier", ".csv", 10},
        {"plain text cut to the byte", std::string(300, 'c'), ".csv", roomFor(0)},
        {"kanji cut before the character that would not fit", kanji, ".csv", roomFor(0) / 3 * 3},
        {"the suffix of a clash fits too", kanji, "-2.csv", roomFor(2) / 3 * 3},
        {"and the next", kanji, "-3.csv", roomFor(2) / 3 * 3},
    };
    const std::string head = folder + "/ID00_12_00_05_";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CsvFile file;
        ASSERT_TRUE(file.create(folder, {"ID00_12_00_05_", c.comment}));
        const std::string& path = file.path();
        EXPECT_LE(path.size(), kMaxPathLength);
        EXPECT_EQ(path, head + c.comment.substr(0, c.expectedBytes) + c.ending);
        EXPECT_TRUE(fs::exists(path));
    }

    // Not even the fixed part fits: refused however short the comment.
    const std::size_t room = kMaxPathLength - folder.size() - 1 - 4;
    CsvFile file;
    EXPECT_FALSE(file.create(folder, {std::string(room + 1, 'b'), "x"}));
    EXPECT_FALSE(file.isOpen());
    ASSERT_TRUE(file.create(folder, {std::string(room, 'a'), "xyz"}));
    EXPECT_EQ(file.path(), folder + "/" + std::string(room, 'a') + ".csv");
}

TEST(CsvFile, NeverTruncatesAnExistingFile) {
    testing::TempDir dir;
    const std::string folder = dir.path().string();
    { std::ofstream(dir / "ID00_12_00_05.csv") << "earlier data\n"; }

    CsvFile second;
    ASSERT_TRUE(second.create(folder, {"ID00_12_00_05", ""}));
    EXPECT_EQ(second.path(), folder + "/ID00_12_00_05-2.csv");
    CsvFile third;
    ASSERT_TRUE(third.create(folder, {"ID00_12_00_05", ""}));
    EXPECT_EQ(third.path(), folder + "/ID00_12_00_05-3.csv");
    ASSERT_TRUE(second.write(std::string_view("new\n"), true));
    EXPECT_TRUE(second.close());

    EXPECT_EQ(readWholeFile(dir / "ID00_12_00_05.csv"), "earlier data\n");
    EXPECT_EQ(readWholeFile(dir / "ID00_12_00_05-2.csv"), "new\n");
}

TEST(CsvFile, RefusesPathsThatDoNotFitOrFoldersThatCannotHoldIt) {
    testing::TempDir dir;
    CsvFile file;
    // 255 characters is the longest path handed out; one more is refused, not cut.
    const std::string folder = dir.path().string();
    const std::size_t room = kMaxPathLength - folder.size() - 1 - 4;  // "/" and ".csv"
    EXPECT_TRUE(file.create(folder, {std::string(room, 'a'), ""}));
    EXPECT_EQ(file.path().size(), kMaxPathLength);
    file.close();
    EXPECT_FALSE(file.create(folder, {std::string(room + 1, 'b'), ""}));
    EXPECT_FALSE(file.isOpen());
    // Same name again: the suffixed name no longer fits either.
    EXPECT_FALSE(file.create(folder, {std::string(room, 'a'), ""}));

    { std::ofstream(dir / "plainfile") << "x"; }
    EXPECT_FALSE(file.create((dir / "plainfile").string(), {"ID00_00_00_00", ""}));
    EXPECT_FALSE(file.create((dir / "missing").string(), {"ID00_00_00_00", ""}));
    EXPECT_FALSE(file.write(std::string_view("row\n"), true));
}

}  // namespace
}  // namespace quelt::csvlog
