// The real program's CSV files in ring-buffer mode after a Stop cut short
// at a later card: the card stopped and drained before it begins its run
// again with a part of a bank in its current file. That file ends there and
// each later one begins with a bank's first row, as the file names fetched
// for the uploads and the times of a file's first row need. Each row keeps
// the instant it was sampled and each finished file reaches the FTP server
// once, under its own name.
#include <map>
#include <set>

#include "ring_program.h"

namespace quelt::logger::testing {
namespace {

#ifdef QUELT_HAVE_XTEST

constexpr std::uint32_t kBankRows = 128;

// Where in card 0's bank the press lands: the rows of that bank drained at
// the Stop would decide where in a bank its files change from then on, were
// its next file not begun with its next bank.
struct PressInBank {
    const char* name;
    std::uint32_t fromRow;
    std::uint32_t toRow;
};

void PrintTo(const PressInBank& press, std::ostream* out) { *out << press.name; }

class RingFilesInTheProgram : public RingUnitsInTheProgram, public ::testing::WithParamInterface<PressInBank> {
protected:
    // 200 rows a second: a file of 4096 rows lasts 20.48 s and a bank
    // 0.64 s, of which each card is served every 80 ms; the finished files
    // go to FTP target 1 on the test's server.
    void configure() override {
        server = std::make_unique<FtpTestServer>(serverDir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
        if (!server->started()) return;
        useFtp(*server);
        options.clockDividerSetting = 2304;
    }

    // Rows in the bank the card's unit is filling now.
    std::uint32_t rowsInFillingBank(std::uint8_t card) {
        return (unit(card).registerValue(simulator::reg::kStatus) & 0x3FFu) / 8;
    }
    // Waits until the unit fills its bank between rows `from` and `to`.
    bool fillingBankAt(std::uint8_t card, std::uint32_t from, std::uint32_t to) {
        const auto end = Clock::now() + 5s;
        while (Clock::now() < end) {
            const std::uint32_t rows = rowsInFillingBank(card);
            if (rows >= from && rows < to) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The unit time at which the card's unit took the first run written to
    // it after `after` (its seconds); -1 when none was.
    double runBegun(std::uint8_t card, double after) {
        for (const simulator::Event& e : unit(card).events()) {
            const double at = std::chrono::duration<double>(e.unitTime).count();
            if (e.kind == simulator::Event::Kind::write && e.reg == simulator::reg::kMode && (e.value & 0x100u) != 0 &&
                at > after)
                return at;
        }
        return -1;
    }

    // Every CSV file on the server below target 1's folder, by name.
    std::map<std::string, std::vector<fs::path>> remoteFiles() const {
        std::map<std::string, std::vector<fs::path>> found;
        const fs::path top = server->root() / "data" / "csv7";
        if (!fs::exists(top)) return found;
        for (const auto& e : fs::recursive_directory_iterator(top))
            if (e.is_regular_file()) found[e.path().filename().string()].push_back(e.path());
        return found;
    }
    // How often a file of this name was stored.
    int stores(const std::string& name) const {
        int n = 0;
        for (const std::string& line : server->log()) {
            if (line.rfind("STOR ", 0) != 0) continue;
            if (fs::path(line.substr(5)).filename() == name) ++n;
        }
        return n;
    }
    // The file is on the server as it stands in LogFile.
    bool uploadedAsWritten(const fs::path& local) const {
        const auto remote = remoteFiles();
        const auto it = remote.find(local.filename().string());
        return it != remote.end() && it->second.size() == 1 && readWholeFile(it->second[0]) == readWholeFile(local);
    }

    std::unique_ptr<FtpTestServer> server;
};

// What the rows of a card's files say about their stamps.
struct Stamps {
    std::size_t rows = 0;
    std::size_t off = 0;     // more than two intervals from the sampling instant
    double worstOff = 0;     // seconds, signed
    std::string firstOff;    // where the first such row is
    double largestBack = 0;  // seconds a row is stamped before the row above it
    std::string largestBackAt;
};

// Two cards; Stop is pressed while card 0's unit fills a bank and card 1's
// unit dies at the Stop's own write to it. Card 0 was stopped and its
// part-filled bank drained, then its run began again; card 1's unit is back
// 4 s later. The measurement goes on until card 0 has changed files twice,
// then Stop. Card 0's files from then on begin with a bank's first row;
// every row of both cards is stamped within two intervals of its sampling
// instant, never before the row above it, and every file of each card is on
// the server once, as written.
TEST_P(RingFilesInTheProgram, FilesOfACardResumedAfterAStopCutShortKeepTheirTimesAndAreUploaded) {
    ASSERT_TRUE(server && server->started()) << "the FTP server did not start";
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(fillingBankAt(0, GetParam().fromRow, GetParam().toRow)) << "card 0's unit does not fill its banks";
    diesAtItsNextConfiguration(1);
    const double pressed0 = unitSeconds(0);
    press();
    ASSERT_TRUE(died(1)) << "the Stop wrote nothing to card 1's unit";
    ASSERT_TRUE(runs(0, true, 10s)) << "card 0 does not measure on after the Stop cut short";
    std::this_thread::sleep_for(4s);
    unit(1).setPowered(true);
    // Card 0 changes files as its new run begins and 4096 rows (20.48 s)
    // later; 2 s of rows more show whether the error of a stamp would run on.
    const auto limit = Clock::now() + 60s;
    while (logFiles(0).size() < 3 && Clock::now() < limit) std::this_thread::sleep_for(100ms);
    ASSERT_GE(logFiles(0).size(), 3u) << "card 0 did not change files twice: its files hold " << rows(0).size()
                                      << " rows\n"
                                      << readWholeFile(log);
    std::this_thread::sleep_for(2s);
    press();
    ASSERT_TRUE(runs(0, false, 10s) && runs(1, false, 10s)) << "the Stop did not stop both units";
    // The Stop sends each card's last file after the changes' uploads.
    const auto uploaded = Clock::now() + 30s;
    auto lastFilesThere = [&] {
        for (std::uint8_t c = 0; c < 2; ++c)
            if (logFiles(c).empty() || !uploadedAsWritten(logFiles(c).back())) return false;
        return true;
    };
    while (!lastFilesThere() && Clock::now() < uploaded) std::this_thread::sleep_for(100ms);
    endProgram();

    const double interval = rowInterval();
    Stamps stamps[2];
    // Where in a bank of card 0's new run each of its later files begins,
    // counted from the run's first row.
    const double begun = runBegun(0, pressed0);
    ASSERT_GT(begun, 0) << "card 0's run did not begin again after the Stop";
    double firstOfRun = -1;
    std::vector<long long> changes;
    // Rows of card 0's new run its unit sampled but the files lack.
    long long missing = 0;
    for (std::uint8_t c = 0; c < 2; ++c) {
        Stamps& s = stamps[c];
        const auto files = logFiles(c);
        double previous = -1, previousSampled = -1;
        for (std::size_t f = 0; f < files.size(); ++f) {
            const auto rows = rowsOf(files[f]);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                ASSERT_EQ(rows[i].size(), 18u) << files[f] << " row " << i;
                const double sampled = std::stod(rows[i][10]) / kCountsPerSecond;
                const double stamped =
                    (std::stod(rows[i][15]) * 60 + std::stod(rows[i][16])) * 60 + std::stod(rows[i][17]);
                const double error = stamped - (30 * 60 + sampled);
                const std::string where = fmt::format("file {} row {} (sampled at {:.3f} s)", f + 1, i + 1, sampled);
                if (std::fabs(error) > 2 * interval) {
                    if (s.off++ == 0) s.firstOff = where;
                    if (std::fabs(error) > std::fabs(s.worstOff)) s.worstOff = error;
                }
                if (previous >= 0 && previous - stamped > s.largestBack) {
                    s.largestBack = previous - stamped;
                    s.largestBackAt = where;
                }
                // The unit samples a run's first row as it takes the run
                // (the counter tells that instant to a count).
                const bool ofNewRun = c == 0 && sampled > begun - 1 / kCountsPerSecond;
                if (ofNewRun && firstOfRun < 0) firstOfRun = sampled;
                if (ofNewRun && i == 0 && f > 0)
                    changes.push_back(std::llround((sampled - firstOfRun) / interval) % kBankRows);
                if (c == 0 && previousSampled > begun)
                    missing += std::llround((sampled - previousSampled) / interval) - 1;
                previous = stamped;
                previousSampled = sampled;
                ++s.rows;
            }
        }
    }

    // Uploads: each file once under its own name, as written.
    const auto remote = remoteFiles();
    std::size_t written[2] = {}, sound[2] = {};
    std::string faults;
    std::set<std::string> local;
    for (std::uint8_t c = 0; c < 2; ++c) {
        for (const fs::path& f : logFiles(c)) {
            const std::string name = f.filename().string();
            local.insert(name);
            ++written[c];
            const auto it = remote.find(name);
            const std::size_t copies = it == remote.end() ? 0 : it->second.size();
            const bool same = copies == 1 && readWholeFile(it->second[0]) == readWholeFile(f);
            const int stored = stores(name);
            if (copies == 1 && same && stored == 1)
                ++sound[c];
            else
                faults += fmt::format("\n  card {} {}: stored {} times, {} copies on the server{}", c, name, stored,
                                      copies, copies == 1 && !same ? ", not as written" : "");
        }
    }
    for (const auto& [name, paths] : remote)
        if (local.count(name) == 0) faults += fmt::format("\n  {} on the server was never written", name);

    std::string changedAt;
    for (long long row : changes) changedAt += fmt::format(" {}", row);
    std::printf(
        "[ measured ] card 0's files after the cut-short Stop begin at rows%s of a bank, %lld rows of its new run "
        "missing; rows off by "
        "more than two intervals: card 0 %zu of %zu (worst %+.3f s), card 1 %zu of %zu (worst %+.3f s); largest step "
        "back: card 0 %.3f s, card 1 %.3f s; files uploaded once as written / written: card 0 %zu/%zu, card 1 "
        "%zu/%zu\n",
        changedAt.c_str(), missing, stamps[0].off, stamps[0].rows, stamps[0].worstOff, stamps[1].off, stamps[1].rows,
        stamps[1].worstOff, stamps[0].largestBack, stamps[1].largestBack, sound[0], written[0], sound[1], written[1]);
    EXPECT_GE(changes.size(), 2u) << "card 0 did not change files twice after the Stop";
    for (long long row : changes) EXPECT_EQ(row, 0) << "card 0's file changes inside a bank";
    for (std::uint8_t c = 0; c < 2; ++c) {
        EXPECT_EQ(stamps[c].off, 0u) << "card " << int(c) << ": rows stamped away from their sampling instant, "
                                     << "the first " << stamps[c].firstOff;
        EXPECT_EQ(stamps[c].largestBack, 0.0)
            << "card " << int(c) << ": a row stamped before the row above it, " << stamps[c].largestBackAt;
        EXPECT_EQ(sound[c], written[c]) << "card " << int(c) << ": files not uploaded once as written";
    }
    EXPECT_TRUE(faults.empty()) << "uploads:" << faults;
}

// Half-way through a bank the files change in its second half; near its
// end, in its first quarter.
INSTANTIATE_TEST_SUITE_P(Presses, RingFilesInTheProgram,
                         ::testing::Values(PressInBank{"HalfWayThroughABank", 40, 56},
                                           PressInBank{"NearTheEndOfABank", 100, 110}),
                         [](const ::testing::TestParamInfo<PressInBank>& info) { return info.param.name; });

#endif  // QUELT_HAVE_XTEST

}  // namespace
}  // namespace quelt::logger::testing
