// Time of one configuration (thirteen register writes through the device
// library) against thirteen plain 6-byte write frames on a raw socket, both
// against the simulated unit on 127.0.0.1. Each side ends with one register
// read, so the time covers the unit having taken every frame. Reported:
// config_us, baseline_us and ratio = baseline / config (1.0 = no overhead).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include <quelt/platform/icmp.h>
#include <quelt/platform/loopback_guard.h>
#include <quelt/platform/tcp.h>
#include <quelt/simulator/unit_sim.h>

#include "Quelt3.h"
#include "config_registers.h"
#include "transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Sends the registers in the device library's write order, one frame per send, and stops at the
// first failure. The closing reply is only waited for; its bytes are not looked at.
bool rawRoundTrip(quelt::platform::TcpConnection& raw, const UnitRecord& rec) {
    for (uint8_t reg : quelt::device::kConfigWriteOrder) {
        const auto frame = quelt::simulator::encodeWriteFrame(reg, quelt::device::configRegisterValue(rec, reg));
        if (raw.sendAll(frame.data(), frame.size(), 1000ms) != quelt::platform::IoStatus::ok) return false;
    }
    // Register 30 is also what the library side reads, so both spans end with the same kind of
    // work.
    const uint8_t read = quelt::simulator::readCommand(30);
    uint8_t reply[4];
    return raw.sendAll(&read, 1, 1000ms) == quelt::platform::IoStatus::ok &&
           raw.receiveExact(reply, sizeof reply, 1000ms) == quelt::platform::IoStatus::ok;
}

void BM_ConfigurationWrite(benchmark::State& state) {
    quelt::platform::ScopedLoopbackGuard guard;
    quelt::platform::ScriptedEchoProber echo;
    quelt::platform::ScopedEchoProber echoScope(echo);
    // Two units, so the library's connection and the raw one share neither a server nor an event
    // log.
    quelt::simulator::UnitSimulator libraryUnit;
    quelt::simulator::UnitSimulator rawUnit;
    std::string error;
    if (!libraryUnit.start(&error) || !rawUnit.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    UnitAddressTable table{};
    table.ip1[0] = 127;
    table.ip4[0] = 1;
    table.port[0] = libraryUnit.port();
    table.inUse[0] = 1;
    vQueltErrorMessageStop(1);
    if (bQueltOpen(0, table) != 1) {
        state.SkipWithError("the simulated unit could not be opened");
        return;
    }
    quelt::platform::TcpConnection raw;
    if (raw.connect({{127, 0, 0, 1}, rawUnit.port()}, 1000ms) != quelt::platform::IoStatus::ok) {
        state.SkipWithError("raw connect failed");
        return;
    }
    UnitRecord rec;
    vQueltHardwareDefault(&rec);
    rec.runFlag = 1;

    Clock::duration configTime{}, rawTime{};
    int64_t rounds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        uint32_t id = 0;
        const bool configured = bQueltConfigration(&rec, 0) == 1 && quelt::device::readRegister(30, &id, 0);
        // This one reading closes the library span and opens the raw one, so the two sides run
        // back to back in each round and meet similar machine load.
        const auto t1 = Clock::now();
        const bool rawDone = rawRoundTrip(raw, rec);
        const auto t2 = Clock::now();
        // Tested before the sums, so a failed round adds to neither side.
        if (!configured || !rawDone) {
            state.SkipWithError("a write sequence failed");
            break;
        }
        configTime += t1 - t0;
        rawTime += t2 - t1;
        // Only the library span becomes the iteration time; the raw span shows up in the counters
        // and the printed line.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Every 256th round empties both event logs after t2, so they do not grow throughout a
        // long run and the clearing falls in neither span.
        if (++rounds % 256 == 0) {
            libraryUnit.clearEvents();
            rawUnit.clearEvents();
        }
    }
    bQueltClose(0);
    // Without a completed round the averages below would divide by zero.
    if (rounds == 0) return;
    const double config = micros(configTime) / rounds;
    const double baseline = micros(rawTime) / rounds;
    state.counters["config_us"] = config;
    state.counters["baseline_us"] = baseline;
    // With 200 us for the library and 150 us raw this is 0.75; below 1 the library is the slower
    // side.
    state.counters["ratio"] = baseline / config;
    std::printf("configuration of 13 writes: %.1f us, raw baseline: %.1f us, ratio %.2f\n", config, baseline,
                baseline / config);
}
// The one second minimum counts manual time, so the wall time is longer by at least the raw spans.
BENCHMARK(BM_ConfigurationWrite)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
