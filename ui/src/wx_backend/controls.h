// The wx windows that stand for the layer's controls: wx's own widgets, and
// panels the layer draws itself for framed or coloured labels and for
// pixel surfaces.
#pragma once

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/region.h>
#include <wx/window.h>

#include <cstdint>

#include "quelt/ui/backend.h"
#include "quelt/ui/dialog.h"
#include "quelt/ui/wx_backend.h"

namespace quelt::ui::wxbackend {

// The face and size the programs ask for, or the nearest installed face
// that shows their Japanese texts.
wxFont makeFont(const FontDesc& desc);

// One control of the template, placed in pixels on the dialog's window;
// nullptr for a kind no window stands for.
wxWindow* makeControl(wxWindow* window, Dialog& dialog, const ControlState& c);

// Brings a control's window in step with what changed in its state.
void updateControl(wxWindow* control, const ControlState& state, ControlChange change);

// What the labels drawn by the layer did so far.
WxBackend::LabelWork labelWork();

// Shows a dialog's pixel buffer as it is. It keeps the picture it showed
// in the screen's format, so a repaint converts only the parts of the
// buffer that changed since, and a scroll moves the kept picture instead of
// converting all of it again.
class SurfacePanel final : public wxWindow {
public:
    SurfacePanel(wxWindow* parent, Dialog* dialog, const ControlState& state);
    // The dialog is going away: no more buffer to show nor clicks to report.
    void forget() { dialog_ = nullptr; }
    // The buffer changed in area (its pixels, inside it).
    void changed(const wxRect& area);
    // The buffer's pixels in area moved dx columns within it.
    void scrolled(const wxRect& area, int dx);

    // Buffer pixels converted to the screen's format by all surfaces so far.
    static std::uint64_t convertedPixels();

private:
    void onPaint(wxPaintEvent&);
    // The kept picture matches a buffer of this size (a new one when not).
    void keepPictureOf(int width, int height);
    void convert(const PixelBuffer& buffer, const wxRect& part);

    Dialog* dialog_;
    int id_;
    wxBitmap picture_;  // the buffer as last converted
    wxRegion stale_;    // where the buffer changed since
};

}  // namespace quelt::ui::wxbackend
