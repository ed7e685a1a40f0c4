// A drawing surface in memory. Dialogs draw graphs into it and the backend
// copies it to the screen as it is, so both backends show the same pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quelt/ui/dialog_template.h"

namespace quelt::ui {

class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(int width, int height, Colour fill = {});

    // Drops the content; every pixel takes the fill colour.
    void resize(int width, int height, Colour fill = {});

    int width() const { return width_; }
    int height() const { return height_; }

    // Points outside the buffer are ignored (reads give black), so drawing
    // code need not clip.
    Colour pixel(int x, int y) const;
    void setPixel(int x, int y, Colour colour);
    void fill(Colour colour);
    void fillRect(const Rect& rect, Colour colour);
    void frameRect(const Rect& rect, Colour colour);
    // Both end points are drawn.
    void drawLine(int x0, int y0, int x1, int y1, Colour colour);
    // Only the line's pixels with firstX <= x <= lastX: a part of a line is
    // the same pixels as the whole line has there.
    void drawLine(int x0, int y0, int x1, int y1, Colour colour, int firstX, int lastX);
    // Copies a block inside the buffer (overlap allowed), e.g. to scroll.
    void copyRect(const Rect& from, int toX, int toY);

    // Text in the layer's own small bitmap font, so both backends show the
    // same pixels: digits, space and % : . - + /, each in a cell of
    // kTextAdvance x kTextHeight pixels with (x, y) its top left corner. Any
    // other character shows as a hollow box. With a background the cells are
    // filled first, as opaque text output did.
    static constexpr int kTextAdvance = 6;
    static constexpr int kTextHeight = 13;
    static int textWidth(std::string_view text);  // cells of UTF-8 characters
    void drawText(int x, int y, std::string_view text, Colour colour, std::optional<Colour> background = {});

    // Rows top to bottom, 3 bytes per pixel (R, G, B).
    const std::vector<std::uint8_t>& rgbData() const { return rgb_; }

private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

}  // namespace quelt::ui
