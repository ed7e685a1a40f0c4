/*
 * Measures text and draws it into a PixelBuffer with installed font files, which FreeType turns
 * into grey-scale glyphs. Each public function locks the one shared Fonts object, asks it for a
 * Face by name and height, and decodes the UTF-8 text into code points. The Face renders each
 * glyph once and keeps it, so measuring and drawing use the same advances. When no font file can
 * be used, width and drawing both fall back to PixelBuffer's own text, so the two still agree.
 */
#include "quelt/ui/font_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quelt::ui {

namespace {

// The font files of the faces the programs name, first installed wins: the
// fixed-pitch Gothic as the IPA Gothic, any other face as the proportional
// IPA P Gothic (the fonts the dependency list installs).
std::vector<const char*> candidates(const std::string& face) {
    const bool gothic = face.find("ゴシック") != std::string::npos || face.find("Gothic") != std::string::npos;
    const bool proportional = face.find("UI") != std::string::npos || face.find("Ｐ") != std::string::npos ||
                              face.find(" P") != std::string::npos;
    // A face named "Gothic" takes the fixed-pitch list, while "UI Gothic" also matches the
    // proportional test and falls through to the list below.
    if (gothic && !proportional)
        return {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"};
    return {"/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};
}

// A glyph that fails to load keeps these zeros: it draws nothing and does not move the pen.
struct Glyph {
    int left = 0;  // from the pen position to the bitmap's first column
    int top = 0;   // from the baseline up to the bitmap's first row
    int width = 0;
    int rows = 0;
    long advance = 0;  // 26.6 fixed point
    // Coverage from 0 to 255, row by row, with exactly width bytes to a row.
    std::vector<std::uint8_t> alpha;
};

// One font file at one cell height.
class Face {
public:
    Face(FT_Library library, const char* path, int cellHeight) {
        if (FT_New_Face(library, path, 0, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        // The cell (ascent + descent) is the height asked for, as a
        // positive font height meant to the framework.
        const long cell = static_cast<long>(face_->ascender) - face_->descender;
        // Guards the divisions below. The face stays not ok, but the destructor still closes it.
        if (cell <= 0 || face_->units_per_EM == 0) return;
        // The descender is negative, so cell is the full height in font units. With 1000 units per
        // em, ascender 900 and descender -350, a cell height of 20 gives an em of 20 * 1000 / 1250
        // = 16 pixels and an ascent of 14.
        const auto em = static_cast<FT_UInt>(std::lround(static_cast<double>(cellHeight) * face_->units_per_EM / cell));
        if (FT_Set_Pixel_Sizes(face_, 0, std::max<FT_UInt>(1, em)) != 0) return;
        ascent_ = static_cast<int>(std::lround(static_cast<double>(cellHeight) * face_->ascender / cell));
        ok_ = true;
    }
    ~Face() {
        if (face_) FT_Done_Face(face_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    bool ok() const { return ok_; }
    int ascent() const { return ascent_; }

    // The reference stays valid while further glyphs are added, because map insertions do not move
    // existing entries. Failed loads are kept too and not tried again.
    const Glyph& glyph(char32_t code) {
        auto it = glyphs_.find(code);
        if (it != glyphs_.end()) return it->second;
        Glyph g;
        if (FT_Load_Char(face_, code, FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot slot = face_->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.advance = slot->advance.x;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                g.width = static_cast<int>(bm.width);
                g.rows = static_cast<int>(bm.rows);
                // The slot's bitmap is overwritten by the next load, so the pixels are copied out.
                // Source rows lie pitch bytes apart, which may be more than the width.
                g.alpha.resize(static_cast<std::size_t>(g.width) * g.rows);
                for (int r = 0; r < g.rows; ++r)
                    for (int c = 0; c < g.width; ++c)
                        g.alpha[static_cast<std::size_t>(r) * g.width + c] = bm.buffer[r * bm.pitch + c];
            }
        }
        return glyphs_.emplace(code, std::move(g)).first->second;
    }

private:
    FT_Face face_ = nullptr;
    bool ok_ = false;
    int ascent_ = 0;
    std::map<char32_t, Glyph> glyphs_;
};

// Owns the library and the opened faces. Two font names that lead to the same file and height
// share one Face, and with it the rendered glyphs.
class Fonts {
public:
    Fonts() {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }
    ~Fonts() {
        // Faces have to be closed while the library still exists, so the maps are emptied first.
        chosen_.clear();
        faces_.clear();
        if (library_) FT_Done_FreeType(library_);
    }

    // The face standing in for the font, or nullptr; looked up once.
    Face* find(const TextFont& font) {
        if (!library_ || font.pixelHeight <= 0) return nullptr;
        const std::string wanted = font.face + "@" + std::to_string(font.pixelHeight);
        auto known = chosen_.find(wanted);
        if (known != chosen_.end()) return known->second;
        Face* found = nullptr;
        for (const char* path : candidates(font.face)) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) continue;
            const std::string key = std::string(path) + "@" + std::to_string(font.pixelHeight);
            auto it = faces_.find(key);
            if (it == faces_.end())
                it = faces_.emplace(key, std::make_unique<Face>(library_, path, font.pixelHeight)).first;
            if (it->second->ok()) {
                found = it->second.get();
                break;
            }
        }
        // A miss is stored as nullptr as well, so a font file installed while the program runs is
        // not noticed for a name and height already looked up.
        chosen_.emplace(wanted, found);
        return found;
    }

    // find does not lock by itself. Callers hold this from the lookup until they are done with the
    // glyphs, since both steps fill caches.
    std::mutex mutex;

private:
    FT_Library library_ = nullptr;
    std::map<std::string, std::unique_ptr<Face>> faces_;
    std::map<std::string, Face*> chosen_;  // face and height asked for: the face used
};

Fonts& fonts() {
    static Fonts instance;
    return instance;
}

// UTF-8 to code points; a broken sequence gives U+FFFD.
std::u32string decode(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = b;
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            code = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            code = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            code = b & 0x07;
        } else if (b >= 0x80) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // A bad sequence skips only its first byte, so decoding resumes at the next one. E3 82 B4
        // gives U+30B4, but a text ending in E3 82 gives U+FFFD twice.
        bool good = i + extra < text.size();
        for (std::size_t k = 1; good && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            good = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        out.push_back(good ? code : U'\uFFFD');
        i += good ? extra + 1 : 1;
    }
    return out;
}

int widthIn(Face& face, const std::u32string& codes) {
    long pen = 0;
    for (char32_t code : codes) pen += face.glyph(code).advance;
    // Rounds the sum, not each advance: three advances of 90/64 pixel make 270, which gives 4
    // pixels, where rounding each one first would give 3.
    return static_cast<int>((pen + 32) >> 6);
}

std::uint8_t blend(std::uint8_t under, std::uint8_t over, int alpha) {
    // Adding 127 rounds to the nearest value: 200 under 100 at alpha 64 gives 44727 / 255 = 175.
    // Alpha 0 and 255 return exactly under and over.
    return static_cast<std::uint8_t>((under * (255 - alpha) + over * alpha + 127) / 255);
}

}  // namespace

bool fontInstalled(const TextFont& font) {
    std::lock_guard lock(fonts().mutex);
    return fonts().find(font) != nullptr;
}

int fontTextWidth(const TextFont& font, std::string_view text) {
    std::lock_guard lock(fonts().mutex);
    Face* face = fonts().find(font);
    return face ? widthIn(*face, decode(text)) : PixelBuffer::textWidth(text);
}

void drawFontText(PixelBuffer& buffer, const TextFont& font, int x, int y, std::string_view text, Colour colour,
                  std::optional<Colour> background) {
    std::lock_guard lock(fonts().mutex);
    Face* face = fonts().find(font);
    if (!face) return buffer.drawText(x, y, text, colour, background);
    const std::u32string codes = decode(text);
    // Filled before any glyph is drawn, because the blending below reads the pixels already in the
    // buffer.
    if (background) buffer.fillRect({x, y, widthIn(*face, codes), font.pixelHeight}, *background);
    // y is the top of the cell, while glyph rows are placed relative to the baseline.
    const int baseline = y + face->ascent();
    long pen = 0;
    for (char32_t code : codes) {
        const Glyph& g = face->glyph(code);
        // The pen stays in 1/64 pixel and is rounded as in widthIn, so the error does not grow
        // along the line.
        const int left = x + static_cast<int>((pen + 32) >> 6) + g.left;
        const int top = baseline - g.top;
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.width; ++c) {
                const int a = g.alpha[static_cast<std::size_t>(r) * g.width + c];
                if (a == 0) continue;
                const Colour under = buffer.pixel(left + c, top + r);
                buffer.setPixel(
                    left + c, top + r,
                    {blend(under.r, colour.r, a), blend(under.g, colour.g, a), blend(under.b, colour.b, a)});
            }
        pen += g.advance;
    }
}

}  // namespace quelt::ui
