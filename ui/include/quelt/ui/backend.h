// What a dialog needs from the window system. The dialog keeps the state of
// its controls itself; a backend shows that state and reports the
// operator's input back through the dialog's user* entry points.
#pragma once

#include <functional>

#include "quelt/platform/messages.h"
#include "quelt/ui/dialog_template.h"

namespace quelt::ui {

class Dialog;

// What changed in a control, so a backend repaints only that.
enum class ControlChange { Text, Enabled, Shown, Checked, Colours, Font, Slider, Surface, Focus };

class Backend : public platform::MessageHandler {
public:
    ~Backend() override = default;

    // Creates the dialog's window and controls (not yet shown to the operator).
    virtual void create(Dialog& dialog) = 0;
    // Runs until the dialog is ended; returns at once when it already is.
    virtual void runUntilEnded(Dialog& dialog) = 0;
    // Called once the dialog has been ended: stops its modal loop.
    virtual void ended(Dialog& dialog) = 0;
    // Removes the window; the dialog's timers have been stopped before.
    virtual void destroy(Dialog& dialog) = 0;
    // Ends every modal run opened above the dialog's own, innermost first:
    // message boxes with the answer that does least (No, Cancel or OK),
    // nested dialogs with kIdCancel. Until the dialog's own run has returned,
    // a box or a nested dialog that would open ends so at once, unseen.
    virtual void endRunsAbove(Dialog& dialog) = 0;

    virtual void controlChanged(Dialog& dialog, int id, ControlChange change) = 0;
    // Part of a surface changed (area in the surface's pixels, inside it):
    // a backend that can copies only that part to the screen.
    virtual void surfaceChanged(Dialog& dialog, int id, const Rect& area) {
        (void)area;
        controlChanged(dialog, id, ControlChange::Surface);
    }
    // The pixels of area (in the surface, inside it) were moved dx columns
    // (negative: to the left) within it; the columns the move had no
    // source for count as changed. A backend that keeps what it showed
    // moves that instead of copying the area again; by default the whole
    // area counts as changed.
    virtual void surfaceScrolled(Dialog& dialog, int id, const Rect& area, int dx) {
        (void)dx;
        surfaceChanged(dialog, id, area);
    }
    virtual void captionChanged(Dialog& dialog) = 0;
    // The dialog was given its icon (Dialog::icon()). A backend without
    // window decorations ignores it.
    virtual void iconChanged(Dialog& dialog) { (void)dialog; }
    // The dialog asked for a new outer position and size (screen pixels).
    virtual void windowRectChanged(Dialog& dialog) = 0;
    // The dialog asked to be moved to windowPosition() and raised, its size
    // unchanged. A backend that cannot place windows leaves it where it is.
    virtual void windowPlaced(Dialog& dialog) { (void)dialog; }

    virtual void startTimer(Dialog& dialog, int timerId, unsigned periodMs) = 0;
    virtual void stopTimer(Dialog& dialog, int timerId) = 0;

    // Called on any thread: make the UI thread run deliver() soon. deliver
    // itself checks that the dialog is still there.
    virtual void wake(std::function<void()> deliver) = 0;
};

// The backend new dialogs use: the programs install the wx backend, tests the
// headless one. Returns the one installed before.
Backend* setBackend(Backend* backend);
Backend& currentBackend();  // the installed one; aborts when there is none

// The program's name: the caption of its own message boxes and prompts.
void setApplicationName(std::string name);
const std::string& applicationName();

}  // namespace quelt::ui
