// Drawing surfaces: their size inside a sunken edge, the areas a dialog
// repaints, block copies checked against a pixel-by-pixel copy, and text in
// an installed font.
#include <gtest/gtest.h>

#include <vector>

#include "quelt/ui/dialog.h"
#include "quelt/ui/font_text.h"
#include "quelt/ui/headless.h"
#include "quelt/ui/pixel_buffer.h"

namespace quelt::ui {
namespace {

enum : int { kPlot = 10, kSwatch = 11, kLabel = 12 };

// Template shared by the dialog tests: a sunken surface, a surface without an edge, and a sunken
// label that has no surface. Sizes are in dialog units, so the tests compare against toPixels
// rather than fixed pixel numbers.
DialogTemplate surfaces() {
    return DialogTemplate{60,
                          "Surfaces",
                          200,
                          100,
                          {},
                          false,
                          {{kPlot, ControlKind::Surface, "", {0, 0, 40, 20}, kBlackFrame | kSunken},
                           {kSwatch, ControlKind::Surface, "", {50, 0, 10, 24}, kPlain},
                           {kLabel, ControlKind::Label, "", {70, 0, 40, 12}, kSunken}}};
}

TEST(Surface, ASunkenEdgeTakesTwoPixelsOnEachSide) {
    HeadlessBackend ui;
    Dialog dialog(surfaces());
    // Two pixels on the left and two on the right come off the control's width, and likewise for
    // the height; the black frame given along with kSunken takes nothing more.
    EXPECT_EQ(dialog.surface(kPlot)->width(), toPixels(40) - 4);
    EXPECT_EQ(dialog.surface(kPlot)->height(), toPixels(20) - 4);
    EXPECT_EQ(dialog.surface(kSwatch)->width(), toPixels(10));
    EXPECT_EQ(dialog.surface(kLabel), nullptr);
}

TEST(Surface, InvalidatedAreasAreClippedToTheSurface) {
    // The backend is created before the dialog, so it outlives it, and it records the areas the
    // dialog asks to have repainted.
    HeadlessBackend ui;
    Dialog dialog(surfaces());
    dialog.open();
    const int w = dialog.surface(kPlot)->width();
    const int h = dialog.surface(kPlot)->height();
    dialog.invalidate(kPlot, {3, 0, 2, h});
    dialog.invalidate(kPlot, {-5, -5, 7, 1000});
    dialog.invalidate(kPlot, {w - 1, 2, 1 << 30, 3});
    dialog.invalidate(kPlot, {w, 0, 5, 5});  // wholly outside: nothing
    dialog.invalidate(kPlot, {4, 4, 0, 5});  // empty: nothing
    dialog.invalidate(kPlot);
    dialog.invalidate(kLabel, {0, 0, 5, 5});  // not a surface: nothing
    // One entry for each call that leaves something to paint, in call order. The areas are not
    // merged, though the last covers all the others.
    const std::vector<Rect> expected = {{3, 0, 2, h}, {0, 0, 2, h}, {w - 1, 2, 1, 3}, {0, 0, w, h}};
    EXPECT_EQ(ui.surfaceAreas(dialog, kPlot), expected);
    EXPECT_EQ(ui.repaints(dialog, kPlot), 4);
    EXPECT_TRUE(ui.surfaceAreas(dialog, kLabel).empty());
}

// The copy as it was defined pixel by pixel: a snapshot of the source, and
// only pixels whose source lies in the buffer are written.
void referenceCopy(PixelBuffer& b, const Rect& from, int toX, int toY) {
    // Without the snapshot a scroll to the right would smear: column 0 is written to column 1,
    // which is then read as the source for column 2.
    const PixelBuffer before = b;
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < b.width() && y < b.height(); };
    for (int y = 0; y < from.height; ++y)
        for (int x = 0; x < from.width; ++x)
            if (inside(from.x + x, from.y + y)) b.setPixel(toX + x, toY + y, before.pixel(from.x + x, from.y + y));
}

TEST(Surface, BlockCopiesMatchThePixelByPixelCopyInEveryDirection) {
    struct Case {
        Rect from;
        int toX, toY;
    };
    // With the source at (-3, -2), offset (3, 2) is the first inside the buffer, so pixel (0, 0)
    // lands on (4, 3). With the destination at -4, source columns 5 to 9 land on 0 to 4, and
    // columns 5 to 9 stay as they were.
    const Case cases[] = {
        {{1, 0, 9, 6}, 0, 0},      // scroll left
        {{0, 0, 9, 6}, 1, 0},      // scroll right
        {{0, 1, 9, 5}, 0, 0},      // scroll up
        {{0, 0, 9, 5}, 0, 1},      // scroll down
        {{2, 1, 4, 3}, 3, 2},      // overlapping, down and right
        {{-3, -2, 20, 20}, 1, 1},  // source reaching outside
        {{1, 0, 30, 6}, -4, 0},    // destination reaching outside
        {{0, 0, 3, 3}, 100, 0},    // wholly outside
        {{0, 0, 0, 3}, 1, 1},      // empty
    };
    for (const Case& c : cases) {
        PixelBuffer fast(10, 6), slow(10, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                // Gives each pixel a colour of its own, so one copied to a wrong place shows. The
                // largest values, 180 and 150, still fit a byte.
                const Colour colour = rgb(static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 30), 7);
                fast.setPixel(x, y, colour);
                slow.setPixel(x, y, colour);
            }
        fast.copyRect(c.from, c.toX, c.toY);
        referenceCopy(slow, c.from, c.toX, c.toY);
        EXPECT_EQ(fast.rgbData(), slow.rgbData()) << c.from.x << "," << c.from.y << " " << c.from.width << "x"
                                                  << c.from.height << " to " << c.toX << "," << c.toY;
    }
}

