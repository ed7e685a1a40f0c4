// The wx windows that stand for the layer's controls: wx's own widgets, and
// panels the layer draws itself for framed or coloured labels and for
// pixel surfaces.
#pragma once

#include <wx/event.h>
#include <wx/font.h>
#include <wx/window.h>

#include "quelt/ui/backend.h"
#include "quelt/ui/dialog.h"

namespace quelt::ui::wxbackend {

// The face and size the programs ask for, or the nearest installed face
// that shows their Japanese texts.
wxFont makeFont(const FontDesc& desc);

// One control of the template, placed in pixels on the dialog's window;
// nullptr for a kind no window stands for.
wxWindow* makeControl(wxWindow* window, Dialog& dialog, const ControlState& c);

// Brings a control's window in step with what changed in its state.
void updateControl(wxWindow* control, const ControlState& state, ControlChange change);

// Shows a dialog's pixel buffer as it is.
class SurfacePanel final : public wxWindow {
public:
    SurfacePanel(wxWindow* parent, Dialog* dialog, const ControlState& state);
    // The dialog is going away: no more buffer to show nor clicks to report.
    void forget() { dialog_ = nullptr; }

private:
    void onPaint(wxPaintEvent&);

    Dialog* dialog_;
    int id_;
};

}  // namespace quelt::ui::wxbackend
