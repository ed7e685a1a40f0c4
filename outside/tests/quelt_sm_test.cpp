// libQueltSm as the program calls it: the bulletin file in the program
// folder, read through the C entry points.
#include "QueltSm.h"
#include "bulletin_file.h"

#include "quelt/platform/files.h"
#include "quelt/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quelt::outside;

Bulletin bulletinNumber(std::int32_t counter) {
    Bulletin b;
    b.integers = {counter, 1, 2026, 12, 17, 6, 51, 21, 2026, 12, 17, 6, 51, 2, 3, 301, 1};
    b.reals = {35.5 + counter, 139.25, 10.0, 6.8};
    return b;
}

class QueltSmTest : public ::testing::Test {
protected:
    void SetUp() override { quelt::platform::setProgramFolder(dir.path()); }
    void TearDown() override { quelt::platform::setProgramFolder({}); }

    std::filesystem::path file() const { return dir / kBulletinFileName; }

    void writeText(const std::string& text) {
        ASSERT_TRUE(quelt::platform::atomicReplace(file(), std::as_bytes(std::span(text))));
    }
    void writeBulletin(const Bulletin& b) { writeText(formatBulletin(b)); }

    // Counter first, then the other fields, as the acquisition tick reads them.
    static Bulletin readAll() {
        Bulletin b;
        for (int i = 0; i < kBulletinIntegers; ++i) b.integers[i] = iQueltSmInteger(static_cast<uint8_t>(i));
        for (int i = 0; i < kBulletinReals; ++i) b.reals[i] = dQueltSmReal(static_cast<uint8_t>(i));
        return b;
    }

    quelt::testing::TempDir dir;
};

TEST_F(QueltSmTest, ServesEveryFieldOfTheBulletin) {
    writeBulletin(bulletinNumber(12));
    EXPECT_EQ(readAll(), bulletinNumber(12));
    EXPECT_EQ(iQueltSmInteger(17), 0);
    EXPECT_EQ(iQueltSmInteger(255), 0);
    EXPECT_EQ(dQueltSmReal(4), 0.0);
    EXPECT_EQ(dQueltSmReal(255), 0.0);
}

TEST_F(QueltSmTest, NoFileReadsAsNoBulletin) { EXPECT_EQ(readAll(), Bulletin{}); }

TEST_F(QueltSmTest, PicksUpEachNewBulletin) {
    writeBulletin(bulletinNumber(5));
    EXPECT_EQ(readAll(), bulletinNumber(5));
    // Same size, same second: still a new bulletin.
    writeBulletin(bulletinNumber(6));
    EXPECT_EQ(readAll(), bulletinNumber(6));
    std::filesystem::remove(file());
    EXPECT_EQ(readAll(), Bulletin{});
    writeBulletin(bulletinNumber(7));
    EXPECT_EQ(readAll(), bulletinNumber(7));
}

TEST_F(QueltSmTest, FieldsBelongToTheCounterRead) {
    writeBulletin(bulletinNumber(5));
    ASSERT_EQ(iQueltSmInteger(0), 5);
    writeBulletin(bulletinNumber(6));  // arrives in the middle of a tick's reads
    EXPECT_EQ(dQueltSmReal(field::kLatitude), 35.5 + 5);
    EXPECT_EQ(iQueltSmInteger(0), 6);
    EXPECT_EQ(dQueltSmReal(field::kLatitude), 35.5 + 6);
}

// After a good bulletin, anything that is not a whole bulletin reads as none:
// no field of the old one stays under it, nothing of the broken one is taken.
TEST_F(QueltSmTest, BrokenFileReadsAsNoBulletin) {
    const std::string good = formatBulletin(bulletinNumber(9));
    const struct {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"half written", [&] { writeText(good.substr(0, good.size() / 2)); }},
        {"empty", [&] { writeText(""); }},
        {"garbage", [&] { writeText(std::string(300, '\xff') + "\n"); }},
        {"too large", [&] { writeText(good + std::string(8000, '\n')); }},
        {"a folder",
         [&] {
             std::filesystem::remove(file());
             std::filesystem::create_directory(file());
         }},
        // A reader must not wait for a writer that never comes.
        {"a pipe",
         [&] {
             std::filesystem::remove(file());
             ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file());
        writeText(good);
        ASSERT_EQ(readAll(), bulletinNumber(9));
        c.spoil();
        EXPECT_EQ(readAll(), Bulletin{});
        std::filesystem::remove(file());
    }
}

TEST_F(QueltSmTest, UnreadableFileReadsAsNoBulletin) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    writeBulletin(bulletinNumber(3));
    ASSERT_EQ(iQueltSmInteger(0), 3);
    ASSERT_EQ(::chmod(file().c_str(), 0), 0);
    EXPECT_EQ(readAll(), Bulletin{});
    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    EXPECT_EQ(readAll(), bulletinNumber(3));
}

}  // namespace
