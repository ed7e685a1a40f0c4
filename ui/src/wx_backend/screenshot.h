// The window tests' picture: with QUELT_UI_SCREENSHOT set, the first dialog
// is saved as the operator sees it a while after it opens, and then closed.
#pragma once

#include <wx/image.h>
#include <wx/toplevel.h>

#include <memory>

#include "quelt/ui/wx_backend.h"

namespace quelt::ui::wxbackend {

// The client area of a window as it is on the screen.
wxImage grab(wxTopLevelWindow* w);

class ScreenshotHook {
public:
    explicit ScreenshotHook(WxBackend::Impl& backend);
    ~ScreenshotHook();
    ScreenshotHook(const ScreenshotHook&) = delete;
    ScreenshotHook& operator=(const ScreenshotHook&) = delete;

    // Only the first dialog created is taken, and only when the environment
    // asks for a picture.
    void arm(Dialog& dialog);
    // A dialog going away is no longer there to picture or to close.
    void forget(Dialog& dialog);
    // The toolkit is stopping: no picture any more.
    void stop();

private:
    class Timer;
    void take();

    WxBackend::Impl& backend_;
    std::unique_ptr<Timer> timer_;
    bool armed_ = false;
    Dialog* dialog_ = nullptr;
};

}  // namespace quelt::ui::wxbackend
