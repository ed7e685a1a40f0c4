/*
 * Draws rectangles, lines, small text and moved blocks into a picture held in memory as 3 bytes
 * per pixel, red first, row after row without padding. Coordinates outside the picture are
 * accepted: fillRect and copyRect clip their area before touching memory, while lines and text end
 * in setPixel, which ignores outside pixels. The width, height and byte array must agree, and
 * resize sets all three together. Nothing here repaints a screen; a window panel reads the bytes
 * when it paints.
 */
#include "quelt/ui/pixel_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quelt::ui {

namespace {

// Glyphs of 5 x 9 pixels, drawn 2 pixels below the top of their cell.
struct Glyph {
    char ch;
    const char* rows[9];
};

constexpr Glyph kGlyphs[] = {
    {'0', {".###.", "#...#", "#...#", "#..##", "#.#.#", "##..#", "#...#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'2', {".###.", "#...#", "....#", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'3', {".###.", "#...#", "....#", "....#", "..##.", "....#", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#..#.", "#####", "...#.", "...#.", "...#."}},
    {'5', {"#####", "#....", "#....", "####.", "....#", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "....#", "...#.", "...#.", "..#..", "..#..", "..#..", "..#.."}},
    {'8', {".###.", "#...#", "#...#", "#...#", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", "#...#", ".####", "....#", "....#", "....#", ".###."}},
    {'%', {"##..#", "##..#", "...#.", "...#.", "..#..", ".#...", ".#...", "#..##", "#..##"}},
    {':', {".....", ".....", "..#..", "..#..", ".....", ".....", "..#..", "..#..", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".....", ".....", "..#..", "..#.."}},
    {'-', {".....", ".....", ".....", ".....", ".###.", ".....", ".....", ".....", "....."}},
    {'+', {".....", ".....", "..#..", "..#..", "#####", "..#..", "..#..", ".....", "....."}},
    {'/', {"....#", "....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#....", "#...."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};

// A hollow box for characters without a glyph. Its own character is never compared, so a question
// mark in a text shows this box too.
constexpr Glyph kUnknown = {'?', {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}};

const Glyph& glyphFor(char ch) {
    for (const Glyph& g : kGlyphs)
        if (g.ch == ch) return g;
    return kUnknown;
}

}  // namespace

PixelBuffer::PixelBuffer(int width, int height, Colour fill) { resize(width, height, fill); }

void PixelBuffer::resize(int width, int height, Colour fill) {
    // Negative sizes become 0 before the casts below, where they would turn into huge unsigned
    // numbers.
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    rgb_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3, 0);
    // The parameter hides the method of the same name, hence the explicit this.
    this->fill(fill);
}

Colour PixelBuffer::pixel(int x, int y) const {
    if (!inside(x, y)) return {};
    // Byte offset of the red value: with a width of 10, pixel (3, 2) starts at (2 * 10 + 3) * 3 =
    // 69.
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3;
    return {rgb_[at], rgb_[at + 1], rgb_[at + 2]};
}

void PixelBuffer::setPixel(int x, int y, Colour colour) {
    if (!inside(x, y)) return;
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3;
    rgb_[at] = colour.r;
    rgb_[at + 1] = colour.g;
    rgb_[at + 2] = colour.b;
}

void PixelBuffer::fill(Colour colour) { fillRect({0, 0, width_, height_}, colour); }

void PixelBuffer::fillRect(const Rect& rect, Colour colour) {
    // Clip in 64 bits so huge rectangles cannot overflow.
    const long long x0 = std::max<long long>(0, rect.x);
    const long long y0 = std::max<long long>(0, rect.y);
    // The right and bottom edges are exclusive, and a negative size counts as 0. With x = -5 and
    // width 8 in a wide enough buffer, columns 0 to 2 are filled.
    const long long x1 = std::min<long long>(width_, static_cast<long long>(rect.x) + std::max(0, rect.width));
    const long long y1 = std::min<long long>(height_, static_cast<long long>(rect.y) + std::max(0, rect.height));
    // Must come before the row size and pointer are computed: an empty span would give a negative
    // length, cast to a huge one.
    if (x0 >= x1 || y0 >= y1) return;
    // One row is filled pixel by pixel, the others are copies of it.
    const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 3;
    std::uint8_t* first = rgb_.data() + (static_cast<std::size_t>(y0) * width_ + x0) * 3;
    for (std::size_t i = 0; i < rowBytes; i += 3) {
        first[i] = colour.r;
        first[i + 1] = colour.g;
        first[i + 2] = colour.b;
    }
    for (long long y = y0 + 1; y < y1; ++y)
        std::memcpy(rgb_.data() + (static_cast<std::size_t>(y) * width_ + x0) * 3, first, rowBytes);
}

void PixelBuffer::frameRect(const Rect& rect, Colour colour) {
    // Without this check a width of 0 would still draw a column, one pixel left of the rectangle.
    if (rect.width <= 0 || rect.height <= 0) return;
    fillRect({rect.x, rect.y, rect.width, 1}, colour);
    fillRect({rect.x, rect.y + rect.height - 1, rect.width, 1}, colour);
    fillRect({rect.x, rect.y, 1, rect.height}, colour);
    fillRect({rect.x + rect.width - 1, rect.y, 1, rect.height}, colour);
}

void PixelBuffer::drawLine(int x0, int y0, int x1, int y1, Colour colour) {
    drawLine(x0, y0, x1, y1, colour, 0, width_ - 1);
}

// Columns firstX to lastX, both included, limit only what is drawn. The walk still covers the
// whole line, so a partial redraw hits the same pixels as a full one.
void PixelBuffer::drawLine(int x0, int y0, int x1, int y1, Colour colour, int firstX, int lastX) {
    // Bresenham in 64 bits: end points far outside the buffer are allowed.
    long long x = x0, y = y0;
    const long long dx = std::llabs(static_cast<long long>(x1) - x0);
    // Kept negative, so that err can take both distances by addition.
    const long long dy = -std::llabs(static_cast<long long>(y1) - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    long long err = dx + dy;
    // Past the buffer on the far side of the walk nothing more can be drawn.
    const long long limit = dx - dy + 1;
    // Each step moves along at least one axis, so the limit is an upper bound; the walk normally
    // ends at the end point. From (0, 0) to (4, 2) it visits (0, 0), (1, 1), (2, 1), (3, 2) and
    // (4, 2).
    for (long long step = 0; step < limit; ++step) {
        if (x >= firstX && x <= lastX && x >= 0 && y >= 0 && x < width_ && y < height_)
            setPixel(static_cast<int>(x), static_cast<int>(y), colour);
        if (x == x1 && y == y1) break;
        // Both tests need the error from before this step; when both hold, the step is diagonal.
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

int PixelBuffer::textWidth(std::string_view text) {
    int cells = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), the same rule by
    // which drawText assigns cells, so the background fits the text.
    for (char ch : text) cells += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
    return cells * kTextAdvance;
}

void PixelBuffer::drawText(int x, int y, std::string_view text, Colour colour, std::optional<Colour> background) {
    // Filled first, or it would cover the glyphs. Without a background, the pixels between the
    // strokes stay as they were.
    if (background) fillRect({x, y, textWidth(text), kTextHeight}, *background);
    int cell = 0;
    for (char ch : text) {
        // A UTF-8 character takes one cell, not one per byte.
        if ((static_cast<unsigned char>(ch) & 0xC0) == 0x80) continue;
        // The lead byte of a multi-byte character matches no table entry, so such a character
        // appears as one box.
        const Glyph& g = glyphFor(ch);
        const int left = x + cell++ * kTextAdvance;
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < 5; ++col)
                if (g.rows[row][col] == '#') setPixel(left + col, y + 2 + row, colour);
    }
}

void PixelBuffer::copyRect(const Rect& from, int toX, int toY) {
    // Only pixels whose source and destination both lie in the buffer move;
    // the rest of the destination keeps its pixels. Clip in 64 bits.
    const long long dx = static_cast<long long>(toX) - from.x;
    const long long dy = static_cast<long long>(toY) - from.y;
    // The last bound keeps the destination column, source plus dx, from falling below 0. Moving a
    // 100 pixel wide buffer left by 1 gives dx = -1 and source columns 1 to 99; column 99 keeps
    // its old pixels for the caller to redraw.
    const long long sx0 = std::max<long long>({0, from.x, -dx});
    const long long sy0 = std::max<long long>({0, from.y, -dy});
    const long long sx1 = std::min<long long>(
        {static_cast<long long>(width_), static_cast<long long>(from.x) + std::max(0, from.width), width_ - dx});
    const long long sy1 = std::min<long long>(
        {static_cast<long long>(height_), static_cast<long long>(from.y) + std::max(0, from.height), height_ - dy});
    if (sx0 >= sx1 || sy0 >= sy1) return;
    const std::size_t rowBytes = static_cast<std::size_t>(sx1 - sx0) * 3;
    auto at = [this](long long x, long long y) {
        return rgb_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
    };
    // Rows are visited so that none is overwritten before it was copied.
    if (dy > 0) {
        // Moving down, the bottom row goes first; otherwise the upper rows would land on rows
        // still to be read.
        for (long long y = sy1 - 1; y >= sy0; --y) std::memmove(at(sx0 + dx, y + dy), at(sx0, y), rowBytes);
    } else {
        // Moving up or only sideways, the top row goes first. With dy = 0 source and destination
        // share a row and may overlap, which memmove allows and memcpy does not.
        for (long long y = sy0; y < sy1; ++y) std::memmove(at(sx0 + dx, y + dy), at(sx0, y), rowBytes);
    }
}

}  // namespace quelt::ui
