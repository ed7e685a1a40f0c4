// libQueltPn entry 12 as the program calls it.
#include "QueltPn.h"
#include "hand_over_file.h"

#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

using namespace quelt::outside;
using quelt::testing::readWholeFile;

// Gives bare names without descending into subfolders. directory_iterator has no specified order,
// so comparing the result with a list is only reliable while at most one entry is expected, as in
// the tests below.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(QueltPnEntry12, WritesTheStatesAndTheFlag) {
    quelt::testing::TempDir dir;
    const std::string path = (dir / kHandOverFileName).string();
    const int32_t first[12] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(iQueltPnEntry12(path.c_str(), first, 0), 1);
    // The flag keeps its default here, so the first comparison also requires that default to equal
    // the 0 passed to the call.
    HandOver expected;
    std::copy(std::begin(first), std::end(first), expected.alarmStates.begin());
    EXPECT_EQ(decodeHandOver(readWholeFile(path)), expected);

    // Goes to the same path with a non-zero flag; every state but the one at index 2 differs from
    // the first call, so stale content would show up in the comparison.
    const int32_t second[12] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    ASSERT_EQ(iQueltPnEntry12(path.c_str(), second, 7), 1);
    std::copy(std::begin(second), std::end(second), expected.alarmStates.begin());
    expected.flag = 7;
    EXPECT_EQ(decodeHandOver(readWholeFile(path)), expected);
    // Replaced, with no temporary file left beside it.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{kHandOverFileName});
}

TEST(QueltPnEntry12, FailsCleanlyWhenItCannotWrite) {
    quelt::testing::TempDir dir;
    const int32_t states[12] = {1};
    // Doubles as a target that cannot be replaced by a file and as the single entry the temporary
    // folder may hold after each case.
    std::filesystem::create_directory(dir / "folder");
    const std::string inFolder = (dir / "folder").string();
    const std::string noFolder = (dir / "missing" / kHandOverFileName).string();
    const struct {
        const char* name;
        const char* path;
        const int32_t* states;
    } cases[] = {
        {"no path", nullptr, states},
        {"empty path", "", states},
        {"no states", inFolder.c_str(), nullptr},
        {"folder missing", noFolder.c_str(), states},
        {"path is a folder", inFolder.c_str(), states},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(iQueltPnEntry12(c.path, c.states, 0), 0);
        // A failed call must leave nothing behind: neither a temporary file nor a newly created
        // "missing" folder here, nor anything inside "folder".
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});
        EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
    }
}

}  // namespace
