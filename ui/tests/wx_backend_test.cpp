// The wx backend on an X server of the test's own: what the screen shows
// must be what the dialog holds.
#include "quelt/ui/wx_backend.h"

#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quelt/ui/dialog.h"
#include "quelt/ui/testing/wx_session.h"

namespace quelt::ui {
namespace {

enum : int { kLabel = 10, kGraph = 11 };

constexpr Colour kGreen = rgb(50, 255, 50);
constexpr Colour kRed = rgb(255, 50, 50);
constexpr Colour kBlack = rgb(0, 0, 0);
constexpr Colour kBlue = rgb(0, 0, 255);

// Pixels of a region (in the dialog's client area) that satisfy pred.
template <typename Pred>
int countIn(const PixelBuffer& shot, const Rect& r, Pred pred) {
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) n += pred(shot.pixel(x, y)) ? 1 : 0;
    return n;
}

TEST(WxBackend, ScreenShowsLabelsSurfacesAndRepaintsAfterChanges) {
    testing::WxSession session("ui_wx_tests");
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    WxBackend& backend = session.backend();

    // FontDesc named: GCC 12 at -O3 takes a braced font's face for uninitialised.
    Dialog dialog(DialogTemplate{300,
                                 "Backend",
                                 120,
                                 80,
                                 FontDesc{"MS ゴシック", 9, false},
                                 false,
                                 {{kLabel, ControlKind::Label, "", {10, 10, 60, 12}, kSunken},
                                  {kGraph, ControlKind::Surface, "", {10, 30, 40, 20}, kPlain},
                                  {kIdOk, ControlKind::DefaultButton, "Exit", {70, 60, 40, 15}, kPlain}}});

    std::optional<PixelBuffer> first, second;
    int posts = 0;
    int paints = 0;
    dialog.onPaint([&] { ++paints; });
    dialog.onMessage(0x0BE4, [&] { ++posts; });
    dialog.onTimer([&](int id) {
        if (id == 1) {
            dialog.killTimer(1);
            first = backend.capture(dialog);
            dialog.setColours(kLabel, kRed, kBlack);
            dialog.surface(kGraph)->fill(kBlue);
            dialog.invalidate(kGraph);
            dialog.setWindowRect({0, 0, 400, 300});
            dialog.setTimer(2, 300);
        } else {
            second = backend.capture(dialog);
            dialog.endDialog(kIdOk);
        }
    });
    dialog.open();
    dialog.setText(kLabel, "ID0:10.0V:25.0℃ ×");
    dialog.setColours(kLabel, kGreen, kBlack);
    PixelBuffer* graph = dialog.surface(kGraph);
    ASSERT_NE(graph, nullptr);
    graph->fill(kBlack);
    graph->drawLine(0, 10, graph->width() - 1, 10, kRed);
    dialog.invalidate(kGraph);
    dialog.setTimer(1, 500);

    auto post = dialog.timerPost(0x0BE4);
    std::thread sampler([&] {
        for (int i = 0; i < 20; ++i) post();
    });
    EXPECT_EQ(dialog.runModal(), kIdOk);
    sampler.join();
    EXPECT_EQ(posts, 20);
    EXPECT_GT(paints, 0);

    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->width(), toPixels(120));
    EXPECT_EQ(first->height(), toPixels(80));
    // Without a window manager there is no frame: the whole window is client.
    EXPECT_EQ(second->width(), 400);
    EXPECT_EQ(second->height(), 300);

    // The surface (no border) sits at (15, 45), 60 x 30 pixels.
    const Rect graphArea{15, 45, 60, 30};
    EXPECT_EQ(countIn(*first, graphArea, [](Colour c) { return c == kRed; }), 60);
    EXPECT_EQ(countIn(*first, graphArea, [](Colour c) { return c == kBlack; }), 60 * 29);
    EXPECT_EQ(countIn(*second, graphArea, [](Colour c) { return c == kBlue; }), 60 * 30);

    // The label inside its sunken border: black ground, green then red text.
    const Rect labelInside{18, 18, 84, 12};
    auto greenish = [](Colour c) { return c.g > 150 && c.r < 120 && c.b < 120; };
    auto reddish = [](Colour c) { return c.r > 150 && c.g < 120 && c.b < 120; };
    auto black = [](Colour c) { return c == kBlack; };
    EXPECT_GT(countIn(*first, labelInside, black), 84 * 12 / 2);
    EXPECT_GT(countIn(*first, labelInside, greenish), 20);
    EXPECT_EQ(countIn(*first, labelInside, reddish), 0);
    EXPECT_GT(countIn(*second, labelInside, reddish), 20);
    EXPECT_EQ(countIn(*second, labelInside, greenish), 0);
}

TEST(WxBackend, PlacingMovesTheClientAreaKeepsTheSizeAndShowingIsReported) {
    testing::WxSession session("ui_wx_tests");
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    WxBackend& backend = session.backend();

    Dialog dialog(DialogTemplate{301,
                                 "Placed",
                                 120,
                                 80,
                                 FontDesc{"MS ゴシック", 9, false},
                                 false,
                                 {{kIdOk, ControlKind::DefaultButton, "Exit", {70, 60, 40, 15}, kPlain}}});
    std::vector<Point> moves;
    std::vector<bool> shows;
    std::optional<PixelBuffer> placed;
    int waits = 0;
    dialog.onMove([&](int x, int y) { moves.push_back({x, y}); });
    dialog.onShowWindow([&](bool shown) { shows.push_back(shown); });
    dialog.onTimer([&](int id) {
        if (id == 1) {
            dialog.killTimer(1);
            dialog.placeAt(100, 100);
            dialog.setTimer(2, 50);
            return;
        }
        // The X server reports the move when it has done it: wait for it,
        // with a generous bound.
        const bool arrived = !moves.empty() && moves.back() == Point{100, 100};
        if (!arrived && ++waits < 200) return;
        dialog.killTimer(2);
        placed = backend.capture(dialog);
        dialog.endDialog(kIdOk);
    });
    dialog.open();
    dialog.setTimer(1, 300);
    EXPECT_EQ(dialog.runModal(), kIdOk);

    ASSERT_FALSE(shows.empty());
    EXPECT_TRUE(shows.front()) << "the modal run shows the window";
    // Without a window manager there is no frame: the client area is where
    // the window was placed.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), (Point{100, 100}));
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->width(), toPixels(120));
    EXPECT_EQ(placed->height(), toPixels(80));
}

}  // namespace
}  // namespace quelt::ui
