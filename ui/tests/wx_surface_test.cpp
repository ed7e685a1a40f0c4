// A surface in the wx backend: every pixel of the buffer shows inside a
// sunken edge, a repaint of part of it copies only that part, a paint
// handler that redraws a surface is not called again by that repaint, a
// scroll moves the picture already shown, converting only what is new, and
// changes coming faster than the screen's frames are shown together, the
// last of them always.
#include "quelt/ui/wx_backend.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The surface's pixels on the screen differ from the buffer's at how many
// places (its corners left out: the toolkit's edge may round them off).
int differences(const PixelBuffer& shot, int ox, int oy, const PixelBuffer& buffer, std::string* first) {
    const int corner = 4;
    int n = 0;
    for (int y = corner; y < buffer.height() - corner; ++y)
        for (int x = 0; x < buffer.width(); ++x)
            if (!(shot.pixel(ox + x, oy + y) == buffer.pixel(x, y)) && n++ == 0)
                *first = std::to_string(x) + "," + std::to_string(y);
    return n;
}

// A different colour in every column and row, never pure red.
Colour patternAt(int column, int y) {
    return rgb(static_cast<std::uint8_t>(column * 7), static_cast<std::uint8_t>(column * 13 + y * 3),
               static_cast<std::uint8_t>(1 + (y * 5 + column) % 250));
}

// A dialog with one framed surface and an Exit button.
DialogTemplate plotTemplate(int id, const char* caption) {
    return DialogTemplate{id,
                          caption,
                          160,
                          90,
                          FontDesc{},
                          false,
                          {{kPlot, ControlKind::Surface, "", {10, 10, 120, 60}, kBlackFrame | kSunken},
                           {kIdOk, ControlKind::DefaultButton, "Exit", {110, 72, 40, 15}, kPlain}}};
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

    Dialog dialog(plotTemplate(302, "Scroll"));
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
    std::string first;
    EXPECT_EQ(differences(*after, ox, oy, plot, &first), 0) << "first difference at " << first;
    // Each column drawn was converted once, wherever the scrolls had moved
    // it by the time it was painted; the rest was moved, not converted.
    EXPECT_EQ(convertedAfter - convertedBefore, static_cast<std::uint64_t>(columnsChanged) * h);
}

// Scrolls the ring of the kept picture cannot take as a turn (a part of the
// surface) and ones it can, either way and by more than a column, each on
// a picture already shown: the screen ends equal to the buffer.
TEST(WxSurface, EveryKindOfScrollLeavesTheScreenEqualToTheBuffer) {
    testing::WxSession session("ui_wx_tests");
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    WxBackend& backend = session.backend();

    Dialog dialog(plotTemplate(303, "Scrolls"));
    dialog.open();
    PixelBuffer& plot = *dialog.surface(kPlot);
    const int w = plot.width();
    const int h = plot.height();
    int drawn = 0;
    auto drawColumns = [&](int from, int to, int top, int bottom) {
        for (int x = std::max(0, from); x <= std::min(w - 1, to); ++x, ++drawn)
            for (int y = top; y < bottom; ++y) plot.setPixel(x, y, patternAt(drawn, y));
        dialog.invalidate(kPlot, {from, top, to - from + 1, bottom - top});
    };
    // Moves area dx columns and draws what the move had no source for.
    auto scroll = [&](const Rect& area, int dx) {
        plot.copyRect({area.x - std::min(dx, 0), area.y, area.width - std::abs(dx), area.height},
                      area.x + std::max(dx, 0), area.y);
        dialog.scrolled(kPlot, area, dx);
        if (dx < 0)
            drawColumns(area.x + area.width + dx, area.x + area.width - 1, area.y, area.y + area.height);
        else
            drawColumns(area.x, area.x + dx - 1, area.y, area.y + area.height);
    };
    drawColumns(0, w - 1, 0, h);
    plot.setPixel(0, h / 2, kRed);  // finds the surface on the screen

    struct Step {
        const char* what;
        Rect area;
        int dx;
    };
    const std::vector<Step> steps = {
        {"whole, one left", {0, 0, w, h}, -1},
        {"whole, five right", {0, 0, w, h}, 5},
        {"whole, most of it left", {0, 0, w, h}, -(w - 2)},
        {"left half", {0, 0, w / 2, h}, -3},
        {"band of rows", {0, h / 3, w, h / 3}, -2},
        {"whole after the parts", {0, 0, w, h}, 7},
    };
    std::optional<PixelBuffer> first;
    std::vector<std::pair<std::string, PixelBuffer>> shots;
    std::vector<PixelBuffer> buffers;
    std::size_t next = 0;
    dialog.onTimer([&](int) {
        if (!first) {
            first = backend.capture(dialog);
        } else if (auto shot = backend.capture(dialog)) {
            shots.emplace_back(steps[next - 1].what, *shot);
            buffers.push_back(plot);
        }
        if (next == steps.size()) return dialog.endDialog(kIdOk);
        scroll(steps[next].area, steps[next].dx);
        ++next;
    });
    dialog.setTimer(1, 400);
    EXPECT_EQ(dialog.runModal(), kIdOk);

    ASSERT_TRUE(first.has_value());
    const auto origin = findRed(*first);
    ASSERT_TRUE(origin.has_value());
    ASSERT_EQ(shots.size(), steps.size());
    for (std::size_t i = 0; i < shots.size(); ++i) {
        std::string at;
        EXPECT_EQ(differences(shots[i].second, origin->first, origin->second - h / 2, buffers[i], &at), 0)
            << shots[i].first << ": first difference at " << at;
    }
}

