// The trend graph on the headless backend, fed through the real trend
// buffer: small plots compared with pictures drawn as text, the real plot
// compared with a full redraw after every kind of plot step, and the
// click read-out.
#include "program_fixture.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QueltTrlogMl.h"
#include "graph/trend_view.h"
#include "quelt/ui/font_text.h"

namespace quelt::logger::testing {
namespace {

constexpr ui::Colour kBlack = ui::rgb(0, 0, 0);
constexpr ui::Colour kGrid = ui::rgb(80, 80, 80);
constexpr ui::Colour kPercentGreen = ui::rgb(50, 255, 50);
constexpr ui::Colour kWhite = ui::rgb(255, 255, 255);
// The graph's labels: the CJK Gothic of the dialog layer, 13 pixels high.
const ui::TextFont kGraphFont{"MS ゴシック", 13};

using Values = std::array<double, kChannels>;

Values all(double v) {
    Values values;
    values.fill(v);
    return values;
}

class GraphTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        addUnit(0);
        for (int k = 0; k < kChannels; ++k) records[0].sensorType[k] = 1;
        records[0].sensorType[2] = 0;  // channel 2 not in use
        ASSERT_TRUE(start());
        bQueltExitGraphicBufferMl();
        dlg().SetupGraph();
    }
    void TearDown() override {
        bQueltExitGraphicBufferMl();
        ProgramTest::TearDown();
    }

    // Gives the plot (and the strips, at the plot's height) another size.
    void resizePlot(int width, int height) {
        dlg().surface(kGraphPlot)->resize(width, height);
        dlg().surface(kGraphPercentStrip)->resize(34, height);
        dlg().SetupGraph();
    }

    // A run as measurement start begins it: the trend buffer over the
    // plot's columns and rows, one pixel per unit (y = last row - value),
    // the picture cleared.
    void startRun() {
        bQueltExitGraphicBufferMl();
        const ui::Rect r = state().graph.graphRect;
        TrendGraphSetup setup{};
        setup.left = 0;
        setup.top = 0;
        setup.right = rightOf(r) - 1;
        setup.bottom = bottomOf(r) - 1;
        for (auto& channel : setup.scale)
            for (double& s : channel) s = 1.0;
        state().markerCounter = 0;
        ASSERT_EQ(bQueltInitializeGraphicBufferMl_EX(setup, state().cardTable), 1);
        clearGraphForStart(dlg());
    }

    // One trend column as the recording hand-off writes it: the write
    // counter chooses the marker unless the test names one.
    void write(const Values& values, std::uint16_t noData = 0, int marker = -1) {
        TrendSample sample{};
        for (int k = 0; k < kChannels; ++k) {
            sample.value[k][0] = values[k];
            sample.noData[k][0] = (noData >> k) & 1;
        }
        std::uint16_t& counter = state().markerCounter;
        const int counted = counter > 255 ? 1 : 0;
        counter = counter > 255 ? 0 : counter + 1;
        ASSERT_EQ(bQueltWriteGraphicBufferMl(sample, marker >= 0 ? marker : counted, state().cardTable), 1);
    }

    // A column written and plotted, as a tick of the displayed card does.
    void writeAndPlot(const Values& values, std::uint16_t noData = 0, int marker = -1) {
        write(values, noData, marker);
        EXPECT_EQ(dlg().PlotGraphColumn(), 1);
    }

    ui::PixelBuffer plot() { return *dlg().surface(kGraphPlot); }
    ui::PixelBuffer timeStrip() { return *dlg().surface(kGraphTimeStrip); }

