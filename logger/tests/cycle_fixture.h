// The whole program measuring: helpers over the program fixture for units
// whose channels read their raw words, the CSV files the run leaves, an FTP
// server on 127.0.0.1 for the uploads, and ring-buffer runs on the units' time.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "ftp/ftp_status.h"
#include "quelt/platform/text.h"
#include "quelt/testing/read_file.h"
#include "ftp_server_fixture.h"
#include "program_files.h"
#include "program_fixture.h"
#include "sound/alarm_sound.h"

namespace quelt::logger::testing {

namespace fs = std::filesystem;

// A count type without scaling: the engineering value is the raw word, so
// what the files hold can be checked against what the unit sent.
constexpr std::uint32_t kPlainCount = 27;

// Cells of one CSV row.
using Row = std::vector<std::string>;

inline std::vector<std::string> splitCells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    return cells;
}

using quelt::testing::readWholeFile;

inline std::string cell(double value) { return fmt::format("{:.4f}", value); }

class CycleTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        options.csvHeader = 0;  // every line of a file is a row
        options.saveDi = 0;
        options.infrasoundMode = 0;
        options.shortFileTransfer = 0;
        options.ringBufferMode = 0;
        options.ftp1Enabled = 0;
        options.ftp2Enabled = 0;
        options.retryCycle = 3;
    }

    void TearDown() override {
        // Uploads still under way finish before the server goes.
        if (dialog) finishWork();
        ProgramTest::TearDown();
    }

    // Every channel of the card reads its raw word; no alarms.
    void plainChannels(std::uint8_t card) {
        UnitRecord& r = records[card];
        for (int ch = 0; ch < 12; ++ch) {
            r.sensorType[ch] = kPlainCount;
            r.scaleOn[ch] = 0;
            r.alarmMode[ch] = 0;
            r.afterUpper[ch] = 1000;
            r.afterLower[ch] = 0;
        }
    }

    // A unit whose analogue channel k reads base + k and counter c base + 100 + c.
    simulator::UnitSimulator& steadyUnit(std::uint8_t card, std::uint32_t base) {
        auto& u = addUnit(card);
        plainChannels(card);
        for (int k = 0; k < 8; ++k) u.setAnalog(k, simulator::Signal::steady(base + k));
        for (int c = 0; c < 4; ++c) u.setCounter(c, simulator::Signal::steady(base + 100 + c));
        return u;
    }

    void startIdle() {
        ASSERT_TRUE(start()) << ::testing::PrintToString(backend.boxTexts());
        finishStartupDisplay();
        ASSERT_EQ(state().AppState, kIdle);
    }

    bool press() { return backend.click(dlg(), kStartStop); }
    void setTextOf(int id, const std::string& text) { dlg().setText(id, text); }

    // One polling cycle: every card in use served once.
    void cycles(int n) { tick(n * bIoCount(table)); }

    // The card's CSV files in the order they were started.
    std::vector<fs::path> logFiles(std::uint8_t card) const { return cardLogFiles(dir.path(), card); }

    static std::vector<Row> rowsOf(const fs::path& file) {
        std::vector<Row> rows;
        std::istringstream in(readWholeFile(file));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) rows.push_back(splitCells(line));
        return rows;
    }

    // Every row of the card, files in order; snapshot rows lose their two
    // PC-time cells, so each row is the twelve channel cells.
    std::vector<Row> rows(std::uint8_t card) const {
        std::vector<Row> all;
        for (const fs::path& f : logFiles(card))
            for (Row& r : rowsOf(f)) {
                if (options.ringBufferMode != 1 && r.size() >= 2) r.erase(r.begin(), r.begin() + 2);
                all.push_back(std::move(r));
            }
        return all;
    }

    // Waits (real time, generous bound) until the uploads and the alarm sound
    // are done and their results have been shown.
    void finishWork() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            backend.pump();
            if (dlg().uploads().unfinished() == 0) break;
            std::this_thread::sleep_for(5ms);
        }
        backend.pump();
        ASSERT_EQ(dlg().uploads().unfinished(), 0u) << "uploads did not finish";
    }

    // FTP target 1 (and 2 with `second`) pointed at the server's folder "data".
    void useFtp(const FtpTestServer& server, bool second = false) {
        fs::create_directories(server.root() / "data");
        ntTexts = {server.address(), "u", "secret", "data", "7", server.address(), "u", "secret", "data", "8"};
        options.ftp1Enabled = 1;
        options.ftp2Enabled = second ? 1 : 0;
    }

    // The folder a CSV upload of target 1 lands in.
    fs::path remoteDay(const FtpTestServer& server, const char* subdir = "7") const {
        return server.root() / "data" / (std::string("csv") + subdir) / platform::readSlot(dialog->ws().dayFolder);
    }

    quelt::testing::TempDir serverDir;
};

// The unit's time at which `rows` rows of a run begun at unit time 0 are
// due, plus an eighth of a row so the last of them is surely sampled.
inline std::chrono::nanoseconds timeOfRows(std::uint64_t rows, std::uint32_t divider) {
    const double period = static_cast<double>(divider) / simulator::kSamplingClockHz;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil((rows + 0.125) * period * 1e9)));
}

