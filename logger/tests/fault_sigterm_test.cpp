// SIGTERM to the real program while it measures: it ends as through the
// close box, and every CSV file is whole up to its last row, the last line
// ended. Snapshot rows reach the file one by one, ring-buffer rows a bank at
// a time; the end flushes what is left in either case.
#include "cycle_fixture.h"

#include <signal.h>

#include "quelt/platform/process.h"
#include "quelt/ui/testing/virtual_display.h"

namespace quelt::logger::testing {
namespace {

using quelt::ui::testing::spawn;
using quelt::ui::testing::VirtualDisplay;
using quelt::ui::testing::waitFor;

class SigtermTest : public CycleTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        CycleTest::SetUp();
        display = std::make_unique<VirtualDisplay>(dir.path());
        ASSERT_TRUE(display->ok()) << "no free display for Xvfb";
    }

    // A unit running on real time, as the program's own timer does.
    void realTimeUnit(std::uint8_t card) {
        simulator::UnitOptions o;
        o.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
        o.virtualTime = false;
        auto unit = std::make_unique<simulator::UnitSimulator>(o);
        std::string error;
        ASSERT_TRUE(unit->start(&error)) << error;
        table.ip1[card] = 127;
        table.ip4[card] = static_cast<std::uint8_t>(card + 1);
        table.port[card] = unit->port();
        table.inUse[card] = 1;
        plainChannels(card);
        for (int k = 0; k < 8; ++k) unit->setAnalog(k, simulator::Signal::steady(1000 * (card + 1) + k));
        unit->setCounter(0, simulator::Signal::ramp(0, 1000));
        units[card] = std::move(unit);
    }

    std::size_t rowCount() const {
        std::size_t n = 0;
        for (std::uint8_t c = 0; c < 4; ++c)
            for (const fs::path& f : logFiles(c)) n += rowsOf(f).size();
        return n;
    }

    std::unique_ptr<VirtualDisplay> display;
};

TEST_P(SigtermTest, EveryCsvFileIsWholeUpToItsLastRow) {
    const bool ring = GetParam();
    for (std::uint8_t c = 0; c < 2; ++c) realTimeUnit(c);
    options.autoStart = 1;
    options.samplingTimeMs = 100;
    options.ringBufferMode = ring ? 1 : 0;
    options.clockDividerSetting = 4608;  // 100 rows a second, a bank every 1.28 s
    reic.lpfBits = 0;                    // snapshot rows carry the unit's words unfiltered
    writeSettingsFiles();

    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = spawn({TESSALOG3_PROGRAM, "--folder", dir.path().string()},
                            {"NO_AT_BRIDGE=1", "DISPLAY=" + display->name(), "XDG_RUNTIME_DIR=" + dir.path().string()},
                            dir.path(), log);
    ASSERT_GT(pid, 0);
    // Measuring for some seconds: rows of both cards on the disk (ring
    // buffer: at least two banks each).
    const std::size_t want = ring ? 2 * 2 * 128 : 2 * 10;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (rowCount() < want && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    ASSERT_GE(rowCount(), want) << readWholeFile(log);
    std::this_thread::sleep_for(700ms);  // catches a bank or some rows under way
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitFor(pid, 60s), 0) << readWholeFile(log);

    for (std::uint8_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto files = logFiles(c);
        ASSERT_FALSE(files.empty());
        double previous = -1;
        for (const fs::path& f : files) {
            const std::string text = readWholeFile(f);
            ASSERT_FALSE(text.empty()) << f;
            EXPECT_EQ(text.back(), '\n') << f << " ends inside a line";
            std::istringstream in(text);
            std::string line;
            int lineNo = 0;
            while (std::getline(in, line)) {
                ++lineNo;
                Row r = splitCells(line);
                // Snapshot rows begin with the two PC-time cells.
                if (!ring && r.size() == 14) r.erase(r.begin(), r.begin() + 2);
                ASSERT_EQ(r.size(), 12u) << f << ":" << lineNo << " " << line;
                if (r[0] == "--") continue;
                ASSERT_EQ(r[0], cell(1000 * (c + 1))) << f << ":" << lineNo;
                const double place = std::stod(r[8]);
                EXPECT_GT(place, previous) << f << ":" << lineNo << " a row repeated";
                if (ring && previous >= 0) {
                    EXPECT_NEAR(place - previous, 10.0, 0.5) << f << ":" << lineNo << " a row missing";
                }
                previous = place;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SigtermTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RingBuffer" : "Snapshot"; });

using SignalDuringStartup = SigtermTest;

// A signal while start-up waits on a box (ReicConfig.bin is missing), before
// the main dialog runs its loop, and a second one while the close is under
// way: the box goes, the start-up ends, and the program ends as through its
// close box, lock released.
TEST_F(SignalDuringStartup, EndsTheProgramWhileAStartupBoxIsOpen) {
    realTimeUnit(0);
    writeSettingsFiles();
    fs::remove(dir / "ReicConfig.bin");

    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = spawn({TESSALOG3_PROGRAM, "--folder", dir.path().string()},
                            {"NO_AT_BRIDGE=1", "DISPLAY=" + display->name(), "XDG_RUNTIME_DIR=" + dir.path().string()},
                            dir.path(), log);
    ASSERT_GT(pid, 0);
    // The box comes up well within this; nothing answers it.
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGINT);
    EXPECT_EQ(waitFor(pid, 20s), 0) << readWholeFile(log);
    // The start-up got past the box: it wrote the default settings.
    EXPECT_TRUE(fs::exists(dir / "ReicConfig.bin"));
    EXPECT_FALSE(fs::exists(dir / "exitcom.bin"));
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    platform::InstanceLock next("QORA_ORBU");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(next.acquired()) << "the lock outlived the program";
}

}  // namespace
}  // namespace quelt::logger::testing