    // The plot as text: '.' background, '-' grid, channel k as "0123456789ab"[k].
    std::vector<std::string> picture() {
        std::map<std::tuple<int, int, int>, char> names{{{0, 0, 0}, '.'}, {{80, 80, 80}, '-'}};
        for (int k = kChannels - 1; k >= 0; --k) {
            const ui::Colour c = state().graph.channelColours[k];
            names[{c.r, c.g, c.b}] = "0123456789ab"[k];
        }
        const ui::PixelBuffer& b = *dlg().surface(kGraphPlot);
        std::vector<std::string> rows;
        for (int y = 0; y < b.height(); ++y) {
            std::string row;
            for (int x = 0; x < b.width(); ++x) {
                const ui::Colour c = b.pixel(x, y);
                auto it = names.find({c.r, c.g, c.b});
                row += it == names.end() ? '?' : it->second;
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The picture the plot steps built must be the one a full redraw of
    // the buffer gives, in the plot and in the time strip.
    void expectRedrawGivesTheSamePicture(const std::string& when) {
        const ui::PixelBuffer stepped = plot();
        const ui::PixelBuffer steppedTimes = timeStrip();
        dlg().RedrawGraph();
        expectSame(stepped, plot(), "plot " + when);
        expectSame(steppedTimes, timeStrip(), "time strip " + when);
    }

    // What a screen that keeps its picture shows of a surface, following
    // what the view reported since the last look: a scroll moves the
    // picture and takes the columns it had no source for from the buffer
    // (the repaint of the whole area the headless backend records with a
    // scroll stands for the scroll and is not taken); a repaint takes its
    // area from the buffer. A step scrolls before it repaints anything.
    struct Screen {
        int id;
        ui::PixelBuffer shown;
        std::size_t scrolls = 0;
        std::size_t areas = 0;
        int repaintedColumns = 0;  // by repaints since the last look
    };
    Screen screenOf(int id) {
        return {id, *dlg().surface(id), backend.surfaceScrolls(dlg(), id).size(),
                backend.surfaceAreas(dlg(), id).size()};
    }
    void look(Screen& screen) {
        const ui::PixelBuffer& now = *dlg().surface(screen.id);
        auto take = [&](const ui::Rect& r) {
            for (int y = r.y; y < bottomOf(r); ++y)
                for (int x = r.x; x < rightOf(r); ++x) screen.shown.setPixel(x, y, now.pixel(x, y));
        };
        const auto scrolls = backend.surfaceScrolls(dlg(), screen.id);
        const auto areas = backend.surfaceAreas(dlg(), screen.id);
        for (; screen.scrolls < scrolls.size(); ++screen.scrolls, ++screen.areas) {
            const auto& [a, dx] = scrolls[screen.scrolls];
            const int kept = a.width - std::abs(dx);
            screen.shown.copyRect({a.x + std::max(0, -dx), a.y, kept, a.height}, a.x + std::max(0, dx), a.y);
            take(dx < 0 ? ui::Rect{a.x + kept, a.y, -dx, a.height} : ui::Rect{a.x, a.y, dx, a.height});
        }
        screen.repaintedColumns = 0;
        for (; screen.areas < areas.size(); ++screen.areas) {
            take(areas[screen.areas]);
            screen.repaintedColumns += areas[screen.areas].width;
        }
    }

    static void expectSame(const ui::PixelBuffer& stepped, const ui::PixelBuffer& redrawn, const std::string& what) {
        ASSERT_EQ(stepped.width(), redrawn.width());
        ASSERT_EQ(stepped.height(), redrawn.height());
        int differing = 0;
        std::string first;
        for (int y = 0; y < stepped.height(); ++y)
            for (int x = 0; x < stepped.width(); ++x)
                if (!(stepped.pixel(x, y) == redrawn.pixel(x, y)) && differing++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(differing, 0) << what << ": first difference at " << first;
    }
};

const std::vector<std::string> kEmptySmallPlot = {
    "............", "............", "------------", "............", "------------",
    "............", "------------", "............", "------------", "............",
};

TEST_F(GraphTest, SetupTakesTheSurfacesAndTheChannelColoursShowInTheSwatches) {
    resizePlot(1000, 600);
    const GraphState& g = state().graph;
    EXPECT_EQ(g.graphRect, (ui::Rect{0, 0, 1000, 600}));
    EXPECT_EQ(g.gridStep, 120);
    EXPECT_EQ(g.gridRows, (std::array<int, 4>{480, 360, 240, 120}));
    EXPECT_EQ(g.labelRows, (std::array<int, 6>{7, 113, 233, 353, 473, 586}));
    EXPECT_EQ(g.graphBackground, kBlack);
    const std::array<ui::Colour, 12> colours = {ui::rgb(255, 255, 0),   ui::rgb(0, 255, 0),     ui::rgb(0, 255, 255),
                                                ui::rgb(255, 0, 0),     ui::rgb(255, 0, 255),   ui::rgb(30, 30, 255),
                                                ui::rgb(255, 255, 255), ui::rgb(127, 255, 127), ui::rgb(255, 127, 127),
                                                ui::rgb(255, 127, 255), ui::rgb(255, 255, 127), ui::rgb(0, 127, 255)};
    EXPECT_EQ(g.channelColours, colours);

    dlg().ShowChannelPanel();
    for (int k = 0; k < kChannels; ++k) {
        const ui::PixelBuffer* swatch = dlg().surface(kSwatch0 + k);
        ASSERT_NE(swatch, nullptr);
        EXPECT_EQ(swatch->pixel(swatch->width() / 2, swatch->height() / 2), colours[k]) << k;
    }
}

TEST_F(GraphTest, SurfacesAreTheClientAreasInsideTheSunkenEdges) {
    const GraphState& g = state().graph;
    EXPECT_EQ(g.graphRect, (ui::Rect{0, 0, ui::toPixels(681) - 4, ui::toPixels(426) - 4}));
    EXPECT_EQ(g.timeAxisRect, (ui::Rect{0, 0, ui::toPixels(680) - 4, ui::toPixels(15) - 4}));
    EXPECT_EQ(g.valueAxisRect, (ui::Rect{0, 0, ui::toPixels(25) - 4, ui::toPixels(426) - 4}));
    // The widest percentage label fits its strip; a time label its height.
    EXPECT_LE(2 + ui::fontTextWidth(kGraphFont, "100%"), g.valueAxisRect.width);
    EXPECT_GE(g.timeAxisRect.height - 15, 0);
    EXPECT_LE(g.timeAxisRect.height - 15 + 13, g.timeAxisRect.height);
}

TEST_F(GraphTest, EmptyBufferShowsTheGridAndThePercentageLabelsOnly) {
    resizePlot(1000, 600);
    dlg().RedrawGraph();
    const ui::PixelBuffer p = plot();
    for (int y = 0; y < 600; ++y) {
        const bool grid = y == 480 || y == 360 || y == 240 || y == 120;
        for (int x = 0; x < 1000; ++x) ASSERT_EQ(p.pixel(x, y), grid ? kGrid : kBlack) << x << "," << y;
    }
    ui::PixelBuffer labels(34, 600);
    const std::array<std::pair<int, const char*>, 6> texts = {
        {{7, "100%"}, {113, "80%"}, {233, "60%"}, {353, "40%"}, {473, "20%"}, {586, "0%"}}};
    for (const auto& [y, text] : texts) ui::drawFontText(labels, kGraphFont, 2, y, text, kPercentGreen, kBlack);
    expectSame(labels, *dlg().surface(kGraphPercentStrip), "percentage strip");

    // Nothing written since the start: the plot step draws nothing.
    startRun();
    const ui::PixelBuffer cleared = plot();
    dlg().PlotGraphColumn();
    expectSame(cleared, plot(), "plot step on an empty buffer");
    expectSame(p, plot(), "cleared at start");
}

TEST_F(GraphTest, ThreeColumnsAreJoinedByLinesOverTheGrid) {
    resizePlot(12, 10);
    startRun();
    EXPECT_EQ(picture(), kEmptySmallPlot);
    // Channels 3-11 lie below the plot: the buffer keeps them one row above
    // its last, on the grid, and the last channel drawn shows there.
    Values v = all(-100);
    v[1] = 0;
    for (double ch0 : {4.0, 5.0, 5.0}) {
        v[0] = ch0;
        writeAndPlot(v);
    }
    const std::vector<std::string> expected = {
        "............", "............", "------------", "............", "-00---------",
        "0...........", "------------", "............", "bbb---------", "111.........",
    };
    EXPECT_EQ(picture(), expected);
    expectRedrawGivesTheSamePicture("after three columns");
    EXPECT_EQ(picture(), expected);
}

TEST_F(GraphTest, ChannelsNotInUseAndNoDataColumnsAreNotDrawn) {
    resizePlot(12, 10);
    startRun();
    // Only channel 0 carries data (the others flagged), channel 2 carries
    // data but is not in use.
    const std::uint16_t others = 0x0FFE & ~(1u << 2);
    const std::uint16_t gap = others | 1u;
    for (auto [value, noData] : std::vector<std::pair<double, std::uint16_t>>{
             {4, others}, {4, others}, {0, gap}, {0, gap}, {6, others}, {6, others}}) {
        Values v = all(3);
        v[0] = value;
        writeAndPlot(v, noData);
    }
    const std::vector<std::string> expected = {
        "............", "............", "------------", "....00......", "----0-------",
        "00.0........", "------------", "............", "------------", "............",
    };
    EXPECT_EQ(picture(), expected);
    expectRedrawGivesTheSamePicture("after a gap");
    EXPECT_EQ(picture(), expected);
}

TEST_F(GraphTest, FullBufferScrollsOneColumnPerWriteWithTheNewestInsideThePlot) {
    resizePlot(12, 10);
    startRun();
    const std::uint16_t onlyFirst = 0x0FFE;
    auto column = [&](int n) {
        Values v = all(0);
        v[0] = n == 6 ? 6 : 4;
        writeAndPlot(v, onlyFirst);
    };
    for (int n = 0; n < 12; ++n) column(n);
    std::int32_t depth = 0;
    bQueltGetBufferDepthMl(&depth);
    EXPECT_EQ(depth, QUELT_TREND_FULL);
    const std::vector<std::string> filled = {
        "............", "............", "------------", "......0.....", "------00----",
        "000000.00000", "------------", "............", "------------", "............",
    };
    EXPECT_EQ(picture(), filled);
    column(12);
    column(13);
    const std::vector<std::string> scrolled = {
        "............", "............", "------------", "....0.......", "----00------",
        "0000.0000000", "------------", "............", "------------", "............",
    };
    EXPECT_EQ(picture(), scrolled);
    expectRedrawGivesTheSamePicture("after two scrolls");

    // A plot step with nothing written since leaves the picture alone.
    dlg().PlotGraphColumn();
    EXPECT_EQ(picture(), scrolled);
    for (int n = 14; n < 30; ++n) {
        column(n);
        expectRedrawGivesTheSamePicture("after write " + std::to_string(n));
    }
}

TEST_F(GraphTest, TimeLabelOfAMarkerColumnEndsLeftOfItAndScrollsWithThePlot) {
    resizePlot(1000, 600);
    backend.clock().setLocal({2026, 12, 4, 17, 14, 3, 9, 0});
    startRun();
    for (int n = 0; n <= 300; ++n) writeAndPlot(all(100), 0, n == 300 ? 1 : 0);
    const ui::Rect strip = state().graph.timeAxisRect;
    ui::PixelBuffer expected(strip.width, strip.height);
    ui::drawFontText(expected, kGraphFont, 245, strip.height - 15, "14:03:09", kWhite, kBlack);
    expectSame(expected, timeStrip(), "label drawn by the plot step");
    dlg().RedrawGraph();
    expectSame(expected, timeStrip(), "label drawn by the redraw");

    // Full: every write moves the label one pixel left, with the plot.
    while (true) {
        std::int32_t depth = 0;
        bQueltGetBufferDepthMl(&depth);
        if (depth == QUELT_TREND_FULL) break;
        writeAndPlot(all(100), 0, 0);
    }
    for (int n = 0; n < 5; ++n) writeAndPlot(all(100), 0, 0);
    ui::PixelBuffer moved(strip.width, strip.height);
    ui::drawFontText(moved, kGraphFont, 240, strip.height - 15, "14:03:09", kWhite, kBlack);
    expectSame(moved, timeStrip(), "label after five scrolls");
    expectRedrawGivesTheSamePicture("after five scrolls");

    // A label written at the plot's right edge, where it reaches past the
    // time strip, comes in whole as it scrolls.
    backend.clock().setLocal({2026, 12, 4, 17, 23, 58, 59, 0});
    writeAndPlot(all(100), 0, 1);
    for (int n = 0; n < 4; ++n) {
        writeAndPlot(all(100), 0, 0);
        expectRedrawGivesTheSamePicture("edge label, scroll " + std::to_string(n));
    }
}

// The window's real plot: twelve channels of varied lines, flagged gaps,
// a channel that is seldom valid, values beyond both edges and markers.
TEST_F(GraphTest, RedrawEqualsThePlotStepsWhileFillingAndAfterTheBufferIsFull) {
    startRun();
    const int height = state().graph.graphRect.height;
    int n = 0;
    auto step = [&] {
        Values v{};
        std::uint16_t noData = 0;
        for (int k = 0; k < kChannels; ++k) {
            v[k] = height / 2 + (height / 2 + 40) * std::sin(n * (0.01 + 0.013 * k) + k);
            if (k == 4) v[k] = (n % 97) * 9.0;  // steep saw tooth
        }
        if ((n / 37) % 5 == 0) noData |= 1u << 3;
        if (n % 300 != 17) noData |= 1u << 5;  // valid once in 300 columns
        if (n % 2 == 0) noData |= 1u << 9;     // every other column
        writeAndPlot(v, noData);
        ++n;
    };
    for (int target : {10, 2000, 2500}) {
        while (n < target) step();
        expectRedrawGivesTheSamePicture("after " + std::to_string(target) + " columns");
    }
}

TEST_F(GraphTest, PlotStepsCatchUpAfterMissedStepsAndAHiddenWindow) {
    resizePlot(40, 30);
    startRun();
    auto wave = [](int n) {
        Values v{};
        for (int k = 0; k < kChannels; ++k) v[k] = 15 + 12 * std::sin(n * 0.3 + k);
        return v;
    };
    int n = 0;
    for (; n < 5; ++n) writeAndPlot(wave(n));
    for (; n < 9; ++n) write(wave(n));  // three columns nobody plotted
    dlg().PlotGraphColumn();
    expectRedrawGivesTheSamePicture("filling, steps missed");

    state().windowShown = 0;
    const ui::PixelBuffer before = plot();
    for (; n < 60; ++n) writeAndPlot(wave(n));
    dlg().RedrawGraph();
    expectSame(before, plot(), "hidden window");
    state().windowShown = 1;
    writeAndPlot(wave(n++));
    expectRedrawGivesTheSamePicture("shown again, buffer full");
    for (int i = 0; i < 3; ++i) write(wave(n++));
    dlg().PlotGraphColumn();
    expectRedrawGivesTheSamePicture("full, steps missed");
}

TEST_F(GraphTest, PlotStepRepaintsOnlyTheNewColumnAndScrollsOnceTheBufferIsFull) {
    resizePlot(12, 10);
    startRun();
    for (int n = 0; n < 6; ++n) writeAndPlot(all(5));
    const std::vector<ui::Rect> areas = backend.surfaceAreas(dlg(), kGraphPlot);
    ASSERT_FALSE(areas.empty());
    EXPECT_EQ(areas.back(), (ui::Rect{4, 0, 2, 10}));
    for (int n = 6; n < 14; ++n) writeAndPlot(all(5));
    // Full: the picture is scrolled, and of the rest only the edges repainted.
    const std::vector<ui::HeadlessBackend::Scroll> scrolled = {{{0, 0, 12, 10}, -1}, {{0, 0, 12, 10}, -1}};
    EXPECT_EQ(backend.surfaceScrolls(dlg(), kGraphPlot), scrolled);
    EXPECT_EQ(backend.surfaceAreas(dlg(), kGraphPlot).back(), (ui::Rect{10, 0, 2, 10}));
}

// A screen that moves its picture on a scroll and repaints only what the
// view says it repainted shows the picture after every step, with time
// labels coming in at the right edge; while the buffer is full a step
// repaints a few columns only.
TEST_F(GraphTest, ScreenFollowingScrollsAndRepaintsShowsThePictureAfterEveryStep) {
    resizePlot(200, 60);
    startRun();
    Screen plotScreen = screenOf(kGraphPlot);
    Screen timeScreen = screenOf(kGraphTimeStrip);
    const int labelColumns = 120;  // a time label with the columns left of its own
    for (int n = 0; n < 700; ++n) {
        Values v{};
        for (int k = 0; k < kChannels; ++k) v[k] = 30 + 35 * std::sin(n * (0.05 + 0.013 * k) + k);
        std::uint16_t noData = (n / 13) % 4 == 0 ? 1u << 3 : 0;
        if (n % 90 != 7) noData |= 1u << 5;  // seldom valid: its first point leaves the picture alone
        writeAndPlot(v, noData, n % 40 == 0 ? 1 : 0);
        look(plotScreen);
        look(timeScreen);
        const std::string when = "after column " + std::to_string(n);
        expectSame(plotScreen.shown, plot(), "plot on the screen " + when);
        expectSame(timeScreen.shown, timeStrip(), "time strip on the screen " + when);
        if (::testing::Test::HasFailure()) return;
        if (n < 210) continue;
        EXPECT_LE(plotScreen.repaintedColumns, 8) << when;
        EXPECT_LE(timeScreen.repaintedColumns, state().graph.timeAxisRect.width - 200 + labelColumns) << when;
    }
}

TEST_F(GraphTest, StartClearsTheLastRunsPicture) {
    resizePlot(12, 10);
    startRun();
    for (int n = 0; n < 20; ++n) writeAndPlot(all(n % 9));
    startRun();
    EXPECT_EQ(picture(), kEmptySmallPlot);
    for (int n = 0; n < 4; ++n) writeAndPlot(all(3));
    expectRedrawGivesTheSamePicture("in the second run");
}

TEST_F(GraphTest, ClickShowsTheValuesOfTheColumnUnderThePointerWhileMeasuring) {
    startRun();
    for (int x = 0; x < 12; ++x) {
        Values v{};
        for (int k = 0; k < kChannels; ++k) v[k] = 10.0 * k + x + 0.25;
        v[1] = -2.5;
        const std::uint16_t noData = x == 7 ? (1u << 3 | 1u << 9) : 0;
        write(v, noData);
    }
    const std::array<std::string, 12> before = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    for (int k = 0; k < kChannels; ++k) dlg().setText(kReadoutLabel0 + k, before[k]);
    auto readout = [&] {
        std::array<std::string, 12> texts;
        for (int k = 0; k < kChannels; ++k) texts[k] = label(kReadoutLabel0 + k);
        return texts;
    };

    // Idle: nothing.
    state().AppState = kIdle;
    EXPECT_TRUE(backend.clickSurface(dlg(), kGraphPlot, 7, 100));
    EXPECT_EQ(readout(), before);

    state().AppState = kMeasuring;
    // Outside the plot: nothing.
    const ui::Rect r = state().graph.graphRect;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 5}, {r.width, 5}, {5, -1}, {5, r.height}}) {
        dlg().OnGraphClick(x, y);
        EXPECT_EQ(readout(), before) << x << "," << y;
    }
    // Column 7 is the one under the pointer: no border offset.
    EXPECT_TRUE(backend.clickSurface(dlg(), kGraphPlot, 7, 100));
    const std::array<std::string, 12> column7 = {"7.25",  "-2.50", "",      "--",    "47.25",  "57.25",
                                                 "67.25", "77.25", "87.25", "97.25", "107.25", "117.25"};
    EXPECT_EQ(readout(), column7);

    // A tick running while measuring counts as measuring; the left edge is
    // column 0.
    state().AppState = kBusyMeasuring;
    EXPECT_TRUE(backend.clickSurface(dlg(), kGraphPlot, 0, 0));
    EXPECT_EQ(label(kReadoutLabel0), "0.25");
    // A column not written yet: no data for the analogue channels, the
    // counters show what the buffer holds.
    EXPECT_TRUE(backend.clickSurface(dlg(), kGraphPlot, 500, 10));
    EXPECT_EQ(label(kReadoutLabel0), "--");
    EXPECT_EQ(label(kReadoutLabel0 + 8), "0.00");
}

}  // namespace
}  // namespace quelt::logger::testing
