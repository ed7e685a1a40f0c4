// A disk that fills while the program records: the program folder on a
// small tmpfs (only as root; otherwise the test is skipped). The CSV write
// error is shown once per file, not once per row; the program goes on
// measuring; every row in the files is whole and they follow each other.
#include "cycle_fixture.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace quelt::logger::testing {
namespace {

using simulator::Signal;

constexpr std::uint32_t kDivider = 4608;

// The unit's time at which `rows` rows of a run begun at unit time 0 are due.
std::chrono::nanoseconds timeOfRows(std::uint64_t rows) {
    const double period = static_cast<double>(kDivider) / simulator::kSamplingClockHz;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil((rows + 0.125) * period * 1e9)));
}

class FullDiskTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs needs root";
        // 256 KiB: the settings files and some banks of two cards.
        if (::mount("tmpfs", dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
            GTEST_SKIP() << "tmpfs not mounted: " << std::strerror(errno);
        mounted = true;
        options.ringBufferMode = 1;
        options.clockDividerSetting = static_cast<std::int32_t>(kDivider);
    }

    void TearDown() override {
        CycleTest::TearDown();
        if (mounted && ::umount2(dir.path().c_str(), 0) != 0) ::umount2(dir.path().c_str(), MNT_DETACH);
    }

    void runTo(std::uint64_t rows) {
        for (auto& u : units)
            if (u) u->advance(timeOfRows(rows) - u->unitTime());
    }

    bool mounted = false;
};

TEST_F(FullDiskTest, WriteErrorOncePerFileAndEveryRowWhole) {
    for (std::uint8_t c = 0; c < 2; ++c) {
        auto& u = steadyUnit(c, 1000 * (c + 1));
        u.setCounter(0, Signal::ramp(0, 8.0 * simulator::kSamplingClockHz / kDivider));
    }
    startIdle();
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kMeasuring);
    for (std::uint8_t c = 0; c < 2; ++c) settledRegister(*units[c], simulator::reg::kMode, 0x100u, 0x100u);
    // 70 banks a card: the disk is full after a few, and a new file is
    // begun after 32 and 64.
    constexpr int kBanks = 70;
    for (int bank = 1; bank <= kBanks; ++bank) {
        runTo(128ull * bank);
        cycles(1);
        ASSERT_EQ(state().cardFailed[0] + state().cardFailed[1], 0) << bank;
        ASSERT_EQ(state().AppState, kMeasuring) << bank;
    }
    EXPECT_EQ(state().bankCount[0], kBanks);
    ASSERT_TRUE(press());
    EXPECT_EQ(state().AppState, kIdle);

    std::size_t files = 0;
    std::size_t written = 0;
    for (std::uint8_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto list = logFiles(c);
        EXPECT_EQ(list.size(), 3u) << "files begun at banks 1, 33 and 65";
        files += list.size();
        double previous = -1;
        for (const fs::path& f : list) {
            const std::string text = readWholeFile(f);
            if (!text.empty()) {
                EXPECT_EQ(text.back(), '\n') << f << " ends inside a row";
            }
            for (const Row& r : rowsOf(f)) {
                ASSERT_EQ(r.size(), 12u) << f;
                ASSERT_EQ(r[0], cell(1000 * (c + 1))) << f;
                const double place = std::stod(r[8]);
                if (previous >= 0) {
                    ASSERT_EQ(std::llround((place - previous) / 8), 1) << "rows follow each other";
                }
                previous = place;
                ++written;
            }
        }
        EXPECT_GT(rowsOf(list.at(0)).size(), 0u) << "rows before the disk filled are kept";
    }
    EXPECT_LT(written, 2u * 128 * kBanks) << "the disk never filled";
    std::size_t writeErrors = 0;
    for (const std::string& t : backend.boxTexts()) {
        if (t == "CSV file write error") {
            ++writeErrors;
        } else {
            ADD_FAILURE() << "unexpected box: " << t;
        }
    }
    EXPECT_EQ(writeErrors, files) << "once for each file the full disk failed";
    RecordProperty("rows_kept", static_cast<int>(written));
    RecordProperty("write_error_boxes", static_cast<int>(writeErrors));
    std::printf("full disk: %zu rows kept of %d, %zu write-error boxes for %zu files\n", written, 2 * 128 * kBanks,
                writeErrors, files);
}

}  // namespace
}  // namespace quelt::logger::testing
