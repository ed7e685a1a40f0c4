// Ring-buffer collection against simulated units at the fastest clock divider
// the sampling slider allows (31: 14864 rows, 116 banks per second and card),
// for one and four cards: banks collected beside banks the units completed,
// and the units' overruns (target: no bank lost while the reader keeps up).
// Beside it, the cost to decode and convert one bank against a memcpy of its
// 4108 bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quelt3.h"
#include "acquisition.h"
#include "driver_state.h"
#include "words.h"

#include "quelt/platform/icmp.h"
#include "quelt/platform/loopback_guard.h"
#include "quelt/platform/messages.h"
#include "quelt/simulator/unit_sim.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/bench/counter_reporter.h"

using namespace std::chrono_literals;
namespace device = quelt::device;
namespace platform = quelt::platform;
namespace simulator = quelt::simulator;

namespace {

// At 128 rows a bank this is one bank about every 8.6 ms per card, so with four cards the reader
// has about 2.2 ms per bank on average.
constexpr std::int32_t kFastestDivider = 31;

// Simulated units on 127.0.0.(card + 1), entered in a ConfId.cid of our own
// and opened from what that file holds.
struct Units {
    quelt::testing::TempDir dir;
    std::vector<std::unique_ptr<simulator::UnitSimulator>> sims;
    UnitAddressTable table{};
    std::string error;

