// The dialog backend on wxWidgets (GTK 3): real windows at 1.5 pixels per
// dialog unit, custom-drawn sunken labels, a CJK-capable font for the
// Japanese texts, real modal message boxes. The programs create one at the
// start of main; while alive it is the installed backend and message handler.
//
// For window tests: with QUELT_UI_SCREENSHOT=<file.png> set, the first dialog
// saves a picture of itself to that file QUELT_UI_SCREENSHOT_AFTER_MS (default
// 1500) ms after it opens, writes its title to <file.png>.title, and is then
// closed as by its close box, answering an open message box with No, Cancel
// or OK (the answer that does least).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "quelt/ui/backend.h"
#include "quelt/ui/pixel_buffer.h"

namespace quelt::ui {

class WxBackend final : public Backend {
public:
    // Starts the toolkit; false from ok() when it could not (no display).
    WxBackend(int& argc, char** argv);
    ~WxBackend() override;
    WxBackend(const WxBackend&) = delete;
    WxBackend& operator=(const WxBackend&) = delete;

    bool ok() const;
    // The dialog's client area as it is on the screen (while it is shown).
    std::optional<PixelBuffer> capture(Dialog& dialog);
    // What the labels the layer draws itself did so far, by every dialog:
    // a label measures its text only when its text, font or size changed,
    // and keeps one picture while its size stays.
    struct LabelWork {
        std::uint64_t paints = 0;
        std::uint64_t measurements = 0;  // of a text's extent
        std::uint64_t pictures = 0;      // kept pictures made
    };
    LabelWork labelWork() const;
    // Surface pixels converted to the screen's format so far, by every
    // dialog: what a repaint cost beyond copying a kept picture.
    std::uint64_t surfacePixelsConverted() const;
    // Repaints of surfaces so far, by every dialog.
    std::uint64_t surfacePaints() const;
    // Frames in which changes were brought to the screen so far: changes
    // are shown together once a frame, not one by one as they come.
    std::uint64_t framesShown() const;

    void create(Dialog& dialog) override;
    void runUntilEnded(Dialog& dialog) override;
    void ended(Dialog& dialog) override;
    void destroy(Dialog& dialog) override;
    void endRunsAbove(Dialog& dialog) override;
    void controlChanged(Dialog& dialog, int id, ControlChange change) override;
    void surfaceChanged(Dialog& dialog, int id, const Rect& area) override;
    void surfaceScrolled(Dialog& dialog, int id, const Rect& area, int dx) override;
    void captionChanged(Dialog& dialog) override;
    void iconChanged(Dialog& dialog) override;
    void windowRectChanged(Dialog& dialog) override;
    void windowPlaced(Dialog& dialog) override;
    void startTimer(Dialog& dialog, int timerId, unsigned periodMs) override;
    void stopTimer(Dialog& dialog, int timerId) override;
    void wake(std::function<void()> deliver) override;
    platform::BoxAnswer show(const platform::MessageBox& box) override;
    void beep() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quelt::ui
