// The real program's window keeping up with its own timer: Tessalog3 on the
// wx backend under an Xvfb of the bench's own, two and then four simulated
// units on 127.0.0.x polled every 10 ms, measuring from its automatic start.
// For each, card 0's rows per second while the trend graph fills (each
// column only adds itself) and once it is full (every new column scrolls
// the picture), each as a share of the rows the sampling timer asks for
// (targets: >= 0.95 full), their ratio full to filling (target >= 0.95),
// and the share of wall time the program's UI thread was busy, from the
// main thread's CPU time in /proc. Then the share of banks kept in
// ring-buffer mode (see BM_RingWindowBanksKept).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_files.h"
#include "quelt/platform/loopback_guard.h"
#include "quelt/simulator/unit_sim.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/testing/virtual_display.h"
#include "quelt/unit_protocol.h"

namespace {

namespace fs = std::filesystem;
namespace simulator = quelt::simulator;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The plot is 1018 columns wide and takes one column per polling cycle:
// filling is measured well inside it, full well after it.
constexpr int kFillFrom = 100;
constexpr int kFillTo = 900;
constexpr int kFullFrom = 1300;
constexpr auto kFullPhase = 20s;

// CPU time of a process's main thread, in seconds.
double mainThreadCpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Snapshot reads a unit answered so far: one per tick of its card.
int snapshots(const simulator::UnitSimulator& unit) {
    int n = 0;
    for (const auto& e : unit.events())
        if (e.kind == simulator::Event::Kind::read && e.reg == quelt::unit::reg::kSnapshot) ++n;
    return n;
}

struct Mark {
    Clock::time_point at;
    int rows = 0;  // card 0's snapshots
    double cpu = 0;
};

struct Phase {
    double rowsPerSecond = 0;
    double busyShare = 0;
};

Phase between(const Mark& a, const Mark& b) {
    const double wall = std::chrono::duration<double>(b.at - a.at).count();
    if (wall <= 0) return {};
    return {(b.rows - a.rows) / wall, (b.cpu - a.cpu) / wall};
}

// Rows per second and card the program's timer asks for: it ticks every
// polling period divided among the cards, never under 5 ms, and serves one
// card per tick.
double nominalRowsPerSecond(int cards, int pollingMs) {
    const double tickMs = std::max(5.0, static_cast<double>(pollingMs) / cards);
    return 1000.0 / (tickMs * cards);
}

constexpr int kPollingMs = 10;

// Units on real time at 127.0.0.1 upwards, as the program's own timer runs:
// each analogue channel a sine of its own, the counters steady. false, with
// the reason in error, when one cannot listen.
bool startUnits(int cards, std::vector<std::unique_ptr<simulator::UnitSimulator>>& units,
                std::vector<const simulator::UnitSimulator*>& table, std::string& error) {
    for (std::uint8_t card = 0; card < cards; ++card) {
        simulator::UnitOptions o;
        o.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
        o.virtualTime = false;
        units.push_back(std::make_unique<simulator::UnitSimulator>(o));
        if (!units.back()->start(&error)) return false;
        for (int k = 0; k < 8; ++k)
            units.back()->setAnalog(k, simulator::Signal::sine(32768, 20000, 0.2 * (k + 1) + card));
        for (int c = 0; c < 4; ++c) units.back()->setCounter(c, simulator::Signal::steady(300 + 100 * c));
        table.push_back(units.back().get());
    }
    return true;
}

// Tessalog3 on the bench's display with folder as its program folder.
pid_t startProgram(const fs::path& folder, const quelt::ui::testing::VirtualDisplay& display) {
    return quelt::ui::testing::spawn(
        {TESSALOG3_PROGRAM, "--folder", folder.string()},
        {"DISPLAY=" + display.name(), "XDG_RUNTIME_DIR=" + folder.string(), "NO_AT_BRIDGE=1"}, folder,
        folder / "tessalog3.log");
}

void BM_WindowRowsFullVsFilling(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    quelt::platform::ScopedLoopbackGuard guard;
    quelt::testing::TempDir dir;
    quelt::ui::testing::VirtualDisplay display(dir.path());
    if (!display.ok()) {
        state.SkipWithError("no Xvfb display");
        return;
    }
    std::vector<std::unique_ptr<simulator::UnitSimulator>> units;
    std::vector<const simulator::UnitSimulator*> table;
    if (std::string error; !startUnits(cards, units, table, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (!quelt::logger::testing::writeAutoStartFolder(dir.path(), table, kPollingMs)) {
        state.SkipWithError("program folder not written");
        return;
    }

    Mark fillStart, fillEnd, fullStart, fullEnd;
    bool measured = false;
    for (auto _ : state) {
        const pid_t pid = startProgram(dir.path(), display);
        if (pid <= 0) break;
        // The measurement starts after the start-up display; the columns
        // are counted from the first CSV file on, by the last card's reads
        // (the last card in use writes the column).
        const auto giveUp = Clock::now() + 150s;
        while (Clock::now() < giveUp && quelt::logger::testing::cardLogFiles(dir.path(), 0).empty())
            std::this_thread::sleep_for(20ms);
        const int columnsBefore = snapshots(*units.back());
        auto mark = [&] { return Mark{Clock::now(), snapshots(*units[0]), mainThreadCpu(pid)}; };
        auto waitColumns = [&](int columns) {
            while (Clock::now() < giveUp && snapshots(*units.back()) - columnsBefore < columns)
                std::this_thread::sleep_for(50ms);
            return mark();
        };
        fillStart = waitColumns(kFillFrom);
        fillEnd = waitColumns(kFillTo);
        fullStart = waitColumns(kFullFrom);
        std::this_thread::sleep_for(kFullPhase);
        fullEnd = mark();
        measured = Clock::now() < giveUp;
        ::kill(pid, SIGTERM);  // the close box
        if (quelt::ui::testing::waitFor(pid, 20s) < 0) std::fprintf(stderr, "Tessalog3 did not end; killed\n");
    }
    if (!measured) {
        state.SkipWithError("the program did not measure in time; see its log in the bench's folder");
        return;
    }
    const Phase filling = between(fillStart, fillEnd);
    const Phase full = between(fullStart, fullEnd);
    const double nominal = nominalRowsPerSecond(cards, kPollingMs);
    const double ratio = filling.rowsPerSecond > 0 ? full.rowsPerSecond / filling.rowsPerSecond : 0.0;
    state.counters["rows_per_s_filling"] = filling.rowsPerSecond;
    state.counters["rows_per_s_full"] = full.rowsPerSecond;
    state.counters["share_filling"] = filling.rowsPerSecond / nominal;
    state.counters["share_full"] = full.rowsPerSecond / nominal;
    state.counters["full_per_filling"] = ratio;
    state.counters["ui_busy_filling"] = filling.busyShare;
    state.counters["ui_busy_full"] = full.busyShare;
    double load[3] = {};
    const int loads = ::getloadavg(load, 3);
    std::printf(
        "Tessalog3 on wx, %d units at %d ms (nominal %.0f rows/s per card): card 0 %.1f rows/s (%.3f) while the "
        "graph fills, %.1f rows/s (%.3f, target >= 0.95) once it is full; full/filling %.3f (target >= 0.95); UI "
        "thread busy share %.3f filling, %.3f full; load average %.2f\n",
        cards, kPollingMs, nominal, filling.rowsPerSecond, filling.rowsPerSecond / nominal, full.rowsPerSecond,
        full.rowsPerSecond / nominal, ratio, filling.busyShare, full.busyShare, loads > 0 ? load[0] : -1.0);
}
BENCHMARK(BM_WindowRowsFullVsFilling)->Arg(2)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Ring-buffer mode in the real window, each card's turn coming well before
// its unit's next bank: one unit at the top rate, divider 31 (14864 rows a
// second, a bank every 8.6 ms), polled every 5 ms; two units at divider 72
// (6400 rows a second, a bank every 20 ms) polled every 10 ms. The banks a
// unit completed and the ones it overwrote unread give, in the same run,
// the share of its rows the program kept (target >= 0.99) while the graph
// moves a bank's worth of columns at a time. With one unit the card shown is
// the one whose rows write the graph's columns; with two it is not.
constexpr auto kRingWarmUp = 3s;
constexpr auto kRingPhase = 10s;

struct UnitBanks {
    std::uint64_t completed = 0;
    std::uint64_t lost = 0;
};

void BM_RingWindowBanksKept(benchmark::State& state) {
    const int cards = static_cast<int>(state.range(0));
    const int divider = static_cast<int>(state.range(1));
    const int pollingMs = static_cast<int>(state.range(2));
    quelt::platform::ScopedLoopbackGuard guard;
    quelt::testing::TempDir dir;
    quelt::ui::testing::VirtualDisplay display(dir.path());
    if (!display.ok()) {
        state.SkipWithError("no Xvfb display");
        return;
    }
    std::vector<std::unique_ptr<simulator::UnitSimulator>> units;
    std::vector<const simulator::UnitSimulator*> table;
    if (std::string error; !startUnits(cards, units, table, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (!quelt::logger::testing::writeAutoStartFolder(dir.path(), table, pollingMs, divider)) {
        state.SkipWithError("program folder not written");
        return;
    }
    auto banks = [&] {
        UnitBanks b;
        for (const auto& u : units) {
            b.completed += u->completedBanks();
            b.lost += u->overruns();
        }
        return b;
    };

    UnitBanks first, last;
    double cpuFirst = 0, cpuLast = 0;
    Clock::time_point from, to;
    bool measured = false;
    for (auto _ : state) {
        const pid_t pid = startProgram(dir.path(), display);
        if (pid <= 0) break;
        const auto giveUp = Clock::now() + 150s;
        while (Clock::now() < giveUp && quelt::logger::testing::cardLogFiles(dir.path(), 0).empty())
            std::this_thread::sleep_for(20ms);
        if (Clock::now() < giveUp) {
            std::this_thread::sleep_for(kRingWarmUp);
            first = banks();
            cpuFirst = mainThreadCpu(pid);
            from = Clock::now();
            std::this_thread::sleep_for(kRingPhase);
            last = banks();
            cpuLast = mainThreadCpu(pid);
            to = Clock::now();
            measured = true;
        }
        ::kill(pid, SIGTERM);
        if (quelt::ui::testing::waitFor(pid, 20s) < 0) std::fprintf(stderr, "Tessalog3 did not end; killed\n");
    }
    if (!measured) {
        state.SkipWithError("the program did not measure in time; see its log in the bench's folder");
        return;
    }
    const double completed = static_cast<double>(last.completed - first.completed);
    const double lost = static_cast<double>(last.lost - first.lost);
    const double kept = completed > 0 ? (completed - lost) / completed : 0.0;
    const double busy = (cpuLast - cpuFirst) / std::chrono::duration<double>(to - from).count();
    state.counters["banks_kept"] = kept;
    state.counters["ui_busy"] = busy;
    std::printf(
        "Tessalog3 on wx, ring-buffer mode, %d units at divider %d (%.0f rows/s each) polled every %d ms: %.0f of "
        "%.0f banks kept (%.4f, target >= 0.99); UI thread busy share %.3f\n",
        cards, divider, static_cast<double>(quelt::unit::kSamplingClockHz) / divider, pollingMs, completed - lost,
        completed, kept, busy);
}
BENCHMARK(BM_RingWindowBanksKept)
    ->Args({1, 31, 5})
    ->Args({2, 72, 10})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
