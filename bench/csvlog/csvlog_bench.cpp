// Rows per second of the CSV logger for four cards of twelve channels, beside
// a baseline that writes rows of the same length with one fwrite each. The
// ratio logger / baseline is printed at the end of the run for both forms:
// ring-buffer rows (handed to the system once per bank of 128: the form that
// arrives fast) and snapshot rows (each handed to the system as it is written,
// so a crash loses none; they arrive at most every 5 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "QueltLogm.h"
#include "quelt/bench/counter_reporter.h"
#include "quelt/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder removed at the end of the benchmark.
using ScratchFolder = quelt::testing::TempDir;

struct FourCardRun {
    LoggerSetup setup{};
    UnitAddressTable table{};
    std::string folder;
    static constexpr int kPatternRows = 997;
    double values[kPatternRows][12] = {};
    int32_t noData[12] = {};

    explicit FourCardRun(const fs::path& base) : folder((base / "LogFile").string()) {
        setup.headerOn = 1;
        setup.gpsOn = 1;
        setup.diOn = 1;
        setup.folder = folder.c_str();
        for (int card = 0; card < 4; ++card) {
            table.inUse[card] = 1;
            for (int channel = 0; channel < 12; ++channel) {
                setup.channelOn[channel][card] = 1;
                std::snprintf(setup.channelName[card][channel], 50, "Card%d channel %d", card, channel);
            }
        }
        for (int n = 0; n < kPatternRows; ++n) {
            for (int channel = 0; channel < 12; ++channel) {
                values[n][channel] = 20.0 + channel * 1.37 + n * 0.00731 * (channel + 1);
            }
        }
    }

    // Writes one row of the card; the values wander within a range as real
    // readings do (taken from a table, so the benchmark times the logger
    // rather than the making of values).
    bool row(std::uint64_t n, bool newFile, int ringBufferMode = 0) {
        bQueltAddGpsWrite(GpsTime{2024, 5, 1, 12, 0, static_cast<double>(n % 60000) / 1000.0});
        return bQueltLoggerWrite(values[n % kPatternRows], static_cast<uint16_t>(n), noData,
                                 static_cast<uint8_t>(n % 4), newFile ? 1 : 0, table, ringBufferMode) == 1;
    }
};

// Length of a typical row of the logger, line end included.
std::size_t typicalRowLength() {
    static std::size_t length = [] {
        ScratchFolder scratch;
        FourCardRun run(scratch.path());
        vQueltAddSetup(0.01);
        bQueltLoggerInit(run.setup, run.table);
        for (std::uint64_t n = 0; n < 8; ++n) run.row(n, n < 4);
        char path[256];
        vGetLogFilename(path, 0);
        vQueltLoggerExit();
        std::ifstream in(path);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last.size() + 1;
    }();
    return length;
}

void LoggerRows(benchmark::State& state) {
    ScratchFolder scratch;
    FourCardRun run(scratch.path());
    vQueltAddSetup(0.01);
    bQueltLoggerInit(run.setup, run.table);
    std::uint64_t n = 0;
    const int ringBufferMode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!run.row(n, n < 4, ringBufferMode)) {
            state.SkipWithError("row refused");
            break;
        }
        ++n;
    }
    vQueltLoggerExit();
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

void BaselineFwriteRows(benchmark::State& state) {
    ScratchFolder scratch;
    std::string row(typicalRowLength() - 1, '7');
    row += '\n';
    std::FILE* files[4];
    for (int card = 0; card < 4; ++card) {
        files[card] = std::fopen((scratch.path() / ("ID0" + std::to_string(card) + ".csv")).c_str(), "w");
        if (!files[card]) {
            state.SkipWithError("cannot create baseline file");
            return;
        }
    }
    std::uint64_t n = 0;
    for (auto _ : state) {
        std::fwrite(row.data(), 1, row.size(), files[n % 4]);
        ++n;
    }
    for (std::FILE* f : files) std::fclose(f);
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

// Repeated, so the ratio compares medians on a machine that is not quiet.
BENCHMARK(BaselineFwriteRows)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(LoggerRows)->ArgName("ring")->Arg(1)->Arg(0)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("row length: %zu bytes\n", typicalRowLength());
    quelt::bench::CounterReporter reporter("rows_per_second", "median");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.ratio("LoggerRows/ring:1", "BaselineFwriteRows")) {
        std::printf(
            "median rows/s, ring-buffer rows: logger %.0f, baseline %.0f, ratio %.3f "
            "(target >= 0.5, and > 100000 rows/s)\n",
            *reporter.value("LoggerRows/ring:1"), *reporter.value("BaselineFwriteRows"), *ratio);
    }
    if (const auto ratio = reporter.ratio("LoggerRows/ring:0", "BaselineFwriteRows")) {
        std::printf(
            "median rows/s, snapshot rows (each handed to the system): logger %.0f, ratio %.3f "
            "(they arrive at most 200 per second)\n",
            *reporter.value("LoggerRows/ring:0"), *ratio);
    }
    benchmark::Shutdown();
    return 0;
}
