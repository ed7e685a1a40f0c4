// Soak of the whole program: Tessalog3's main dialog on the headless backend,
// its own sampling timer in real time, four simulated units on 127.0.0.1-4
// running in real time, measuring for the given minutes while faults hit the
// units at random (reset, FIN, silence, cut, split, late and padded replies,
// links dropped between turns, a unit killed and revived on its port).
//
// Counter 0 (channel 8) of every unit is a ramp, so each row carries its own
// place: in ring-buffer mode eight counts a sampled row, in snapshot mode
// the unit's time. At the end the CSV files are read back and, per card,
// the rows expected, written, lost and duplicated are reported, with gaps
// that follow one of the card's failed turns told apart from gaps anywhere
// else; descriptors and resident memory at the start and the end.
//
// Usage: tessalog3_soak [--minutes M] [--mode snapshot|ring] [--seed N]
//                       [--timeout-ceiling MS] [--keep DIR]
// In ring-buffer mode "lost(failed)" also holds the rows a killed unit never
// sampled while it was down.
// Exit status 0 when no row was lost or duplicated outside a failed turn,
// 1 otherwise, 2 when the set-up failed.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Quelt3.h"
#include "app/main_dialog.h"
#include "program_files.h"
#include "quelt/platform/files.h"
#include "quelt/platform/icmp.h"
#include "quelt/platform/loopback_guard.h"
#include "quelt/platform/tcp.h"
#include "quelt/simulator/unit_sim.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/headless.h"
#include "files/reic_config.h"
#include "window/control_ids.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace logger = quelt::logger;
namespace platform = quelt::platform;
namespace simulator = quelt::simulator;
using Clock = std::chrono::steady_clock;
using quelt::kBankRows;
using quelt::kCards;
using quelt::testing::readWholeFile;
using simulator::Fault;

namespace {

// A count type without scaling: a cell holds the unit's raw word.
constexpr std::uint32_t kPlainCount = 27;
constexpr int kCounterCell = 8;

// Ring-buffer mode: 100 rows a second, a bank every 1.28 s; every card is
// served every 80 ms. Snapshot mode: every card every 40 ms.
constexpr std::uint32_t kRingDivider = 4608;
constexpr std::uint32_t kRingSamplingMs = 80;
constexpr std::uint32_t kSnapshotSamplingMs = 40;
constexpr double kSnapshotCountsPerSecond = 1000.0;

class SilentSound final : public logger::SoundOutput {
public:
    bool play(const fs::path&) override { return true; }
};

class NoLauncher final : public logger::ProcessLauncher {
public:
    bool start(const std::vector<std::string>&) override { return true; }
};

struct Resources {
    long descriptors = 0;
    long rssKb = 0;
};

Resources resources() {
    Resources r;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++r.descriptors;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) r.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    return r;
}

std::vector<std::string> splitCells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    return cells;
}

// What happens to one unit, and how it is counted.
enum class Action { reset, fin, silence, cut, split, late, extra, dropReset, dropFin, kill, count };
const char* actionName(Action a) {
    static const char* names[] = {"RST",  "FIN",         "silence",  "cut",      "split",
                                  "late", "extra bytes", "drop RST", "drop FIN", "kill"};
    return names[static_cast<int>(a)];
}
// Faults that make the turn fail (the card is dropped).
bool failsTheTurn(Action a) {
    return a == Action::reset || a == Action::fin || a == Action::silence || a == Action::cut;
}

struct CardLog {
    // Rows the card had recorded (ring-buffer mode: 128 a bank read) when
    // each of its failed turns began: a gap right there is that turn's.
    std::vector<std::uint64_t> failBoundaries;
    std::uint64_t rowsRecorded = 0;
    int lastBankCount = 0;
    int failed = 0;
    std::uint64_t drops = 0;
    std::array<std::uint64_t, static_cast<int>(Action::count)> actions{};
    // Snapshot mode: reads the unit answered whole.
    std::uint64_t wholeReads = 0;
    std::uint64_t faultedReads = 0;
    // Ring-buffer mode: rows the unit sampled in its earlier lives.
    std::uint64_t earlierRows = 0;
    std::uint64_t earlierOverruns = 0;
    // The action under way, its end and whether the card dropped meanwhile.
    std::optional<Action> pending;
    Clock::time_point pendingUntil{};
    bool droppedWhilePending = false;
    Clock::time_point reviveAt{};
    bool dead = false;
};

class Soak {
public:
    Soak(bool ring, std::uint32_t seed) : ring_(ring), random_(seed) {}

