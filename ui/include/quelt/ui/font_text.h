// Text in an installed font, drawn into a pixel buffer by the layer itself:
// both backends then show the same pixels, antialiased glyphs included.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quelt/ui/dialog_template.h"
#include "quelt/ui/pixel_buffer.h"

namespace quelt::ui {

struct TextFont {
    std::string face;      // as the program names it, e.g. "MS ゴシック"
    int pixelHeight = 13;  // height of the text cell
};

// Whether an installed font stands in for the face (the Japanese Gothic
// faces map to the IPA Gothic fonts, as in the wx backend). Without one the
// text is drawn in the pixel buffer's own bitmap font.
bool fontInstalled(const TextFont& font);

// Width of the text in pixels.
int fontTextWidth(const TextFont& font, std::string_view text);

// Draws UTF-8 text with its cell's top left corner at (x, y). With a
// background the cell (text width x pixel height) is filled first, as
// opaque text output did; without one the glyphs blend into the pixels.
void drawFontText(PixelBuffer& buffer, const TextFont& font, int x, int y, std::string_view text, Colour colour,
                  std::optional<Colour> background = {});

}  // namespace quelt::ui
