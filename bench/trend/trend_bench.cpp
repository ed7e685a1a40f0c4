// Trend columns written per second on a full four-card graph 2000 columns
// wide (every write scrolls), beside a baseline that only copies one
// column's cells (48 plot values, values and flags) into a store of the same
// size. The ratio trend / baseline and the columns per second are printed at
// the end of the run; the target is at least 100000 columns per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "QueltTrlogMl.h"
#include "quelt/bench/counter_reporter.h"

namespace {

constexpr int kColumns = 2000;
constexpr int kCells = 48;  // 4 cards x 12 channels
constexpr std::size_t kColumnBytes = kCells * (sizeof(int32_t) + sizeof(double) + sizeof(int32_t));

TrendGraphSetup wideGraph() {
    TrendGraphSetup s{};
    s.left = 0;
    s.right = kColumns - 1;
    s.top = 0;
    s.bottom = 400;
    for (int ch = 0; ch < 12; ++ch) {
        for (int card = 0; card < 4; ++card) {
            s.scale[ch][card] = 2.0;
            s.offset[ch][card] = 10.0;
            s.fullScale[ch][card] = ch % 2 ? 150.0 : 0.0;
        }
    }
    return s;
}

void TrendWritesFullBuffer(benchmark::State& state) {
    UnitAddressTable table{};
    for (int card = 0; card < 4; ++card) table.inUse[card] = 1;
    if (!bQueltInitializeGraphicBufferMl_EX(wideGraph(), table)) {
        state.SkipWithError("start refused");
        return;
    }
    TrendSample sample{};
    for (int i = 0; i < kColumns; ++i) bQueltWriteGraphicBufferMl(sample, 0, table);
    int32_t depth = 0;
    bQueltGetBufferDepthMl(&depth);
    if (depth != QUELT_TREND_FULL) {
        state.SkipWithError("buffer not full");
        return;
    }
    std::uint64_t n = 0;
    for (auto _ : state) {
        for (int ch = 0; ch < 12; ++ch) {
            for (int card = 0; card < 4; ++card) sample.value[ch][card] = static_cast<double>((n + ch) % 200);
        }
        benchmark::DoNotOptimize(bQueltWriteGraphicBufferMl(sample, (n % 257) == 256, table));
        ++n;
    }
    bQueltExitGraphicBufferMl();
    state.counters["columns_per_second"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

void BaselineColumnMemcpy(benchmark::State& state) {
    std::vector<unsigned char> store(kColumnBytes * kColumns);
    unsigned char column[kColumnBytes];
    std::memset(column, 1, sizeof column);
    std::uint64_t n = 0;
    for (auto _ : state) {
        column[0] = static_cast<unsigned char>(n);
        std::memcpy(store.data() + (n % kColumns) * kColumnBytes, column, kColumnBytes);
        benchmark::ClobberMemory();
        ++n;
    }
    benchmark::DoNotOptimize(store.data());
    state.counters["columns_per_second"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

BENCHMARK(BaselineColumnMemcpy)->MinTime(0.5);
BENCHMARK(TrendWritesFullBuffer)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quelt::bench::CounterReporter reporter("columns_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.ratio("TrendWritesFullBuffer", "BaselineColumnMemcpy")) {
        const double columns = *reporter.value("TrendWritesFullBuffer");
        std::printf("trend columns/s %.0f, memcpy columns/s %.0f, ratio %.4f (target >= 100000 columns/s: %s)\n",
                    columns, *reporter.value("BaselineColumnMemcpy"), *ratio, columns >= 100000.0 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
