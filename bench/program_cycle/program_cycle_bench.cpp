// The whole program headless against four simulated units running in real
// time, each figure a ratio to a baseline taken in the same run:
//  - ring-buffer mode at divider 31 (14,864 rows per second and card) for
//    20 s: banks recorded per bank the units completed (target 1: none lost),
//    and the user-interface thread's busy time per wall-clock time (target
//    below 0.25 of one core). Run twice: with the program's own sampling
//    timer at its 5 ms floor, and with ticks posted every 2 ms, which is what
//    four cards at that divider need (each card is served every fourth tick
//    and a bank completes every 8.6 ms);
//  - snapshot mode with the 5 ms floor for 5 s: ticks served per period of
//    the sampling timer (target at least 0.95). The timer posts once a period
//    while no tick is pending, so a tick slower than the period shows as a
//    ratio below 1.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "Quelt3.h"
#include "app/main_dialog.h"
#include "program_files.h"
#include "quelt/bench/counter_reporter.h"
#include "quelt/platform/files.h"
#include "quelt/platform/icmp.h"
#include "quelt/platform/loopback_guard.h"
#include "quelt/platform/tcp.h"
#include "quelt/simulator/unit_sim.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/headless.h"
#include "files/reic_config.h"
#include "window/control_ids.h"

using namespace std::chrono_literals;
namespace logger = quelt::logger;
namespace platform = quelt::platform;
namespace simulator = quelt::simulator;
using Clock = std::chrono::steady_clock;

namespace {

class SilentSound final : public logger::SoundOutput {
public:
    bool play(const std::filesystem::path&) override { return true; }
};

class NoLauncher final : public logger::ProcessLauncher {
public:
    bool start(const std::vector<std::string>&) override { return true; }
};

// The program folder, four units and the main dialog, idle after its
// start-up display.
struct Program {
    platform::ScopedLoopbackGuard guard;
    platform::ScriptedEchoProber echo{platform::EchoResult::reply};
    platform::ScopedEchoProber echoScope{echo};
    quelt::testing::TempDir dir;
    quelt::ui::HeadlessBackend backend;
    SilentSound sound;
    NoLauncher launcher;
    std::array<std::unique_ptr<simulator::UnitSimulator>, 4> units;
    std::unique_ptr<logger::CVANOMFCDlg> dialog;
    std::string error;

    Program(bool ringBuffer, std::uint32_t samplingTimeMs) {
        platform::setProgramFolder(dir.path());
        char names[48][255] = {};
        NtConfOptions options = logger::testing::libraryNtConfDefaults(dir.path(), names);
        options.samplingTimeMs = samplingTimeMs;
        options.autoStart = 0;
        options.alarmMail = 0;
        options.csvHeader = 1;
        options.infrasoundMode = 0;
        options.shortFileTransfer = 0;
        options.ftp1Enabled = options.ftp2Enabled = 0;
        options.ringBufferMode = ringBuffer ? 1 : 0;
        options.clockDividerSetting = 31;
        UnitAddressTable table{};
        for (std::uint8_t card = 0; card < 4; ++card) {
            simulator::UnitOptions o;
            o.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
            o.virtualTime = false;
            units[card] = std::make_unique<simulator::UnitSimulator>(o);
            if (!units[card]->start(&error)) return;
            for (int k = 0; k < 8; ++k) units[card]->setAnalog(k, simulator::Signal::sine(32768, 8000, 0.1 * (k + 1)));
            for (int c = 0; c < 4; ++c) units[card]->setCounter(c, simulator::Signal::ramp(0, 1000.0 * (c + 1)));
            table.ip1[card] = 127;
            table.ip4[card] = card + 1;
            table.port[card] = units[card]->port();
            table.inUse[card] = 1;
            UnitRecord rec{};
            vQueltHardwareDefault(&rec);
            const std::uint32_t types[12] = {1, 3, 17, 22, 22, 21, 23, 26, 33, 33, 27, 33};
            for (int k = 0; k < 12; ++k) rec.sensorType[k] = types[k];
            vDbWrite(rec, card);
        }
        if (bWriteCardID(table, (dir / "ConfId.cid").c_str()) != 1) error = "ConfId.cid";
        vConfigWrite((dir / "NtConf.bin").c_str(), "", "", "", "", "", "", "", "", "", "", options, names);
        if (bQueltSystemStore((dir / "ConfMlt.scp").c_str(), UnitAddressTable{}) != 1) error = "ConfMlt.scp";
        logger::writeReicConfig({0, 0, 3});
        if (!error.empty()) return;

        logger::ProgramServices services;
        services.launcher = &launcher;
        services.sound = &sound;
        dialog = std::make_unique<logger::CVANOMFCDlg>(std::move(services));
        dialog->open();
        if (!dialog->isOpen() || dialog->hasEnded()) {
            error = "start-up failed";
            return;
        }
        for (int i = 0; i < 5; ++i) {
            backend.advance(1500ms);
            backend.paint(*dialog);
        }
        if (dialog->ws().AppState != logger::kIdle) error = "not idle after start-up";
    }

