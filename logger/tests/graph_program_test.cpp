// The trend graph in the measuring program: the acquisition cycle writes
// the columns and plots them, measurement start sets the graph up again.
#include "cycle_fixture.h"

#include <set>
#include <tuple>

namespace quelt::logger::testing {
namespace {

using simulator::Signal;

class GraphProgramTest : public CycleTest {
protected:
    // Channel colours present in the plot.
    std::set<int> channelsShown() {
        std::set<int> shown;
        const ui::PixelBuffer& plot = *dlg().surface(kGraphPlot);
        const auto& colours = state().graph.channelColours;
        for (int y = 0; y < plot.height(); ++y)
            for (int x = 0; x < plot.width(); ++x)
                for (int k = 0; k < kChannels; ++k)
                    if (plot.pixel(x, y) == colours[k]) shown.insert(k);
        return shown;
    }

    void expectRedrawGivesTheSamePicture(const char* when) {
        const std::vector<std::uint8_t> stepped = dlg().surface(kGraphPlot)->rgbData();
        const std::vector<std::uint8_t> times = dlg().surface(kGraphTimeStrip)->rgbData();
        dlg().RedrawGraph();
        EXPECT_TRUE(stepped == dlg().surface(kGraphPlot)->rgbData()) << when;
        EXPECT_TRUE(times == dlg().surface(kGraphTimeStrip)->rgbData()) << when;
    }
};

TEST_F(GraphProgramTest, MeasuringDrawsTheDisplayedCardsChannelsColumnByColumn) {
    auto& u = steadyUnit(0, 100);
    // Levels apart, so that no line hides another.
    for (int k = 0; k < 8; ++k) u.setAnalog(k, Signal::steady(50 + 110 * k));
    for (int c = 0; c < 4; ++c) u.setCounter(c, Signal::steady(880 + 30 * c));
    records[0].sensorType[6] = 0;  // not in use: never drawn
    startIdle();
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kMeasuring);
    cycles(5);
    const std::set<int> expected = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
    EXPECT_EQ(channelsShown(), expected);
    expectRedrawGivesTheSamePicture("while measuring");

    // A level change shows as a line from the last point to the new one.
    u.setAnalog(0, Signal::steady(990));
    cycles(3);
    expectRedrawGivesTheSamePicture("after a step");

    // A click on the newest column reads its values back.
    std::int32_t depth = 0;
    bQueltGetBufferDepthMl(&depth);
    ASSERT_GT(depth, 0);
    double values[kChannels]{};
    std::int32_t noData[kChannels]{};
    bQueltReadGraphicDataMl(depth - 1, values, noData, 0);
    ASSERT_TRUE(backend.clickSurface(dlg(), kGraphPlot, depth - 1, 10));
    for (int k = 0; k < kChannels; ++k)
        EXPECT_EQ(label(kReadoutLabel0 + k), k == 6 ? "" : fmt::format("{:.2f}", values[k])) << k;
    EXPECT_GT(values[0], 500.0);
}

TEST_F(GraphProgramTest, ANewMeasurementReplacesTheLastOnesPicture) {
    steadyUnit(0, 300);
    startIdle();
    ASSERT_TRUE(press());
    cycles(1);  // one column: the picture of a run that shows a single column
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kIdle);
    backend.advance(1500ms);  // the graph stays after the stop
    EXPECT_FALSE(channelsShown().empty());

    unit(0).setAnalog(0, Signal::steady(900));
    ASSERT_TRUE(press());
    ASSERT_EQ(state().AppState, kMeasuring);
    cycles(1);
    expectRedrawGivesTheSamePicture("first column of the second run");
    cycles(2);
    expectRedrawGivesTheSamePicture("third column of the second run");
}

TEST_F(GraphProgramTest, AHiddenWindowDrawsNothingAndIsRedrawnWholeWhenShownAgain) {
    auto& u = steadyUnit(0, 100);
    for (int k = 0; k < 8; ++k) u.setAnalog(k, Signal::steady(50 + 110 * k));
    startIdle();
    ASSERT_TRUE(press());
    cycles(3);
    std::int32_t hiddenFrom = 0;
    bQueltGetBufferDepthMl(&hiddenFrom);
    ASSERT_GT(hiddenFrom, 0);

    // Channel 0 moves to a level of its own while nobody can see the window.
    backend.showWindow(dlg(), false);
    ASSERT_EQ(state().windowShown, 0);
    const std::vector<std::uint8_t> plot = dlg().surface(kGraphPlot)->rgbData();
    const std::vector<std::uint8_t> times = dlg().surface(kGraphTimeStrip)->rgbData();
    backend.clearSurfaceAreas();
    u.setAnalog(0, Signal::steady(990));
    cycles(6);
    backend.paint(dlg());  // a paint still queued from before the hide
    EXPECT_TRUE(plot == dlg().surface(kGraphPlot)->rgbData());
    EXPECT_TRUE(times == dlg().surface(kGraphTimeStrip)->rgbData());
    std::vector<int> untouched = {kGraphPlot, kGraphTimeStrip};
    for (int k = 0; k < kChannels; ++k) untouched.push_back(kSwatch0 + k);
    for (int id : untouched) EXPECT_TRUE(backend.surfaceAreas(dlg(), id).empty()) << id;
    std::int32_t depth = 0;
    bQueltGetBufferDepthMl(&depth);
    ASSERT_GE(depth, hiddenFrom + 6) << "the columns are still written";

    // Shown again: the paint that follows draws every column, those written
    // while hidden too, and the channel panel.
    backend.showWindow(dlg(), true);
    EXPECT_EQ(state().windowShown, 1);
    const ui::PixelBuffer& shown = *dlg().surface(kGraphPlot);
    const ui::Colour first = state().graph.channelColours[0];
    int newColumnsWithChannel0 = 0;
    for (int x = hiddenFrom + 1; x < depth - 1; ++x)
        for (int y = 0; y < shown.height(); ++y)
            if (shown.pixel(x, y) == first) {
                ++newColumnsWithChannel0;
                break;
            }
    EXPECT_EQ(newColumnsWithChannel0, depth - 2 - hiddenFrom);
    for (int id : untouched) EXPECT_FALSE(backend.surfaceAreas(dlg(), id).empty()) << id;
    expectRedrawGivesTheSamePicture("shown again");
    cycles(2);
    expectRedrawGivesTheSamePicture("plotting again after the show");
}

}  // namespace
}  // namespace quelt::logger::testing