    // A failure ends construction early with the reason in error, so the caller has to test error
    // before calling run().
    explicit Units(int cards) {
        for (int card = 0; card < cards; ++card) {
            simulator::UnitOptions options;
            options.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
            // The collection window is measured on the steady clock, so the units have to produce
            // their banks in real time too.
            options.virtualTime = false;
            auto sim = std::make_unique<simulator::UnitSimulator>(options);
            if (!sim->start(&error)) return;
            for (int k = 0; k < 8; ++k) sim->setAnalog(k, simulator::Signal::sine(32768, 8000, 0.1 * (k + 1)));
            for (int c = 0; c < 4; ++c) sim->setCounter(c, simulator::Signal::ramp(0x1000000, 1000.0 * (c + 1)));
            // ip2 and ip3 keep their zeros from table{}, so card 2 becomes 127.0.0.3. The port is
            // read after start(), once the unit is listening.
            table.ip1[card] = 127;
            table.ip4[card] = card + 1;
            table.port[card] = sim->port();
            table.inUse[card] = 1;
            sims.push_back(std::move(sim));
        }
        const std::string file = (dir / "ConfId.cid").string();
        UnitAddressTable fromFile{};
        // The table goes out to the file and comes back into a separate, zeroed struct, so the
        // opens below use only what survived the round trip.
        if (bWriteCardID(table, file.c_str()) != 1 || bReadCardID(&fromFile, file.c_str()) != 1) {
            error = "card table file";
            return;
        }
        table = fromFile;
        for (int card = 0; card < cards; ++card) {
            if (bQueltOpen(static_cast<std::uint8_t>(card), table) != 1) {
                error = "open failed";
                return;
            }
        }
    }
    // Starts every unit sampling through its configuration registers.
    bool run() {
        // Each card's stored record is read first and only the divider and run flag are changed,
        // so the other settings stay as the driver holds them. A refusal returns at once, leaving
        // earlier cards already sampling.
        for (std::size_t card = 0; card < sims.size(); ++card) {
            UnitRecord rec{};
            vDbRead(&rec, static_cast<std::uint8_t>(card));
            rec.clockDivider = kFastestDivider;
            rec.runFlag = 1;
            if (bQueltConfigration(&rec, static_cast<std::uint8_t>(card)) != 1) return false;
        }
        return true;
    }
    // The body runs before the members are destroyed, so the driver state is reset while the
    // simulators and the folder still exist.
    ~Units() { device::resetDriverStateForTesting(); }
};

struct Bank {
    std::uint32_t analog[128][8];
    std::uint32_t counters[128][4];
    int digitalInputs = 0;
    GpsTime gps{};
    int supply = 0;
    double temperature = 0.0;
};

void BM_RingBufferCollection(benchmark::State& state) {
    // These scoped objects are declared before units, so they outlive it and still apply while its
    // destructor resets the driver state.
    platform::ScopedLoopbackGuard guard;
    platform::ScriptedEchoProber echo{platform::EchoResult::reply};
    platform::ScopedEchoProber echoScope{echo};
    platform::RecordingMessageHandler messages;
    platform::ScopedMessageHandler messageScope{messages};
    device::resetDriverStateForTesting();

    const int cards = static_cast<int>(state.range(0));
    Units units(cards);
    if (!units.error.empty() || !units.run()) {
        state.SkipWithError(("set-up failed: " + units.error).c_str());
        return;
    }
    auto bank = std::make_unique<Bank>();
    std::uint64_t collected = 0;
    std::uint64_t failed = 0;
    for (auto _ : state) {
        // One iteration is a fixed window, about 174 banks per card at this divider, so the result
        // lies in the counts and not in the iteration time.
        const auto end = std::chrono::steady_clock::now() + 1500ms;
        while (std::chrono::steady_clock::now() < end) {
            // One polling pass over the cards, as the acquisition cycle does.
            for (int card = 0; card < cards; ++card) {
                IrqStatus status{};
                // A failed status query counts as a failed read and the pass goes on to the next
                // card; a bank that is not ready yet is no failure.
                if (bQueltIrqStatus(&status, static_cast<std::uint8_t>(card)) != 1) {
                    ++failed;
                    continue;
                }
                if (status.bufferReady != 1) continue;
                if (bQueltBufferRead(bank->analog, bank->counters, &bank->digitalInputs, &bank->gps, &bank->supply,
                                     &bank->temperature, static_cast<std::uint8_t>(card), 0) == 1) {
                    ++collected;
                } else {
                    ++failed;
                }
            }
        }
    }
    // A last pass takes the bank each unit reports ready; a bank still being
    // filled is not lost, so the count of produced banks is taken right after.
    std::uint64_t produced = 0;
    std::uint64_t overruns = 0;
    for (int card = 0; card < cards; ++card) {
        IrqStatus status{};
        if (bQueltIrqStatus(&status, static_cast<std::uint8_t>(card)) == 1 && status.bufferReady == 1 &&
            bQueltBufferRead(bank->analog, bank->counters, &bank->digitalInputs, &bank->gps, &bank->supply,
                             &bank->temperature, static_cast<std::uint8_t>(card), 0) == 1) {
            ++collected;
        }
        // The units keep sampling here, so a bank completed between the last status query and this
        // count is produced but not collected. One such bank in 174 gives 173 / 174 = 0.994
        // without an overrun, so read the ratio together with the overruns.
        produced += units.sims[card]->completedBanks();
        overruns += units.sims[card]->overruns();
    }
    const double ratio = produced ? static_cast<double>(collected) / static_cast<double>(produced) : 0.0;
    state.counters["banks_collected"] = static_cast<double>(collected);
    state.counters["banks_produced"] = static_cast<double>(produced);
    state.counters["collected_per_produced"] = ratio;
    state.counters["overruns"] = static_cast<double>(overruns);
    state.counters["failed_reads"] = static_cast<double>(failed);
    std::printf(
        "ring buffer, %d card(s) at divider %d: %llu of %llu banks collected (ratio %.4f), %llu overruns, "
        "%llu failed reads (target: ratio 1, no overrun)\n",
        cards, kFastestDivider, static_cast<unsigned long long>(collected), static_cast<unsigned long long>(produced),
        ratio, static_cast<unsigned long long>(overruns), static_cast<unsigned long long>(failed));
}
// One run of 1.5 s of sampling per card count.
BENCHMARK(BM_RingBufferCollection)->Arg(1)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A bank of realistic words, as a unit sends it.
std::vector<std::uint32_t> sampleBankWords() {
    // Each row word packs an analogue value in its low half and half a counter in its high half:
    // even k carries the counter's low 16 bits, odd k its high 16. For r = 1, k = 3 the counter is
    // 0x1000025, the analogue value 0x812D and the word 0x0100812D.
    std::vector<std::uint32_t> words(device::kBankReplyWords);
    for (std::size_t r = 0; r < device::kBankRows; ++r) {
        const std::uint32_t counter = 0x1000000u + static_cast<std::uint32_t>(r * 37);
        for (std::size_t k = 0; k < 8; ++k) {
            const std::uint32_t half = (k % 2 == 0) ? (counter & 0xFFFFu) : (counter >> 16);
            // The largest analogue value is 0x8000 + 700 + 127 = 33595, which fits in 16 bits and
            // so never spills into the counter half.
            words[r * 8 + k] = (half << 16) | static_cast<std::uint32_t>(0x8000 + 100 * k + r);
        }
    }
    words[1024] = (165u << 16) | 800u;
    words[1025] = 0x0F2A1E0Cu;
    words[1026] = (3u << 28) | (2026u << 16) | 500u;
    return words;
}

// Channel settings as a ring-buffer run has them: thermocouples, voltages and
// counters, all converted.
void setUpConversionRecord() {
    // Stored for card 0 because decodeAndConvert() converts with card 0. Entries 0 to 7 are the
    // analogue channels, 8 to 11 the counters.
    UnitRecord rec{};
    vQueltHardwareDefault(&rec);
    const std::uint32_t types[12] = {1, 3, 17, 22, 22, 21, 23, 26, 33, 33, 27, 33};
    for (int k = 0; k < 12; ++k) rec.sensorType[k] = types[k];
    vDbWrite(rec, 0);
}

// The temperature is decoded first because all 128 * 12 = 1536 conversions take it. The results
// are summed so that each one is used and the compiler cannot drop the work.
double decodeAndConvert(const std::vector<std::uint32_t>& words, Bank& bank) {
    bank.temperature = device::boardTemperatureOf(words[1024]);
    bank.digitalInputs = static_cast<int>(device::digitalInputsOf(words[1024]));
    bank.gps = device::gpsTimeOf(words[1025], words[1026]);
    device::bankRowsOf(words.data(), bank.analog, bank.counters);
    double sum = 0.0;
    for (std::size_t r = 0; r < device::kBankRows; ++r) {
        int burnout = 0;
        int alarm = 0;
        for (std::uint8_t k = 0; k < 8; ++k)
            sum += dQueltLinCoef(bank.analog[r][k], bank.temperature, &burnout, &alarm, 0, k);
        for (std::uint8_t c = 0; c < 4; ++c)
            sum += dQueltLinCoef(bank.counters[r][c], bank.temperature, &burnout, &alarm, 0, 8 + c);
    }
    return sum;
}

void BM_DecodeAndConvertBank(benchmark::State& state) {
    // The reset comes before the record is stored, so it cannot undo the settings the conversions
    // need.
    device::resetDriverStateForTesting();
    setUpConversionRecord();
    const std::vector<std::uint32_t> words = sampleBankWords();
    auto bank = std::make_unique<Bank>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeAndConvert(words, *bank));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4108);
}
BENCHMARK(BM_DecodeAndConvertBank);

void BM_MemcpyBankBaseline(benchmark::State& state) {
    const std::vector<std::uint32_t> words = sampleBankWords();
    std::vector<std::uint32_t> copy(words.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), words.data(), words.size() * sizeof(std::uint32_t));
        // Handing over the pointer and then clobbering memory makes the compiler keep each copy,
        // whose result is otherwise unused.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4108);
}
BENCHMARK(BM_MemcpyBankBaseline);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    quelt::bench::CounterReporter reporter("");  // nanoseconds per iteration
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the benchmark functions registered above. The values are times, so 5000
    // ns against 50 ns would print 100.0: larger means a costlier decode.
    if (const auto ratio = reporter.ratio("BM_DecodeAndConvertBank", "BM_MemcpyBankBaseline")) {
        std::printf("decode and convert one bank / memcpy of its 4108 bytes: %.1f (%.0f ns vs %.0f ns)\n", *ratio,
                    *reporter.value("BM_DecodeAndConvertBank"), *reporter.value("BM_MemcpyBankBaseline"));
    }
    benchmark::Shutdown();
    return 0;
}
