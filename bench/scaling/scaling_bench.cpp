// Conversions per second of a 128-row x 12-channel bank, for a thermocouple,
// a resistance thermometer, a voltage and a counter type, each beside a
// baseline that only reads the bank's raw counts, timed in the same
// benchmark. The counter "vs_baseline" is the conversion's time per value
// over the baseline's. "MixedBank" converts a bank of typical channel set-up
// and reports microseconds per bank (target: under 20 us on one core).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "QueltScp.h"

namespace {

using quelt::kBankRows;
using quelt::kChannels;
constexpr std::size_t kValues = kBankRows * kChannels;

using Bank = std::array<std::uint32_t, kValues>;

// Analogue samples wander over a good part of the range; counters count up.
Bank makeBank(bool counters) {
    Bank bank{};
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < kValues; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (counters) {
            bank[i] = static_cast<std::uint32_t>(i * 37u) + (seed >> 20);
        } else {
            bank[i] = 0x8000u + 2000u + ((seed >> 16) % 12000u);
        }
    }
    return bank;
}

double readRawCounts(const Bank& bank) {
    double sum = 0.0;
    for (std::uint32_t raw : bank) sum += static_cast<double>(raw);
    return sum;
}

double convertBank(const Bank& bank, std::uint32_t type) {
    double sum = 0.0;
    int burnout = 0;
    for (std::uint32_t raw : bank) {
        sum += dQueltLinear(raw, type, &burnout, 1.5, 1.001, 3, 0.5, -10.0, 2.0);
    }
    return sum;
}

// Seconds per value of the baseline loop, measured just before the
// conversion it is compared with.
double baselineSecondsPerValue(const Bank& bank) {
    using Clock = std::chrono::steady_clock;
    std::size_t passes = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        for (int i = 0; i < 64; ++i) {
            double sum = readRawCounts(bank);
            benchmark::DoNotOptimize(sum);
        }
        passes += 64;
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(50));
    return std::chrono::duration<double>(now - start).count() / static_cast<double>(passes * kValues);
}

void ConvertBank(benchmark::State& state) {
    const auto type = static_cast<std::uint32_t>(state.range(0));
    const bool counter = type >= 27 && type <= 45;
    const Bank bank = makeBank(counter);
    vQueltColdJunctionCompensator(21.0);
    const double baseline = baselineSecondsPerValue(bank);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t banks = 0;
    for (auto _ : state) {
        double sum = convertBank(bank, type);
        benchmark::DoNotOptimize(sum);
        ++banks;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perValue = seconds / static_cast<double>(banks * static_cast<std::int64_t>(kValues));
    state.SetItemsProcessed(banks * static_cast<std::int64_t>(kValues));
    state.counters["conversions_per_second"] = benchmark::Counter(
        static_cast<double>(banks * static_cast<std::int64_t>(kValues)), benchmark::Counter::kIsRate);
    state.counters["baseline_reads_per_second"] = 1.0 / baseline;
    state.counters["vs_baseline"] = perValue / baseline;
}

void BaselineReadBank(benchmark::State& state) {
    const Bank bank = makeBank(false);
    std::int64_t banks = 0;
    for (auto _ : state) {
        double sum = readRawCounts(bank);
        benchmark::DoNotOptimize(sum);
        ++banks;
    }
    state.SetItemsProcessed(banks * static_cast<std::int64_t>(kValues));
}

// A bank of one card as it is usually set up: four thermocouples, two
// resistance thermometers, two voltage inputs and the four counters.
constexpr std::array<std::uint32_t, kChannels> kMixedTypes = {1, 1, 3, 13, 17, 18, 20, 22, 30, 30, 42, 43};

void MixedBank(benchmark::State& state) {
    const Bank analogue = makeBank(false);
    const Bank counters = makeBank(true);
    vQueltColdJunctionCompensator(21.0);
    std::int64_t banks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t row = 0; row < kBankRows; ++row) {
            for (std::size_t channel = 0; channel < kChannels; ++channel) {
                const std::size_t i = row * kChannels + channel;
                const std::uint32_t raw = channel < 8 ? analogue[i] : counters[i];
                int burnout = 0;
                sum += dQueltLinear(raw, kMixedTypes[channel], &burnout, 0.0, 0.0, 0, 1.0, 0.0, 0.0);
            }
        }
        benchmark::DoNotOptimize(sum);
        ++banks;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(banks * static_cast<std::int64_t>(kValues));
    state.counters["us_per_bank"] = banks > 0 ? seconds * 1e6 / static_cast<double>(banks) : 0.0;
}

BENCHMARK(BaselineReadBank);
BENCHMARK(ConvertBank)->ArgName("type")->Arg(1)->Arg(17)->Arg(20)->Arg(30);
BENCHMARK(MixedBank);

class BankReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            for (const char* name : {"us_per_bank", "vs_baseline"}) {
                const auto it = run.counters.find(name);
                if (it != run.counters.end()) values[run.benchmark_name() + " " + name] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> values;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BankReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, value] : reporter.values) {
        if (name.find("us_per_bank") != std::string::npos) {
            std::printf("%s: %.2f us per 128 x 12 bank (target < 20 us): %s\n", name.c_str(), value,
                        value < 20.0 ? "met" : "NOT met");
        } else {
            std::printf("%s: conversion takes %.1f x the time of reading the raw count\n", name.c_str(), value);
        }
    }
    benchmark::Shutdown();
    return 0;
}