    ~Soak() {
        if (dialog_ && dialog_->isOpen()) dialog_->endDialog(quelt::ui::kIdOk);
        vStopMtimerIRQ();
        dialog_.reset();
        for (std::uint8_t card = 0; card < kCards; ++card) bQueltClose(card);
        platform::setProgramFolder({});
    }

    const fs::path& folder() const { return dir_.path(); }

    bool setUp(std::string& error) {
        // The backend put in its virtual clock; the soak runs the program's
        // waits, file names and sleeps on the real one. The backend's own
        // timers still move with advance().
        platform::setClock(nullptr);
        platform::setProgramFolder(dir_.path());
        char names[48][255] = {};
        NtConfOptions options = logger::testing::libraryNtConfDefaults(dir_.path(), names);
        options.samplingTimeMs = ring_ ? kRingSamplingMs : kSnapshotSamplingMs;
        options.autoStart = 0;
        options.alarmMail = 0;
        options.csvHeader = 0;  // every line of a file is a row
        options.saveDi = 0;
        options.infrasoundMode = 0;
        options.shortFileTransfer = 0;
        options.ftp1Enabled = options.ftp2Enabled = 0;
        options.ringBufferMode = ring_ ? 1 : 0;
        options.clockDividerSetting = static_cast<std::int32_t>(kRingDivider);
        options.retryCycle = 3;
        UnitAddressTable table{};
        for (std::uint8_t card = 0; card < kCards; ++card) {
            if (!startUnit(card, 0, 0.0, error)) return false;
            table.ip1[card] = 127;
            table.ip4[card] = static_cast<std::uint8_t>(card + 1);
            table.port[card] = units_[card]->port();
            table.inUse[card] = 1;
            UnitRecord rec{};
            vQueltHardwareDefault(&rec);
            for (int ch = 0; ch < 12; ++ch) {
                rec.sensorType[ch] = kPlainCount;
                rec.scaleOn[ch] = 0;
                rec.alarmMode[ch] = 0;
                rec.afterUpper[ch] = 1000;
                rec.afterLower[ch] = 0;
            }
            vDbWrite(rec, card);
        }
        if (bWriteCardID(table, (dir_ / "ConfId.cid").c_str()) != 1) return fail(error, "ConfId.cid not written");
        vConfigWrite((dir_ / "NtConf.bin").c_str(), "", "", "", "", "", "", "", "", "", "", options, names);
        if (bQueltSystemStore((dir_ / "ConfMlt.scp").c_str(), UnitAddressTable{}) != 1)
            return fail(error, "ConfMlt.scp not written");
        if (!logger::writeReicConfig({0, 0, 3})) return fail(error, "ReicConfig.bin not written");

        logger::ProgramServices services;
        services.launcher = &launcher_;
        services.sound = &sound_;
        dialog_ = std::make_unique<logger::CVANOMFCDlg>(std::move(services));
        dialog_->open();
        if (!dialog_->isOpen() || dialog_->hasEnded()) return fail(error, "start-up failed");
        // The start-up display: interface ticks 1-5, each frame painted.
        for (int i = 0; i < 200 && dialog_->ws().startupDone == 0; ++i) {
            backend_.advance(100ms);
            backend_.pump();
            if (dialog_->ws().AppState == logger::kStartupDisplay) backend_.paint(*dialog_);
            // The library's defaults for NtConf.bin came with their box.
            backend_.clearBoxes();
        }
        if (dialog_->ws().AppState == logger::kStartupDisplay) backend_.paint(*dialog_);
        if (dialog_->ws().AppState != logger::kIdle) return fail(error, "not idle after start-up");
        return true;
    }

