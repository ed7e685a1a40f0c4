/*
 * Exercises the file helpers against real folders, each test in a TempDir of its own. Most tests
 * set up their files with atomicReplace and read them back with readWholeFile, a reader separate
 * from the code under test. The main promise checked is that a failed operation leaves the old
 * state whole: previous content, the caller's record and the folder's list of entries. Some
 * permission checks are left out for root, whom file modes do not stop.
 */
#include "quelt/platform/files.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

#include <array>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quelt::platform;
using quelt::testing::readWholeFile;
using quelt::testing::TempDir;

namespace {
std::span<const std::byte> bytesOf(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }
bool runningAsRoot() { return ::geteuid() == 0; }
}  // namespace

TEST(Files, AtomicReplaceWritesWholeFileWithModeAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path file = dir / "NtConf.bin";
    ASSERT_TRUE(atomicReplace(file, bytesOf("old content"), 0644));
    // Replaces a longer file that has another mode, so leftover bytes or the old 0644 would show
    // below.
    ASSERT_TRUE(atomicReplace(file, bytesOf("new"), 0600));
    EXPECT_EQ(readWholeFile(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One entry means the file itself; a temporary left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, AtomicReplaceFailureKeepsTheOldFile) {
    if (runningAsRoot()) GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    const fs::path file = dir / "ConfId.cid";
    ASSERT_TRUE(atomicReplace(file, bytesOf("old")));
    // Without write permission on the folder no entry can be created or renamed in it, though the
    // file inside can still be read.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const FileResult r = atomicReplace(file, bytesOf("new"));
    // Restored before the checks, so that the folder can be cleaned up whatever they find.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(readWholeFile(file), "old");
}

TEST(Files, AtomicReplaceOverAFolderFailsAndCleansUp) {
    TempDir dir;
    fs::create_directory(dir / "ConfMlt.scp");
    // Something inside the folder shows that the failed replace neither removed nor emptied it.
    ASSERT_TRUE(atomicReplace(dir / "ConfMlt.scp" / "inner", bytesOf("kept")));
    const FileResult r = atomicReplace(dir / "ConfMlt.scp", bytesOf("new"));
    EXPECT_FALSE(r);
    EXPECT_TRUE(fs::is_directory(dir / "ConfMlt.scp"));
    EXPECT_EQ(readWholeFile(dir / "ConfMlt.scp" / "inner"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, AtomicReplaceThroughALinkReplacesItsTarget) {
    TempDir dir;
    fs::create_directory(dir / "shared");
    ASSERT_TRUE(atomicReplace(dir / "shared" / "NtConf.bin", bytesOf("old")));
    fs::create_symlink(dir / "shared" / "NtConf.bin", dir / "NtConf.bin");
    ASSERT_TRUE(atomicReplace(dir / "NtConf.bin", bytesOf("new")));
    // The link must stay a link: renaming a new file over it would leave the shared target with
    // the old content.
    EXPECT_TRUE(fs::is_symlink(dir / "NtConf.bin"));
    EXPECT_EQ(readWholeFile(dir / "shared" / "NtConf.bin"), "new");
}

TEST(Files, AtomicReplaceIntoMissingFolderFails) {
    TempDir dir;
    const FileResult r = atomicReplace(dir / "nope" / "x.bin", bytesOf("x"));
    EXPECT_FALSE(r);
    // The message has to name the file, so that a log line alone tells which one failed.
    EXPECT_NE(r.error.find("x.bin"), std::string::npos);
}

TEST(Files, ReadRecordChecksTheExactSize) {
    TempDir dir;
    std::array<std::uint32_t, 3> record{1, 2, 3};
    ASSERT_TRUE(atomicReplaceRecord(dir / "r.bin", record));
    std::array<std::uint32_t, 3> back{};
    EXPECT_EQ(readRecord(dir / "r.bin", back), ReadStatus::Ok);
    EXPECT_EQ(back, record);

    struct Case {
        std::string content;
        ReadStatus expected;
    };
    // The record is three 4-byte numbers, 12 bytes in all, so 11 and 13 miss it by one on either
    // side and the empty file is the extreme case.
    const Case cases[] = {{"", ReadStatus::WrongSize},
                          {std::string(11, 'a'), ReadStatus::WrongSize},
                          {std::string(13, 'a'), ReadStatus::WrongSize}};
    for (const auto& c : cases) {
        ASSERT_TRUE(atomicReplace(dir / "bad.bin", bytesOf(c.content)));
        std::array<std::uint32_t, 3> untouched{7, 7, 7};
        EXPECT_EQ(readRecord(dir / "bad.bin", untouched), c.expected) << c.content.size();
        // A file of the wrong size must not be copied even in part, so the caller's values stay.
        EXPECT_EQ(untouched, (std::array<std::uint32_t, 3>{7, 7, 7}));
    }
    EXPECT_EQ(readRecord(dir / "missing.bin", back), ReadStatus::Missing);
}

TEST(Files, ReplaceableAndReadForWritingBack) {
    TempDir dir;
    ASSERT_TRUE(atomicReplace(dir / "file", bytesOf("data")));
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "file", dir / "link-to-file");
    // A missing file counts as replaceable, because nothing stands in the way of creating it.
    EXPECT_TRUE(replaceable(dir / "missing"));
    EXPECT_TRUE(replaceable(dir / "file"));
    EXPECT_TRUE(replaceable(dir / "link-to-file"));
    EXPECT_FALSE(replaceable(dir / "folder"));
    EXPECT_FALSE(replaceable(dir / "link-to-folder"));

    EXPECT_EQ(readFile(dir / "file", 100, OpenMode::ReadWrite).status, ReadStatus::Ok);
    // A folder exists but cannot be read as a file, so it is told apart from a missing path.
    EXPECT_EQ(readFile(dir / "folder", 100, OpenMode::ReadWrite).status, ReadStatus::Unreadable);
    EXPECT_EQ(readFile(dir / "missing", 100, OpenMode::ReadWrite).status, ReadStatus::Missing);
    if (runningAsRoot()) return;  // root may write a read-only file
    fs::permissions(dir / "file", fs::perms::owner_read);
    EXPECT_FALSE(replaceable(dir / "file"));
    EXPECT_EQ(readFile(dir / "file", 100, OpenMode::ReadWrite).status, ReadStatus::Unreadable);
    // The same file is fine for plain reading; only the wish to write it back makes it unreadable
    // above.
    EXPECT_EQ(readFile(dir / "file", 100).status, ReadStatus::Ok);
}

TEST(Files, FoldersCopiesAndDeletes) {
    TempDir dir;
    EXPECT_TRUE(createFolder(dir / "LogFile"));
    EXPECT_TRUE(createFolder(dir / "LogFile"));  // already there is fine
    ASSERT_TRUE(atomicReplace(dir / "a", bytesOf("data")));
    EXPECT_FALSE(createFolder(dir / "a"));  // a file in the way is not
    // Only the last folder of a path is created, so a missing parent is a failure.
    EXPECT_FALSE(createFolder(dir / "no" / "deeper"));
    EXPECT_TRUE(copyFile(dir / "a", dir / "b", false));
    // The last argument allows overwriting; without it an existing target makes the copy fail.
    EXPECT_FALSE(copyFile(dir / "a", dir / "b", false));
    EXPECT_TRUE(copyFile(dir / "a", dir / "b", true));
    EXPECT_EQ(readWholeFile(dir / "b"), "data");
    EXPECT_TRUE(deleteFile(dir / "b"));
    // Deleting what is already gone counts as success, since the wanted state is reached.
    EXPECT_TRUE(deleteFile(dir / "b"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    ASSERT_TRUE(freeSpace(dir.path()).has_value());
    EXPECT_GT(*freeSpace(dir.path()), 0u);
    EXPECT_FALSE(freeSpace(dir / "missing").has_value());
}

TEST(Files, CreateExclusiveNeverTruncates) {
    TempDir dir;
    const int fd = createExclusive(dir / "row.csv");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "kept", 4), 4);
    ::close(fd);
    EXPECT_EQ(createExclusive(dir / "row.csv"), -1);
    // Must follow the failed call directly, because a later system call may change errno.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readWholeFile(dir / "row.csv"), "kept");
}

TEST(Files, ProgramFolderIsTheExecutablesOrTheOneSet) {
    EXPECT_TRUE(fs::exists(programFolder() / "platform_tests"));
    setProgramFolder("/tmp/elsewhere");
    EXPECT_EQ(programFolder(), fs::path("/tmp/elsewhere"));
    // An empty path brings back the executable's own folder. The setting outlives the test, so
    // leaving it changed would affect others in the same process.
    setProgramFolder({});
    EXPECT_TRUE(fs::exists(programFolder() / "platform_tests"));
}

// The tests' own reader: a file that cannot be opened, or whose read fails
// once open (a folder here; in the tests, the /proc file of a process that
// ended meanwhile), reads as empty instead of ending the test with an
// exception.
TEST(TestFiles, WhatCannotBeReadReadsAsEmpty) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    for (const std::filesystem::path& what : {dir / "missing", dir / "folder"}) {
        SCOPED_TRACE(what);
        // A starting value other than the expected one proves that the read returned and assigned
        // an empty string.
        std::string text = "unset";
        EXPECT_NO_THROW(text = readWholeFile(what));
        EXPECT_EQ(text, "");
    }
}
