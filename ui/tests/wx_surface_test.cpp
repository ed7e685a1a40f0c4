// A surface in the wx backend: every pixel of the buffer shows inside a
// sunken edge, a repaint of part of it copies only that part, and a paint
// handler that redraws a surface is not called again by that repaint.
#include "quelt/ui/wx_backend.h"

#include <optional>

#include <gtest/gtest.h>

#include "quelt/ui/dialog.h"
#include "quelt/ui/testing/wx_session.h"

namespace quelt::ui {
namespace {

enum : int { kPlot = 11, kSwatch = 12 };

constexpr Colour kBlue = rgb(0, 0, 255);
constexpr Colour kRed = rgb(255, 0, 0);
constexpr Colour kGreen = rgb(0, 255, 0);
constexpr Colour kWhite = rgb(255, 255, 255);

// Where the one red pixel of the buffer is on the screen.
std::optional<std::pair<int, int>> findRed(const PixelBuffer& shot) {
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == kRed) return std::make_pair(x, y);
    return std::nullopt;
}

TEST(WxSurface, EveryPixelShowsAndOnlyTheChangedPartIsRepainted) {
    testing::WxSession session("ui_wx_tests");
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    WxBackend& backend = session.backend();

    Dialog dialog(DialogTemplate{301,
                                 "Surface",
                                 120,
                                 80,
                                 FontDesc{},
                                 false,
                                 {{kPlot, ControlKind::Surface, "", {10, 10, 40, 20}, kBlackFrame | kSunken},
                                  {kSwatch, ControlKind::Surface, "", {60, 10, 10, 20}, kGreyFrame | kSunken},
                                  {kIdOk, ControlKind::DefaultButton, "Exit", {70, 60, 40, 15}, kPlain}}});
    std::optional<PixelBuffer> whole, part;
    // As the main window's paint handler redraws its graph and swatches.
    int paints = 0;
    dialog.onPaint([&] {
        ++paints;
        dialog.surface(kSwatch)->fill(rgb(0, 0, static_cast<std::uint8_t>(paints)));
        dialog.invalidate(kSwatch);
    });
    dialog.onTimer([&](int id) {
        if (id == 1) {
            dialog.killTimer(1);
            whole = backend.capture(dialog);
            // The whole buffer changes, but only two columns are said to.
            dialog.surface(kPlot)->fill(kWhite);
            dialog.invalidate(kPlot, {5, 0, 2, dialog.surface(kPlot)->height()});
            dialog.setTimer(2, 300);
        } else {
            part = backend.capture(dialog);
            dialog.endDialog(kIdOk);
        }
    });
    dialog.open();
    PixelBuffer& plot = *dialog.surface(kPlot);
    const int w = plot.width();
    const int h = plot.height();
    plot.fill(kBlue);
    // Marks on the left and right edges; the toolkit's edge may round the
    // corners off.
    plot.setPixel(0, h / 2, kRed);
    plot.setPixel(w - 1, h / 2, kGreen);
    dialog.invalidate(kPlot);
    dialog.setTimer(1, 500);
    EXPECT_EQ(dialog.runModal(), kIdOk);

    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(part.has_value());
    const auto origin = findRed(*whole);
    ASSERT_TRUE(origin.has_value());
    const int ox = origin->first;
    const int oy = origin->second - h / 2;
    EXPECT_EQ(whole->pixel(ox + w - 1, oy + h / 2), kGreen);
    const int corner = 4;
    auto expectRows = [&](const PixelBuffer& shot, auto expected) {
        for (int y = corner; y < h - corner; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(shot.pixel(ox + x, oy + y), expected(x, y)) << x << "," << y;
    };
    auto marked = [&](int x, int y) {
        if (y == h / 2 && x == 0) return kRed;
        if (y == h / 2 && x == w - 1) return kGreen;
        return kBlue;
    };
    expectRows(*whole, marked);
    expectRows(*part, [&](int x, int y) { return x == 5 || x == 6 ? kWhite : marked(x, y); });
    EXPECT_GE(paints, 1);
    EXPECT_LT(paints, 10);  // a window that is shown once and left alone
}

}  // namespace
}  // namespace quelt::ui