    bool run(Clock::duration length, std::string& error) {
        // Reads of the idle program are not rows.
        for (auto& u : units_) u->clearEvents();
        if (!backend_.click(*dialog_, logger::kStartStop) || dialog_->ws().AppState != logger::kMeasuring) {
            error = fmt::format("the measurement did not start (state {}, boxes: {})", dialog_->ws().AppState,
                                fmt::join(backend_.boxTexts(), " | "));
            return false;
        }
        const auto began = Clock::now();
        const auto end = began + length;
        auto lastAdvance = began;
        // The start figures are taken after 10 s of clean measuring (files
        // open, buffers grown, every card connected); faults follow.
        auto nextFault = began + 11s;
        auto nextEventSweep = began;
        auto nextProgress = began + 60s;
        bool startTaken = false;
        while (Clock::now() < end) {
            backend_.pump();
            observe();
            const auto now = Clock::now();
            // The interface timer runs on the backend's time: keep it with
            // real time.
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastAdvance);
            if (elapsed >= 100ms) {
                backend_.advance(elapsed);
                lastAdvance += elapsed;
            }
            if (!startTaken && now >= began + 10s) {
                // Files open, buffers grown: the start of the flat line.
                start_ = resources();
                startTaken = true;
            }
            if (now >= nextEventSweep) {
                sweepEvents();
                // The headless window keeps every area the graph invalidated,
                // for tests to inspect; the soak never looks, and would
                // otherwise count that list as the program's growth.
                backend_.clearSurfaceAreas();
                nextEventSweep = now + 200ms;
            }
            settlePending(now);
            if (now >= nextFault) {
                injectFault(now);
                nextFault = now + std::chrono::milliseconds(std::uniform_int_distribution<int>(500, 2500)(random_));
            }
            if (now >= nextProgress) {
                const Resources r = resources();
                std::printf("  %3.0f min: %ld descriptors, VmRSS %ld kB\n",
                            std::chrono::duration<double>(now - began).count() / 60.0, r.descriptors, r.rssKb);
                std::fflush(stdout);
                nextProgress += 60s;
            }
            std::this_thread::sleep_for(500us);
        }
        if (!startTaken) start_ = resources();
        // Revive what is dead and let every card serve a few clean turns, so
        // the end figures are those of a healthy program.
        for (std::uint8_t card = 0; card < kCards; ++card) {
            if (units_[card]) units_[card]->clearFault();
            if (log_[card].dead && !revive(card, error)) return false;
            log_[card].pending.reset();
        }
        const auto settle = Clock::now() + 8s;
        while (Clock::now() < settle) {
            backend_.pump();
            observe();
            sweepEvents();
            std::this_thread::sleep_for(500us);
        }
        end_ = resources();
        sweepEvents();
        if (!backend_.click(*dialog_, logger::kStartStop) || dialog_->ws().AppState != logger::kIdle)
            return fail(error, "the measurement did not stop");
        backend_.pump();
        afterStop_ = resources();
        seconds_ = std::chrono::duration<double>(Clock::now() - began).count();
        return true;
    }

    // Reads the files back and prints the table; true when nothing was lost
    // or duplicated outside a failed turn.
    bool report() {
        std::printf("\n%s mode, %.1f min, 4 cards\n", ring_ ? "ring-buffer" : "snapshot", seconds_ / 60.0);
        std::printf("%-5s %10s %10s %9s %12s %11s %10s %8s %7s %8s %s\n", "card", "expected", "written", "no-data",
                    "lost(failed)", "lost(other)", "duplicated", "re-timed", "drops", "overruns", "faults");
        bool clean = true;
        std::vector<std::string> notes;
        for (std::uint8_t card = 0; card < kCards; ++card) {
            CardLog& l = log_[card];
            std::vector<double> places;
            std::uint64_t noData = 0, broken = 0;
            for (const fs::path& f : logFiles(card)) {
                const std::string text = readWholeFile(f);
                if (!text.empty() && text.back() != '\n') ++broken;
                std::istringstream in(text);
                std::string line;
                while (std::getline(in, line)) {
                    if (line.empty()) continue;
                    auto cells = splitCells(line);
                    if (!ring_ && cells.size() >= 2) cells.erase(cells.begin(), cells.begin() + 2);
                    if (cells.size() != 12) {
                        ++broken;
                        continue;
                    }
                    if (cells[0] == "--") {
                        ++noData;
                        continue;
                    }
                    places.push_back(std::strtod(cells[kCounterCell].c_str(), nullptr));
                }
            }
            std::uint64_t lostFailed = 0, lostOther = 0, duplicated = 0, retimed = 0;
            int gapsShown = 0;
            std::uint64_t expected = 0, overruns = 0;
            if (ring_) {
                // Each row eight counts on from the one before; a gap that
                // begins where a failed turn began is that turn's. The retry
                // that ends failed turns writes the unit's configuration
                // again, clock divider included, and the unit restarts its
                // sampling clock: in the next banks the row times step once
                // by a period and a fraction. That is a shifted time line,
                // no row lost, and is counted apart.
                for (std::size_t i = 1; i < places.size(); ++i) {
                    const double raw = (places[i] - places[i - 1]) / 8;
                    const long long step = std::llround(raw);
                    if (raw <= 0) {
                        ++duplicated;
                        continue;
                    }
                    if (std::fabs(raw - 1) < 1e-9) continue;
                    const auto after = std::upper_bound(l.failBoundaries.begin(), l.failBoundaries.end(), i);
                    const bool atBoundary = after != l.failBoundaries.begin() && *(after - 1) == i;
                    const bool afterRetry = after != l.failBoundaries.begin() && i - *(after - 1) <= 3 * 128;
                    if (atBoundary) {
                        if (step > 1) lostFailed += static_cast<std::uint64_t>(step - 1);
                    } else if (afterRetry && raw < 3) {
                        ++retimed;
                    } else if (step != 1) {
                        lostOther += step > 1 ? static_cast<std::uint64_t>(step - 1) : 0;
                        if (gapsShown++ < 10)
                            notes.push_back(fmt::format(
                                "      card {}: a step of {:.3f} rows before row {} (failed turns began at row {} and "
                                "{})",
                                card, raw, i,
                                after == l.failBoundaries.begin() ? -1 : static_cast<long long>(*(after - 1)),
                                after == l.failBoundaries.end() ? -1 : static_cast<long long>(*after)));
                    }
                }
                expected = l.earlierRows + sampledRows(card);
                overruns = l.earlierOverruns + units_[card]->overruns();
            } else {
                // A snapshot row carries the unit's time: it only grows.
                for (std::size_t i = 1; i < places.size(); ++i)
                    if (places[i] <= places[i - 1]) ++duplicated;
                expected = l.wholeReads;
                const std::uint64_t distinct = places.size() - duplicated;
                if (expected > distinct) lostOther = expected - distinct;
            }
            std::string faults;
            for (int a = 0; a < static_cast<int>(Action::count); ++a)
                if (l.actions[a])
                    faults += fmt::format("{}{} {}", faults.empty() ? "" : ", ", l.actions[a],
                                          actionName(static_cast<Action>(a)));
            std::printf("%-5d %10llu %10zu %9llu %12llu %11llu %10llu %8llu %7llu %8llu %s\n", card,
                        static_cast<unsigned long long>(expected), places.size(),
                        static_cast<unsigned long long>(noData), static_cast<unsigned long long>(lostFailed),
                        static_cast<unsigned long long>(lostOther), static_cast<unsigned long long>(duplicated),
                        static_cast<unsigned long long>(retimed), static_cast<unsigned long long>(l.drops),
                        static_cast<unsigned long long>(overruns), faults.c_str());
            for (const auto& n : notes) std::printf("%s\n", n.c_str());
            notes.clear();
            if (broken)
                std::printf("      card %d: %llu broken lines or files\n", card,
                            static_cast<unsigned long long>(broken));
            if (lostOther || duplicated || broken) clean = false;
        }
        std::printf("descriptors: %ld at the start, %ld at the end, %ld after the stop\n", start_.descriptors,
                    end_.descriptors, afterStop_.descriptors);
        std::printf("VmRSS: %ld kB at the start, %ld kB at the end, %ld kB after the stop\n", start_.rssKb, end_.rssKb,
                    afterStop_.rssKb);
        std::printf("message boxes: %zu\n", backend_.boxTexts().size());
        for (const auto& t : backend_.boxTexts()) std::printf("  box: %s\n", t.c_str());
        return clean;
    }

