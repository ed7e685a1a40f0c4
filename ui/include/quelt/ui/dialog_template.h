// Dialog templates: what a dialog holds, placed in dialog units as the
// programs' windows were laid out. Backends turn them into windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelt::ui {

// Command ids with fixed meaning in every dialog.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
// Controls that are never addressed (labels, frames) share this id.
inline constexpr int kNoId = -1;

// Every dialog unit is drawn as 1.5 screen pixels.
inline constexpr int toPixels(int dialogUnits) { return (dialogUnits * 3 + 1) / 2; }

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b}; }

enum class ControlKind {
    GroupBox,
    Label,  // static text
    Button,
    DefaultButton,  // pressed by Enter
    CheckBox,       // toggles itself when clicked
    Edit,
    Slider,
    Surface,  // a pixel buffer the dialog draws into
};

// Style bits of a control.
enum Style : unsigned {
    kPlain = 0,
    kSunken = 1u << 0,
    kRightAligned = 1u << 1,
    kCentred = 1u << 2,
    kHidden = 1u << 3,
    kDisabled = 1u << 4,
    kBlackFrame = 1u << 5,
    kGreyFrame = 1u << 6,
    kMultiline = 1u << 7,
    kPassword = 1u << 8,  // edits: the text is shown masked
};

struct FontDesc {
    std::string face;  // as the dialog names it; the wx backend maps it to an installed face
    int points = 9;
    bool bold = false;
    friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

struct ControlTemplate {
    int id = kNoId;
    ControlKind kind = ControlKind::Label;
    std::string text;
    Rect rect;  // dialog units
    unsigned style = kPlain;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0;  // dialog units
    int height = 0;
    FontDesc font;
    bool minimizeBox = false;
    std::vector<ControlTemplate> controls;
};

}  // namespace quelt::ui
