/*
 * Checks that drawing into a PixelBuffer changes exactly the pixels it should, for fills, single
 * pixels, lines, copies and bitmap text. Each test builds small buffers of its own, draws, and
 * reads the result back through pixel(), often by counting the pixels of one colour. Some tests
 * refill the buffer with black between steps so that the next count starts from zero.
 */
#include "quelt/ui/pixel_buffer.h"

#include <climits>

#include <gtest/gtest.h>

namespace quelt::ui {
namespace {

constexpr Colour kRed = rgb(255, 50, 50);
constexpr Colour kBlack = rgb(0, 0, 0);

// Adds up the comparison results, each 0 or 1, over the entire buffer, so a stray pixel anywhere
// changes the count.
int count(const PixelBuffer& b, Colour c) {
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) n += b.pixel(x, y) == c;
    return n;
}

TEST(PixelBuffer, DrawingIsClippedToTheBuffer) {
    PixelBuffer b(10, 5);
    b.fillRect({-3, -3, 5, 5}, kRed);  // 2 x 2 inside
    EXPECT_EQ(count(b, kRed), 4);
    b.fill(kBlack);
    // Adding x and width here would overflow an int, so the clipping has to hold even where the
    // right edge cannot be computed directly.
    b.fillRect({INT_MAX - 1, 0, INT_MAX, 5}, kRed);
    b.fillRect({0, 0, -4, 3}, kRed);
    EXPECT_EQ(count(b, kRed), 0);
    b.setPixel(10, 0, kRed);
    b.setPixel(-1, 0, kRed);
    EXPECT_EQ(count(b, kRed), 0);
    EXPECT_EQ(b.pixel(99, 99), kBlack);
}

TEST(PixelBuffer, LinesIncludeBothEndsAndCrossTheEdge) {
    PixelBuffer b(10, 10);
    b.drawLine(0, 0, 9, 9, kRed);
    EXPECT_EQ(count(b, kRed), 10);
    EXPECT_EQ(b.pixel(9, 9), kRed);
    b.fill(kBlack);
    b.drawLine(-5, 2, 20, 2, kRed);
    EXPECT_EQ(count(b, kRed), 10);
    b.fill(kBlack);
    b.drawLine(3, 7, 3, 7, kRed);
    EXPECT_EQ(count(b, kRed), 1);
}

// A redraw of a few columns must give exactly the pixels the whole line has
// there, however steep the line and wherever its ends lie.
TEST(PixelBuffer, ALineDrawnInAColumnWindowIsThatPartOfTheWholeLine) {
    struct Case {
        // first and last are columns, and both belong to the window.
        int x0, y0, x1, y1, first, last;
    } cases[] = {{0, 0, 19, 7, 5, 9}, {3, 18, 4, -6, 4, 4}, {-30, 2, 40, 17, 0, 0}, {12, 1, 2, 19, 6, 19}};
    for (const Case& c : cases) {
        PixelBuffer whole(20, 20), part(20, 20);
        whole.drawLine(c.x0, c.y0, c.x1, c.y1, kRed);
        part.drawLine(c.x0, c.y0, c.x1, c.y1, kRed, c.first, c.last);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const Colour expected = x >= c.first && x <= c.last ? whole.pixel(x, y) : Colour{};
                ASSERT_EQ(part.pixel(x, y), expected) << x << "," << y << " of " << c.x0 << "," << c.y0;
            }
        // Two blank buffers would also match, so the window must hold some of the line.
        EXPECT_GT(count(part, kRed), 0);
    }
}

TEST(PixelBuffer, CopyRectScrollsLeftWithOverlap) {
    PixelBuffer b(5, 1);
    for (int x = 0; x < 5; ++x) b.setPixel(x, 0, rgb(static_cast<std::uint8_t>(x), 0, 0));
    // Columns 1 to 4 move to 0 to 3, so 0 1 2 3 4 becomes 1 2 3 4 4; column 4 is no destination
    // and keeps its value.
    b.copyRect({1, 0, 4, 1}, 0, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.pixel(x, 0).r, x + 1);
    EXPECT_EQ(b.pixel(4, 0).r, 4);
    EXPECT_EQ(b.rgbData().size(), 15u);
}

TEST(PixelBuffer, TextStaysInItsCellsAndUnknownCharactersShow) {
    const Colour white = rgb(255, 255, 255);
    PixelBuffer b(80, 20);
    b.drawText(3, 4, "9:05:07", white, kBlack);
    const Rect cells{3, 4, PixelBuffer::textWidth("9:05:07"), PixelBuffer::kTextHeight};
    EXPECT_EQ(cells.width, 42);
    int inside = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const bool in = x >= cells.x && x < cells.x + cells.width && y >= cells.y && y < cells.y + cells.height;
            if (b.pixel(x, y) == white) {
                EXPECT_TRUE(in) << x << "," << y;
                ++inside;
            }
        }
    EXPECT_GT(inside, 60);

    // Digits differ from each other; a character without a glyph is a box,
    // one per character also for multi-byte ones.
    auto ink = [&](std::string_view text) {
        PixelBuffer t(20, 13);
        t.drawText(0, 0, text, white);
        return count(t, white);
    };
    EXPECT_NE(ink("1"), ink("8"));
    EXPECT_EQ(ink("x"), ink("℃"));
    EXPECT_EQ(ink("x"), 24);
    // Three characters of 6 pixels each, although the text is five bytes long in UTF-8.
    EXPECT_EQ(PixelBuffer::textWidth("25℃"), 18);
    EXPECT_EQ(ink(" "), 0);
}

}  // namespace
}  // namespace quelt::ui