private:
    static bool fail(std::string& error, const char* what) {
        error = what;
        return false;
    }

    // A unit for the card on 127.0.0.(card + 1): channels steady, counter 0
    // a ramp from `counterBase` (a revived unit carries on where the killed
    // one stopped).
    bool startUnit(std::uint8_t card, std::uint16_t port, double counterBase, std::string& error) {
        simulator::UnitOptions o;
        o.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
        o.port = port;
        o.virtualTime = false;
        auto unit = std::make_unique<simulator::UnitSimulator>(o);
        // The killed unit's port may linger a moment.
        bool started = false;
        for (int attempt = 0; attempt < 50 && !started; ++attempt) {
            started = unit->start(&error);
            if (!started) std::this_thread::sleep_for(100ms);
        }
        if (!started) return false;
        for (int k = 0; k < 8; ++k) unit->setAnalog(k, simulator::Signal::steady(1000 * (card + 1) + k));
        unit->setCounter(0, simulator::Signal::ramp(counterBase, countsPerSecond()));
        for (int c = 1; c < 4; ++c) unit->setCounter(c, simulator::Signal::steady(100 + c));
        counterBase_[card] = counterBase;
        units_[card] = std::move(unit);
        return true;
    }

    double countsPerSecond() const {
        return ring_ ? 8.0 * simulator::kSamplingClockHz / kRingDivider : kSnapshotCountsPerSecond;
    }

    // Rows the unit sampled in its present life: complete banks and the
    // complete rows of the bank being filled.
    std::uint64_t sampledRows(std::uint8_t card) const {
        const auto& u = *units_[card];
        return u.completedBanks() * kBankRows + (u.statusWord() & 0x3FFu) / 8;
    }

    // After every pump: failed turns and bank reads of each card.
    void observe() {
        const logger::WorkingState& s = dialog_->ws();
        for (int card = 0; card < kCards; ++card) {
            CardLog& l = log_[card];
            if (ring_ && s.bankCount[card] != l.lastBankCount) {
                // A bank read that did not drop the card put 128 rows in its file.
                if (s.cardFailed[card] == 0) l.rowsRecorded += 128u * (s.bankCount[card] - l.lastBankCount);
                l.lastBankCount = s.bankCount[card];
            }
            if (s.cardFailed[card] == 1 && l.failed == 0) {
                ++l.drops;
                l.failBoundaries.push_back(l.rowsRecorded);
                if (l.pending) l.droppedWhilePending = true;
            }
            l.failed = s.cardFailed[card];
        }
    }

    // Snapshot reads each unit decoded; the log is emptied so it never
    // grows. Only between pumps: no read of the program is then under way.
    void sweepEvents() {
        for (int card = 0; card < kCards; ++card) {
            if (!units_[card]) continue;
            const auto events = units_[card]->events();
            units_[card]->clearEvents();
            if (ring_) continue;
            for (const auto& e : events)
                if (e.kind == simulator::Event::Kind::read && e.reg == simulator::reg::kSnapshot)
                    ++log_[card].wholeReads;
        }
    }

    // Ends the action under way once its turn failed or its time is up.
    void settlePending(Clock::time_point now) {
        std::string error;
        for (std::uint8_t card = 0; card < kCards; ++card) {
            CardLog& l = log_[card];
            if (l.dead && now >= l.reviveAt) {
                if (!revive(card, error)) std::fprintf(stderr, "soak: card %d not revived: %s\n", card, error.c_str());
                continue;
            }
            if (!l.pending || l.dead) continue;
            if (!l.droppedWhilePending && now < l.pendingUntil) continue;
            // The events up to now are counted before the fault goes.
            sweepEvents();
            units_[card]->clearFault();
            if (!ring_ && failsTheTurn(*l.pending) && l.droppedWhilePending) {
                // That read was decoded but never answered whole.
                ++l.faultedReads;
                if (l.wholeReads > 0) --l.wholeReads;
            }
            l.pending.reset();
        }
    }

    bool revive(std::uint8_t card, std::string& error) {
        CardLog& l = log_[card];
        const std::uint16_t port = dialog_->ws().cardTable.port[card];
        if (!startUnit(card, port, reviveBase_[card], error)) return false;
        l.dead = false;
        return true;
    }

    void injectFault(Clock::time_point now) {
        const auto card = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, kCards - 1)(random_));
        CardLog& l = log_[card];
        if (l.pending || l.dead || l.failed) return;
        const auto action =
            static_cast<Action>(std::uniform_int_distribution<int>(0, static_cast<int>(Action::count) - 1)(random_));
        auto& unit = *units_[card];
        // Snapshot turns read register 31; ring-buffer turns read the
        // status, then a bank.
        const int command = ring_ ? (std::bernoulli_distribution(0.7)(random_) ? 0xE0 : 0xEC) : 0xFF;
        const std::size_t length = simulator::replyLength(static_cast<std::uint8_t>(command & 0x1F));
        Fault f;
        f.command = command;
        f.count = 1;
        switch (action) {
        case Action::reset: f.kind = Fault::Kind::resetLink; break;
        case Action::fin: f.kind = Fault::Kind::closeLink; break;
        case Action::silence: f.kind = Fault::Kind::noReply; break;
        case Action::cut:
            f.kind = Fault::Kind::truncated;
            f.keepBytes = std::uniform_int_distribution<std::size_t>(0, length - 1)(random_);
            break;
        case Action::split:
            f.kind = Fault::Kind::chunked;
            f.chunkSize = std::uniform_int_distribution<std::size_t>(1, length > 64 ? 512 : 8)(random_);
            f.delay = 1ms;
            if (length > 64 && f.chunkSize < 64) f.chunkSize = 64;  // a bank in at most 65 pieces
            break;
        case Action::late:
            f.kind = Fault::Kind::delay;
            f.delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 60)(random_));
            break;
        case Action::extra:
            f.kind = Fault::Kind::extraBytes;
            f.extraCount = std::uniform_int_distribution<std::size_t>(1, 64)(random_);
            f.extraByte = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_));
            break;
        case Action::dropReset:
        case Action::dropFin: unit.dropConnections(action == Action::dropReset); break;
        case Action::kill: {
            sweepEvents();
            if (ring_) {
                l.earlierRows += sampledRows(card);
                l.earlierOverruns += unit.overruns();
            }
            // The revived unit's counter goes on from where the killed one's
            // stands: its rows come after every row of the killed one.
            const double t = std::chrono::duration<double>(unit.unitTime()).count();
            reviveBase_[card] = counterBase_[card] + std::ceil(t * countsPerSecond() / 8) * 8 + 8;
            unit.stop();
            l.dead = true;
            l.reviveAt = now + std::chrono::milliseconds(std::uniform_int_distribution<int>(1000, 8000)(random_));
            break;
        }
        case Action::count: return;
        }
        ++l.actions[static_cast<int>(action)];
        if (f.kind != Fault::Kind::none) {
            sweepEvents();
            unit.setFault(f);
            l.pending = action;
            l.droppedWhilePending = false;
            l.pendingUntil = now + 3s;
        }
    }

    // The card's CSV files in the order they were started.
    std::vector<fs::path> logFiles(std::uint8_t card) const { return logger::testing::cardLogFiles(dir_.path(), card); }

    bool ring_;
    std::mt19937 random_;
    platform::ScopedLoopbackGuard guard_;
    platform::ScriptedEchoProber echo_{platform::EchoResult::reply};
    platform::ScopedEchoProber echoScope_{echo_};
    quelt::testing::TempDir dir_;
    quelt::ui::HeadlessBackend backend_;
    SilentSound sound_;
    NoLauncher launcher_;
    std::array<std::unique_ptr<simulator::UnitSimulator>, kCards> units_;
    std::array<double, kCards> counterBase_{};
    std::array<double, kCards> reviveBase_{};
    std::array<CardLog, kCards> log_{};
    std::unique_ptr<logger::CVANOMFCDlg> dialog_;
    Resources start_, end_, afterStop_;
    double seconds_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    double minutes = 30;
    bool ring = false;
    std::uint32_t seed = static_cast<std::uint32_t>(std::random_device{}());
    std::string keep;
    long ceilingMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--minutes" && hasValue) {
            minutes = std::strtod(argv[++i], nullptr);
        } else if (a == "--mode" && hasValue) {
            const std::string m = argv[++i];
            if (m != "ring" && m != "snapshot") {
                std::fprintf(stderr, "soak: mode is snapshot or ring\n");
                return 2;
            }
            ring = m == "ring";
        } else if (a == "--seed" && hasValue) {
            seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--timeout-ceiling" && hasValue) {
            ceilingMs = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--keep" && hasValue) {
            keep = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--minutes M] [--mode snapshot|ring] [--seed N] [--timeout-ceiling MS] [--keep DIR]\n",
                argv[0]);
            return 2;
        }
    }
    if (!(minutes > 0) || minutes > 24 * 60) {
        std::fprintf(stderr, "soak: minutes from above 0 to 1440\n");
        return 2;
    }
    // The program waits up to 10 s for a silent unit, and everything else
    // waits with it; a ceiling shows what the other faults alone do.
    std::optional<platform::ScopedTimeoutCeiling> ceiling;
    if (ceilingMs > 0) ceiling.emplace(std::chrono::milliseconds(ceilingMs));
    std::printf("soak: %s mode for %.1f min, seed %u, %s\n", ring ? "ring-buffer" : "snapshot", minutes, seed,
                ceilingMs > 0 ? fmt::format("waits for a unit cut to {} ms", ceilingMs).c_str()
                              : "the program's own waits for a unit");
    std::fflush(stdout);
    Soak soak(ring, seed);
    std::string error;
    if (!soak.setUp(error) ||
        !soak.run(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::ratio<60>>(minutes)),
                  error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 2;
    }
    const bool clean = soak.report();
    if (!keep.empty()) {
        std::error_code ec;
        fs::copy(soak.folder(), keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) std::fprintf(stderr, "soak: files not kept: %s\n", ec.message().c_str());
    }
    return clean ? 0 : 1;
}
