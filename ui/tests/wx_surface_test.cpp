// A surface in the wx backend: every pixel of the buffer shows inside a
// sunken edge, a repaint of part of it copies only that part, a paint
// handler that redraws a surface is not called again by that repaint, and a
// scroll moves the picture already shown, converting only what is new.
#include "quelt/ui/wx_backend.h"

#include <cstdint>
#include <optional>
#include <string>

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

// A different colour in every column and row, never pure red.
Colour patternAt(int column, int y) {
    return rgb(static_cast<std::uint8_t>(column * 7), static_cast<std::uint8_t>(column * 13 + y * 3),
               static_cast<std::uint8_t>(1 + (y * 5 + column) % 250));
}

// As the trend graph scrolls: the buffer moves one column left, the new
// column is drawn at the right edge and invalidated, and now and then a
// column in the middle changes just before a scroll (still unpainted when
// the picture moves) or two scrolls come before one paint.
TEST(WxSurface, ScrolledPictureEqualsTheBufferAndAScrollConvertsOnlyWhatIsNew) {
    testing::WxSession session("ui_wx_tests");
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    WxBackend& backend = session.backend();

    Dialog dialog(DialogTemplate{302,
                                 "Scroll",
                                 160,
                                 90,
                                 FontDesc{},
                                 false,
                                 {{kPlot, ControlKind::Surface, "", {10, 10, 120, 60}, kBlackFrame | kSunken},
                                  {kIdOk, ControlKind::DefaultButton, "Exit", {110, 72, 40, 15}, kPlain}}});
    dialog.open();
    PixelBuffer& plot = *dialog.surface(kPlot);
    const int w = plot.width();
    const int h = plot.height();
    int drawn = 0;  // columns of the pattern drawn so far
    auto drawColumn = [&](int x) {
        for (int y = 0; y < h; ++y) plot.setPixel(x, y, patternAt(drawn, y));
        ++drawn;
        dialog.invalidate(kPlot, {x, 0, 1, h});
    };
    auto scroll = [&] {
        plot.copyRect({1, 0, w, h}, 0, 0);
        dialog.scrolled(kPlot, {0, 0, w, h}, -1);
        drawColumn(w - 1);
    };
    for (int x = 0; x < w; ++x) drawColumn(x);
    plot.setPixel(0, h / 2, kRed);  // finds the surface on the screen

    std::optional<PixelBuffer> before, after;
    std::uint64_t convertedBefore = 0, convertedAfter = 0;
    int columnsChanged = 0;
    int steps = 0;
    dialog.onTimer([&](int id) {
        if (id == 1) {
            dialog.killTimer(1);
            before = backend.capture(dialog);
            convertedBefore = backend.surfacePixelsConverted();
            dialog.setTimer(2, 15);
            return;
        }
        if (id == 3) {
            after = backend.capture(dialog);
            convertedAfter = backend.surfacePixelsConverted();
            dialog.endDialog(kIdOk);
            return;
        }
        ++steps;
        if (steps % 7 == 0) {
            drawColumn(w / 2);
            ++columnsChanged;
        }
        scroll();
        ++columnsChanged;
        if (steps % 5 == 0) {
            scroll();
            ++columnsChanged;
        }
        if (steps < 80) return;
        dialog.killTimer(2);
        dialog.setTimer(3, 300);  // the last steps painted
    });
    dialog.setTimer(1, 500);
    EXPECT_EQ(dialog.runModal(), kIdOk);

    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(after.has_value());
    const auto origin = findRed(*before);
    ASSERT_TRUE(origin.has_value());
    const int ox = origin->first;
    const int oy = origin->second - h / 2;
    const int corner = 4;  // the toolkit's edge may round the corners off
    int differing = 0;
    std::string first;
    for (int y = corner; y < h - corner; ++y)
        for (int x = 0; x < w; ++x)
            if (!(after->pixel(ox + x, oy + y) == plot.pixel(x, y)) && differing++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
    EXPECT_EQ(differing, 0) << "first difference at " << first;
    // Each column drawn was converted once, wherever the scrolls had moved
    // it by the time it was painted; the rest was moved, not converted.
    EXPECT_EQ(convertedAfter - convertedBefore, static_cast<std::uint64_t>(columnsChanged) * h);
}

}  // namespace
}  // namespace quelt::ui
