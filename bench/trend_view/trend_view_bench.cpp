// The trend graph's two drawing paths on a full trend buffer with twelve
// channels, each beside a baseline measured in the same run:
//   - one plot step (scroll and newest column) on a plot 2000 columns wide
//     against one memmove of that plot's pixels: target ratio <= 2;
//   - a full redraw of the main window's plot against a fill of the plot
//     area: target under 5 ms.
// Ratios and times are printed at the end of the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QueltTrlogMl.h"
#include "app/main_dialog.h"
#include "quelt/bench/counter_reporter.h"
#include "quelt/ui/headless.h"
#include "window/control_ids.h"

namespace {

using quelt::logger::CVANOMFCDlg;
using Clock = std::chrono::steady_clock;

constexpr int kWideColumns = 2000;

// The main dialog with its working state, card 0 in use with twelve
// channels, the graph set up over a plot of the given width (0: the
// window's own) and a trend buffer over it, written until full.
class Graph {
public:
    explicit Graph(int plotWidth) {
        UnitRecord record{};
        vQueltHardwareDefault(&record);
        for (auto& type : record.sensorType) type = 1;
        vDbWrite(record, 0);
        dialog_.AllocateWorkBuffers();
        auto& s = dialog_.ws();
        s.cardTable.inUse[0] = 1;
        quelt::ui::PixelBuffer* plot = dialog_.surface(quelt::logger::kGraphPlot);
        if (plotWidth > 0) plot->resize(plotWidth, plot->height());
        dialog_.SetupGraph();
        const quelt::ui::Rect r = s.graph.graphRect;
        bQueltExitGraphicBufferMl();
        TrendGraphSetup setup{};
        setup.right = r.width - 1;
        setup.bottom = r.height - 1;
        for (auto& channel : setup.scale)
            for (double& scale : channel) scale = 1.0;
        ok_ = bQueltInitializeGraphicBufferMl_EX(setup, s.cardTable) == 1;
        for (int x = 0; x < r.width; ++x) write();
        std::int32_t depth = 0;
        bQueltGetBufferDepthMl(&depth);
        ok_ = ok_ && depth == QUELT_TREND_FULL;
        dialog_.RedrawGraph();
    }
    ~Graph() { bQueltExitGraphicBufferMl(); }

    bool ok() const { return ok_; }
    CVANOMFCDlg& dialog() { return dialog_; }
    quelt::ui::PixelBuffer& plot() { return *dialog_.surface(quelt::logger::kGraphPlot); }

    // One column as the recording hand-off writes it.
    void write() {
        auto& s = dialog_.ws();
        const int height = s.graph.graphRect.height;
        TrendSample sample{};
        for (int k = 0; k < 12; ++k) {
            sample.value[k][0] = height / 2 + (height / 2 - 5) * std::sin(n_ * (0.01 + 0.007 * k) + k);
            sample.noData[k][0] = k == 3 && n_ % 50 == 0 ? 1 : 0;
        }
        const bool marker = s.markerCounter > 255;
        s.markerCounter = marker ? 0 : static_cast<std::uint16_t>(s.markerCounter + 1);
        bQueltWriteGraphicBufferMl(sample, marker ? 1 : 0, s.cardTable);
        ++n_;
    }

private:
    quelt::ui::HeadlessBackend backend_;
    CVANOMFCDlg dialog_;
    bool ok_ = false;
    int n_ = 0;
};

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void BaselinePlotMemmove(benchmark::State& state) {
    Graph graph(kWideColumns);
    std::vector<std::uint8_t> pixels = graph.plot().rgbData();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memmove(pixels.data(), pixels.data() + 3, pixels.size() - 3);
        benchmark::ClobberMemory();
        state.SetIterationTime(seconds(t0));
    }
    benchmark::DoNotOptimize(pixels.data());
}

void PlotGraphColumnFull(benchmark::State& state) {
    Graph graph(kWideColumns);
    if (!graph.ok()) return state.SkipWithError("trend buffer not full");
    for (auto _ : state) {
        graph.write();  // not timed: the buffer's own scroll
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(graph.dialog().PlotGraphColumn());
        state.SetIterationTime(seconds(t0));
    }
}

void BaselineFillPlot(benchmark::State& state) {
    Graph graph(0);
    quelt::ui::PixelBuffer& plot = graph.plot();
    std::uint8_t shade = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plot.fill(quelt::ui::rgb(shade, 0, 0));
        benchmark::ClobberMemory();
        state.SetIterationTime(seconds(t0));
        ++shade;
    }
}

void RedrawGraphFull(benchmark::State& state) {
    Graph graph(0);
    if (!graph.ok()) return state.SkipWithError("trend buffer not full");
    for (auto _ : state) {
        const auto t0 = Clock::now();
        graph.dialog().RedrawGraph();
        state.SetIterationTime(seconds(t0));
    }
}

BENCHMARK(BaselinePlotMemmove)->UseManualTime()->MinTime(0.5);
BENCHMARK(PlotGraphColumnFull)->UseManualTime()->MinTime(0.5);
BENCHMARK(BaselineFillPlot)->UseManualTime()->MinTime(0.5);
BENCHMARK(RedrawGraphFull)->UseManualTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quelt::bench::CounterReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.ratio("PlotGraphColumnFull", "BaselinePlotMemmove"))
        std::printf("plot step / memmove of the plot: ratio %.3f (target <= 2: %s)\n", *ratio,
                    *ratio <= 2.0 ? "met" : "NOT met");
    if (const auto ratio = reporter.ratio("RedrawGraphFull", "BaselineFillPlot")) {
        const double ms = *reporter.value("RedrawGraphFull") / 1e6;
        std::printf("full redraw %.3f ms, ratio to a fill of the plot %.3f (target under 5 ms: %s)\n", ms, *ratio,
                    ms < 5.0 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