// A label and a surface changed on every turn of a 1 ms timer for a while:
// the screen is repainted at a frame rate, not per change, and once the
// changes stop it shows the last of them.
TEST(WxFrames, ChangesFasterThanFramesAreShownTogetherAndTheLastStays) {
    testing::WxSession session("ui_wx_tests");
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    WxBackend& backend = session.backend();

    enum : int { kLabel = 13 };
    Dialog dialog(DialogTemplate{304,
                                 "Frames",
                                 160,
                                 90,
                                 FontDesc{},
                                 false,
                                 {{kPlot, ControlKind::Surface, "", {10, 10, 120, 40}, kBlackFrame | kSunken},
                                  {kLabel, ControlKind::Label, "", {10, 55, 80, 12}, kSunken},
                                  {kIdOk, ControlKind::DefaultButton, "Exit", {110, 72, 40, 15}, kPlain}}});
    dialog.open();
    PixelBuffer& plot = *dialog.surface(kPlot);
    const int w = plot.width();
    const int h = plot.height();
    plot.fill(kWhite);
    plot.setPixel(0, h / 2, kRed);
    dialog.invalidate(kPlot);

    using Clock = std::chrono::steady_clock;
    constexpr auto kChanging = std::chrono::milliseconds(1500);
    Clock::time_point started, stopped;
    std::uint64_t paintsBefore = 0, paintsAfter = 0, framesBefore = 0, framesAfter = 0;
    int changes = 0;
    std::optional<PixelBuffer> first, last;
    const Colour lastBackground = rgb(0, 0, 200);
    dialog.onTimer([&](int id) {
        if (id == 1) {
            dialog.killTimer(1);
            first = backend.capture(dialog);
            paintsBefore = backend.surfacePaints();
            framesBefore = backend.framesShown();
            started = Clock::now();
            dialog.setTimer(2, 1);
        } else if (id == 2) {
            ++changes;
            const int x = 1 + changes % (w - 1);
            for (int y = 0; y < h; ++y) plot.setPixel(x, y, patternAt(changes, y));
            dialog.invalidate(kPlot, {x, 0, 1, h});
            dialog.setText(kLabel, std::to_string(changes));
            dialog.setColours(kLabel, kWhite, rgb(0, 0, static_cast<std::uint8_t>(changes % 100)));
            if (Clock::now() - started < kChanging) return;
            dialog.killTimer(2);
            dialog.setColours(kLabel, kWhite, lastBackground);
            stopped = Clock::now();
            paintsAfter = backend.surfacePaints();
            framesAfter = backend.framesShown();
            dialog.setTimer(3, 400);  // far more than a frame
        } else {
            last = backend.capture(dialog);
            dialog.endDialog(kIdOk);
        }
    });
    dialog.setTimer(1, 400);
    EXPECT_EQ(dialog.runModal(), kIdOk);

    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(last.has_value());
    const double seconds = std::chrono::duration<double>(stopped - started).count();
    // At most about 60 frames a second, however many changes came, the
    // surface shown in every other one.
    EXPECT_LE(static_cast<double>(paintsAfter - paintsBefore), seconds * 30 + 3)
        << changes << " changes in " << seconds << " s";
    EXPECT_LE(static_cast<double>(framesAfter - framesBefore), seconds * 60 + 3);
    EXPECT_GE(framesAfter - framesBefore, 1u);

    const auto origin = findRed(*first);
    ASSERT_TRUE(origin.has_value());
    std::string at;
    EXPECT_EQ(differences(*last, origin->first, origin->second - h / 2, plot, &at), 0) << "first difference at " << at;
    // The label's right end, past its text, shows its last background.
    const int labelRight = toPixels(10 + 80) - 4;
    const int labelMiddle = toPixels(55 + 6);
    EXPECT_EQ(last->pixel(labelRight, labelMiddle), lastBackground);
}

}  // namespace
}  // namespace quelt::ui