    ~Program() {
        if (dialog && dialog->isOpen()) dialog->endDialog(quelt::ui::kIdOk);
        vStopMtimerIRQ();
        dialog.reset();
        for (std::uint8_t card = 0; card < 4; ++card) bQueltClose(card);
        platform::setProgramFolder({});
    }

    // Handles what arrives for `duration` of real time; returns the time
    // spent handling it.
    Clock::duration serve(Clock::duration duration, Clock::duration postEvery = Clock::duration::zero()) {
        Clock::duration busy{};
        const auto end = Clock::now() + duration;
        auto nextPost = Clock::now();
        while (Clock::now() < end) {
            if (postEvery > Clock::duration::zero() && Clock::now() >= nextPost) {
                dialog->post(logger::kMsgAcquisitionTick);
                nextPost += postEvery;
            }
            const auto t0 = Clock::now();
            backend.pump();
            busy += Clock::now() - t0;
            std::this_thread::sleep_for(100us);
        }
        return busy;
    }

    int rowsRecorded() const {
        int rows = 0;
        for (int card = 0; card < 4; ++card) rows += static_cast<int>(dialog->ws().recordCounter[card] / 12);
        return rows;
    }
};

void ringBufferRun(benchmark::State& state, bool ownTimer) {
    // The program's timer at 20 ms / 4 cards = its 5 ms floor; without it
    // the bench posts the ticks and the timer's period is left long.
    Program program(true, ownTimer ? 20 : 60000);
    if (!program.error.empty()) {
        state.SkipWithError(program.error.c_str());
        return;
    }
    std::uint64_t producedBefore = 0;
    for (auto& u : program.units) producedBefore += u->completedBanks();
    double busy = 0, wall = 0;
    for (auto _ : state) {
        program.backend.click(*program.dialog, logger::kStartStop);
        const auto t0 = Clock::now();
        busy = std::chrono::duration<double>(program.serve(20s, ownTimer ? Clock::duration::zero() : 2ms)).count();
        wall = std::chrono::duration<double>(Clock::now() - t0).count();
        program.backend.click(*program.dialog, logger::kStartStop);
    }
    std::uint64_t produced = 0, overruns = 0, recorded = 0;
    for (int card = 0; card < 4; ++card) {
        produced += program.units[card]->completedBanks();
        overruns += program.units[card]->overruns();
        recorded += static_cast<std::uint64_t>(program.dialog->ws().bankCount[card]);
    }
    produced -= producedBefore;
    state.counters["banks_produced"] = static_cast<double>(produced);
    state.counters["banks_recorded"] = static_cast<double>(recorded);
    state.counters["recorded_per_produced"] = produced ? static_cast<double>(recorded) / produced : 0.0;
    state.counters["overruns"] = static_cast<double>(overruns);
    state.counters["ui_busy_share"] = wall > 0 ? busy / wall : 0.0;
    std::printf(
        "ring buffer, 4 cards at divider 31, %s: %llu of %llu banks recorded (ratio %.4f, %llu overruns); "
        "UI thread busy %.1f s of %.1f s (share %.3f; targets: ratio 1, share < 0.25)\n",
        ownTimer ? "the program's timer at 5 ms" : "ticks posted every 2 ms", static_cast<unsigned long long>(recorded),
        static_cast<unsigned long long>(produced), produced ? static_cast<double>(recorded) / produced : 0.0,
        static_cast<unsigned long long>(overruns), busy, wall, wall > 0 ? busy / wall : 0.0);
}

void BM_RingBufferProgramTimer(benchmark::State& state) { ringBufferRun(state, true); }
BENCHMARK(BM_RingBufferProgramTimer)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_RingBufferTicksEvery2ms(benchmark::State& state) { ringBufferRun(state, false); }
BENCHMARK(BM_RingBufferTicksEvery2ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_SnapshotTicksPerPost(benchmark::State& state) {
    Program program(false, 20);  // 5 ms a tick, each card every 20 ms
    if (!program.error.empty()) {
        state.SkipWithError(program.error.c_str());
        return;
    }
    double busy = 0, wall = 0;
    int served = 0;
    for (auto _ : state) {
        program.backend.click(*program.dialog, logger::kStartStop);
        const auto t0 = Clock::now();
        busy = std::chrono::duration<double>(program.serve(5s)).count();
        wall = std::chrono::duration<double>(Clock::now() - t0).count();
        // Every tick of a measuring snapshot run records one row of its card.
        served = program.rowsRecorded();
        program.backend.click(*program.dialog, logger::kStartStop);
    }
    const double periods = wall * 1000.0 / 5.0;
    const double ratio = periods > 0 ? served / periods : 0.0;
    state.counters["ticks_served"] = served;
    state.counters["timer_periods"] = periods;
    state.counters["served_per_period"] = ratio;
    state.counters["ui_busy_share"] = wall > 0 ? busy / wall : 0.0;
    std::printf(
        "snapshot, 4 cards, 5 ms a tick: %d ticks served in %.0f timer periods of %.1f s (ratio %.3f, "
        "target >= 0.95); UI thread busy share %.3f\n",
        served, periods, wall, ratio, wall > 0 ? busy / wall : 0.0);
}
BENCHMARK(BM_SnapshotTicksPerPost)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