// A ring-buffer run whose units sample on virtual time.
class RingBufferTest : public CycleTest {
protected:
    void ringBuffer(std::uint32_t divider) {
        divider_ = divider;
        options.ringBufferMode = 1;
        options.clockDividerSetting = static_cast<std::int32_t>(divider);
    }
    // Lets every unit's time run until `rows` rows of the run are due.
    void runTo(std::uint64_t rows) {
        for (auto& u : units)
            if (u) u->advance(timeOfRows(rows, divider_) - u->unitTime());
    }
    // The run is written without a reply: the units take it up on their own
    // threads, and their time must not move before they have.
    void startRun() {
        ASSERT_TRUE(press());
        ASSERT_EQ(state().AppState, kMeasuring);
        for (std::uint8_t c = 0; c < 4; ++c) {
            if (!units[c] || state().cardFailed[c]) continue;
            ASSERT_EQ(settledRegister(*units[c], simulator::reg::kMode, 0x100u, 0x100u), 0x100u) << "card " << int(c);
        }
    }
    double rowsPerSecond() const { return static_cast<double>(simulator::kSamplingClockHz) / divider_; }
    // Counter 0 of the card's rows counts eight a row: `count` rows, each
    // the one after the row before it.
    void expectConsecutiveRows(std::uint8_t card, std::size_t count) {
        SCOPED_TRACE(::testing::Message() << "card " << int(card));
        const auto got = rows(card);
        ASSERT_EQ(got.size(), count);
        if (got.empty()) return;
        const double first = std::stod(got[0][8]);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::llround((std::stod(got[i][8]) - first) / 8), static_cast<long long>(i))
                << "a gap or a repeat at row " << i;
    }
    std::uint32_t divider_ = 4608;
};

// Ring-buffer runs with GPS in which a card's banks break off. Counter 2 of
// every unit counts 100000 a second, so each row carries the instant its
// unit sampled it; the row's GPS time must lie within two row intervals of
// that instant, before and after the break.
class RingBreaks : public RingBufferTest {
protected:
    static constexpr double kCountsPerSecond = 100000;
    // An instant told by counter 2 is exact to one count.
    static constexpr double kOneCount = 1.0 / kCountsPerSecond;

    void SetUp() override {
        RingBufferTest::SetUp();
        ringBuffer(4608);  // 100 rows a second
        options.infrasoundMode = 1;
        options.gpsUsed = 1;
        options.retryCycle = 2;
    }

    void addUnits(int cards) {
        simulator::GpsClock gps;
        gps.minute = 30;
        gps.running = true;  // 2026-01-01 00:30:00.000 at unit time 0
        for (std::uint8_t c = 0; c < cards; ++c) {
            auto& u = steadyUnit(c, 1000 * (c + 1));
            u.setGps(gps);
            u.setCounter(2, simulator::Signal::ramp(0, kCountsPerSecond));
        }
    }

    // Lets the units run `banks` banks on and serves every card once.
    void bankCycles(int banks) {
        for (int b = 0; b < banks; ++b) {
            rowsDue_ += 128;
            runTo(rowsDue_);
            cycles(1);
        }
    }
    // Serves the cards until a retry has reopened the failed card.
    void serveUntilReopened(std::uint8_t card) {
        for (int turn = 0; turn < 10 && state().cardFailed[card] != 0; ++turn) cycles(1);
        ASSERT_EQ(state().cardFailed[card], 0) << "the retry did not bring the card back";
    }
    // Lets the units run `rows` rows on without a turn of the program.
    void missTurns(std::uint64_t rows) {
        rowsDue_ += rows;
        runTo(rowsDue_);
    }

    // The unit times at which the card's rows were sampled, from its
    // `firstFile`-th file on.
    std::vector<double> expectRowsAtTheirSamplingInstants(std::uint8_t card, std::size_t atLeast,
                                                          std::size_t firstFile = 0) {
        SCOPED_TRACE(::testing::Message() << "card " << int(card));
        const double interval = 1.0 / rowsPerSecond();
        const auto files = logFiles(card);
        std::vector<Row> got;
        for (std::size_t f = firstFile; f < files.size(); ++f)
            for (Row& r : rowsOf(files[f])) got.push_back(std::move(r));
        EXPECT_GE(got.size(), atLeast);
        std::vector<double> instants;
        const bool failedBefore = ::testing::Test::HasFailure();
        double previous = -1;
        double previousStamp = -1;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size(), 18u) << "twelve channels and six GPS cells";
            if (got[i].size() != 18u) break;
            const double sampled = std::stod(got[i][10]) / kCountsPerSecond;
            EXPECT_GT(sampled, previous) << "row " << i << " repeats an earlier one";
            previous = sampled;
            instants.push_back(sampled);
            const double stamped = (std::stod(got[i][15]) * 60 + std::stod(got[i][16])) * 60 + std::stod(got[i][17]);
            EXPECT_NEAR(stamped, 30 * 60 + sampled, 2 * interval)
                << "row " << i << " sampled at unit time " << sampled << ": " << ::testing::PrintToString(got[i]);
            EXPECT_GT(stamped, previousStamp) << "row " << i << " is stamped no later than the row before it";
            previousStamp = stamped;
            if (!failedBefore && ::testing::Test::HasFailure()) break;
        }
        return instants;
    }

    std::uint64_t rowsDue_ = 0;
};

}  // namespace quelt::logger::testing
