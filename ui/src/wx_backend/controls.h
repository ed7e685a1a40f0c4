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
#include <memory>

#include "quelt/ui/backend.h"
#include "quelt/ui/dialog.h"
#include "quelt/ui/wx_backend.h"

struct _cairo_surface;  // cairo_surface_t, kept out of the users' includes

namespace quelt::ui::wxbackend {

// The face and size the programs ask for, or the nearest installed face
// that shows their Japanese texts.
wxFont makeFont(const FontDesc& desc);

// One control of the template, placed in pixels on the dialog's window;
// nullptr for a kind no window stands for.
wxWindow* makeControl(wxWindow* window, Dialog& dialog, const ControlState& c);

// Whether the change is one the screen shows at the backend's next frame
// rather than at once: what a control only shows, not what the operator
// works with.
bool shownAtFrame(wxWindow* control, ControlChange change);

// Brings a control's window in step with what changed in its state.
void updateControl(wxWindow* control, const ControlState& state, ControlChange change);

// What the labels drawn by the layer did so far.
WxBackend::LabelWork labelWork();

// Shows a dialog's pixel buffer as it is. It keeps the picture it showed
// in the screen's format, so a repaint converts only the parts of the
// buffer that changed since. The kept picture is a ring of columns: a
// scroll of the whole buffer moves where its first column is kept instead
// of moving the pixels, and a repaint copies it to the screen in two parts.
// The picture is a cairo image that the buffer's pixels are written into
// in place: a whole plot changed at every frame (a ring-buffer bank's
// columns) costs one pass over its pixels, with no image made per repaint.
//
// Changes are only noted when they come; the screen follows when the
// backend's frame comes round and calls present().
class SurfacePanel final : public wxWindow {
public:
    SurfacePanel(wxWindow* parent, Dialog* dialog, const ControlState& state);
    // The dialog is going away: no more buffer to show nor clicks to report.
    void forget() { dialog_ = nullptr; }
    // The buffer changed in area (its pixels, inside it).
    void changed(const wxRect& area);
    // The buffer's pixels in area moved dx columns within it.
    void scrolled(const wxRect& area, int dx);
    // Asks for a repaint of what changed or moved since the last call.
    void present();

    // Buffer pixels converted to the screen's format by all surfaces so far.
    static std::uint64_t convertedPixels();
    // Repaints of all surfaces so far.
    static std::uint64_t paints();

private:
    void onPaint(wxPaintEvent&);
    // The kept picture matches a buffer of this size (a new one when not).
    void keepPictureOf(int width, int height);
    void convert(const PixelBuffer& buffer, const wxRect& part);
    // Calls f(bufferPart, pictureX) for the one or two parts of the ring
    // that hold the buffer's columns of part.
    template <typename F>
    void inRing(const wxRect& part, F&& f) const;

    struct SurfaceRelease {
        void operator()(_cairo_surface* s) const;
    };

    Dialog* dialog_;
    int id_;
    std::unique_ptr<_cairo_surface, SurfaceRelease> picture_;  // the buffer as last converted
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    int origin_ = 0;    // where the buffer's column 0 is in the picture
    wxRegion stale_;    // where the buffer changed since it was converted
    wxRegion unshown_;  // where the screen is behind the buffer
};

}  // namespace quelt::ui::wxbackend