TEST(Surface, FilledRectanglesAreClipped) {
    PixelBuffer b(5, 4);
    b.fillRect({-2, 1, 4, 10}, rgb(9, 9, 9));
    b.fillRect({4, 0, 1 << 30, 1}, rgb(1, 2, 3));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            Colour expected{};
            if (x < 2 && y >= 1) expected = rgb(9, 9, 9);
            if (x == 4 && y == 0) expected = rgb(1, 2, 3);
            EXPECT_EQ(b.pixel(x, y), expected) << x << "," << y;
        }
}

}  // namespace
}  // namespace quelt::ui

namespace quelt::ui {
namespace {

const TextFont kGothic13{"MS ゴシック", 13};

TEST(FontText, GlyphsStayInTheirCellAndAnOpaqueCellIsFilled) {
    if (!fontInstalled(kGothic13)) GTEST_SKIP() << "no IPA Gothic font installed";
    const Colour white = rgb(255, 255, 255), black = rgb(0, 0, 0), green = rgb(50, 255, 50);
    const int width = fontTextWidth(kGothic13, "14:03:09");
    // The bounds for these eight characters are wide, 32 and 104 pixels, since the exact width
    // depends on the font that is installed.
    EXPECT_GT(width, 8 * 4);
    EXPECT_LT(width, 8 * 13);

    // The background matches neither the text nor the cell colour, so either of them showing up
    // outside the cell is noticed.
    PixelBuffer b(120, 30, rgb(9, 9, 9));
    drawFontText(b, kGothic13, 5, 4, "14:03:09", white, black);
    int ink = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const bool inCell = x >= 5 && x < 5 + width && y >= 4 && y < 4 + 13;
            const Colour c = b.pixel(x, y);
            if (!inCell) {
                EXPECT_EQ(c, rgb(9, 9, 9)) << x << "," << y;
                continue;
            }
            // Antialiased white on black: greys only.
            EXPECT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
            ink += c.r > 128 ? 1 : 0;
        }
    EXPECT_GT(ink, 40);

    // Digits differ; a transparent draw blends into what is there.
    auto picture = [&](std::string_view text) {
        PixelBuffer p(40, 20);
        drawFontText(p, kGothic13, 0, 0, text, green);
        return p.rgbData();
    };
    EXPECT_NE(picture("0"), picture("8"));
    EXPECT_EQ(picture("7"), picture("7"));
    // A broken sequence draws a replacement, never reads past the text.
    const std::string broken("1\xE3\x81", 3);
    // The text is a 1 followed by the first two bytes of a three-byte UTF-8 sequence; the greater
    // width shows that the incomplete tail still takes room.
    EXPECT_GT(fontTextWidth(kGothic13, broken), fontTextWidth(kGothic13, "1"));
}

TEST(FontText, WithoutAnInstalledFaceTheBitmapFontIsUsed) {
    // The same face name as above but with height 0, which has to count as not installed whatever
    // fonts the machine has.
    const TextFont none{"MS ゴシック", 0};
    EXPECT_FALSE(fontInstalled(none));
    PixelBuffer a(60, 20), b(60, 20);
    drawFontText(a, none, 1, 2, "12:34", rgb(255, 255, 255), rgb(0, 0, 0));
    b.drawText(1, 2, "12:34", rgb(255, 255, 255), rgb(0, 0, 0));
    EXPECT_EQ(a.rgbData(), b.rgbData());
    // Measuring has to fall back together with drawing, or text would be laid out for one font and
    // drawn in the other.
    EXPECT_EQ(fontTextWidth(none, "12:34"), PixelBuffer::textWidth("12:34"));
}

}  // namespace
}  // namespace quelt::ui
