// The program headless against four simulated units on loopback:
//  - start-up to the first handled tick, beside opening the four cards with
//    the device library alone (the ratio is what the program's start-up
//    costs: configuration, auto-zero with its settling waits, the settings
//    files, the start-up display);
//  - the program's idle CPU at 100 ms polling as a share of one core, beside
//    the same user-interface loop with no program in it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "Quelt3.h"
#include "app/main_dialog.h"
#include "quelt/bench/counter_reporter.h"
#include "quelt/platform/clock.h"
#include "quelt/platform/files.h"
#include "quelt/platform/icmp.h"
#include "quelt/platform/loopback_guard.h"
#include "quelt/simulator/unit_sim.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/headless.h"
#include "files/reic_config.h"
#include "program_files.h"

namespace {

using namespace std::chrono_literals;
using namespace quelt;

// Four units and a program folder with its settings files.
struct Rig {
    explicit Rig(std::uint32_t samplingMs) {
        platform::setProgramFolder(dir.path());
        for (std::uint8_t card = 0; card < 4; ++card) {
            simulator::UnitOptions o;
            o.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
            units[card] = std::make_unique<simulator::UnitSimulator>(o);
            ok = units[card]->start() && ok;
            quelt::logger::testing::enterUnit(table, card, *units[card]);
        }
        char texts[10][256] = {};
        char names[48][255] = {};
        NtConfOptions options{};
        const std::string ntConf = (dir / "NtConf.bin").string();
        vConfigRead(ntConf.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                    texts[8], texts[9], &options, names);
        options.samplingTimeMs = samplingMs;
        options.autoStart = 0;
        vConfigWrite(ntConf.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                     texts[8], texts[9], options, names);
        bWriteCardID(table, (dir / "ConfId.cid").c_str());
        for (std::uint8_t card = 0; card < 4; ++card) {
            UnitRecord rec{};
            vQueltHardwareDefault(&rec);
            vDbWrite(rec, card);
        }
        ok = bQueltSystemStore((dir / "ConfMlt.scp").c_str(), UnitAddressTable{}) == 1 && ok;
        ok = logger::writeReicConfig({0, 0, 3}) && ok;
    }
    ~Rig() {
        for (std::uint8_t card = 0; card < 4; ++card) bQueltClose(card);
        platform::setProgramFolder({});
    }

    platform::ScopedLoopbackGuard guard;
    platform::ScriptedEchoProber echo{platform::EchoResult::reply};
    platform::ScopedEchoProber echoScope{echo};
    testing::TempDir dir;
    std::array<std::unique_ptr<simulator::UnitSimulator>, 4> units;
    UnitAddressTable table{};
    bool ok = true;
};

// The headless backend runs on virtual time; these measurements want the
// program's real waits.
struct RealTimeBackend {
    ui::HeadlessBackend backend;
    platform::SystemClock system;
    platform::ScopedClock clock{system};
};

void BM_ProgramStartupToFirstTick(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig(20);
        if (!rig.ok) {
            state.SkipWithError("the units or files could not be set up");
            return;
        }
        RealTimeBackend ui;
        state.ResumeTiming();
        logger::CVANOMFCDlg dialog;
        dialog.open();
        // The first message of the sampling timer, handled.
        while (dialog.isOpen() && dialog.ws().AppState == logger::kStartupDisplay) {
            ui.backend.pump();
            std::this_thread::sleep_for(1ms);
        }
        state.PauseTiming();
        dialog.endDialog(ui::kIdOk);
        vStopMtimerIRQ();
        state.ResumeTiming();
    }
}

void BM_LibraryOpensFourCards(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig(20);
        state.ResumeTiming();
        for (std::uint8_t card = 0; card < 4; ++card) benchmark::DoNotOptimize(bQueltOpen(card, rig.table));
        state.PauseTiming();
        for (std::uint8_t card = 0; card < 4; ++card) bQueltClose(card);
        state.ResumeTiming();
    }
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the user-interface loop (pump every 5 ms) for the given time and
// returns the process's CPU seconds over it.
double uiLoopCpu(ui::HeadlessBackend& backend, std::chrono::milliseconds span) {
    const double before = cpuSeconds();
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        backend.pump();
        std::this_thread::sleep_for(5ms);
    }
    return cpuSeconds() - before;
}

// Share of one core, in percent, as the counter "core_percent". The units
// answer on threads of this process, so their share is in the figure too.
void BM_IdleProgramCpu(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig(100);
        RealTimeBackend ui;
        logger::CVANOMFCDlg dialog;
        dialog.open();
        uiLoopCpu(ui.backend, 2000ms);  // past the start-up work
        const double cpu = uiLoopCpu(ui.backend, 3000ms);
        state.counters["core_percent"] = 100.0 * cpu / 3.0;
        dialog.endDialog(ui::kIdOk);
        vStopMtimerIRQ();
    }
}

void BM_IdleLoopBaseline(benchmark::State& state) {
    for (auto _ : state) {
        RealTimeBackend ui;
        const double cpu = uiLoopCpu(ui.backend, 3000ms);
        state.counters["core_percent"] = 100.0 * cpu / 3.0;
    }
}

BENCHMARK(BM_ProgramStartupToFirstTick)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryOpensFourCards)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleProgramCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleLoopBaseline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::CounterReporter times("");
    benchmark::RunSpecifiedBenchmarks(&times, "BM_(ProgramStartup|LibraryOpens).*");
    if (const auto r = times.ratio("BM_ProgramStartupToFirstTick", "BM_LibraryOpensFourCards"))
        std::printf("start-up to the first tick / opening four cards with the library: %.1f\n", *r);
    bench::CounterReporter cpu("core_percent");
    benchmark::RunSpecifiedBenchmarks(&cpu, "BM_Idle.*");
    const auto program = cpu.value("BM_IdleProgramCpu");
    const auto loop = cpu.value("BM_IdleLoopBaseline");
    if (program && loop)
        std::printf(
            "idle program at 100 ms polling, 4 cards: %.2f %% of one core (the bare loop: %.2f %%; "
            "target < 2 %%)\n",
            *program - *loop, *loop);
    benchmark::Shutdown();
    return 0;
}
