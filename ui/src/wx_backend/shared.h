// What the pieces of the wx backend share: text between the layer's UTF-8
// and wx, a dialog's window, and the backend's own state.
#pragma once

#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "quelt/ui/dialog.h"
#include "quelt/ui/wx_backend.h"
#include "screenshot.h"

namespace quelt::ui {

namespace wxbackend {

inline wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

inline std::string toUtf8(const wxString& text) {
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

class SurfacePanel;

class DialogWindow final : public wxDialog {
public:
    DialogWindow(wxWindow* parent, Dialog& dialog)
        : wxDialog(
              parent, wxID_ANY, fromUtf8(dialog.caption()), wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | (dialog.dialogTemplate().minimizeBox ? wxMINIMIZE_BOX : 0)),
          dialog_(&dialog) {}

    Dialog* dialog_;
    std::map<int, wxWindow*> controls_;
    std::vector<SurfacePanel*> surfaces_;
    // Where controls were asked to repaint since the dialog was last
    // painted: the toolkit may paint the dialog there too.
    wxRect childDamage_;
    std::map<int, std::unique_ptr<wxTimer>> timers_;
    std::uint64_t order_ = 0;  // when it was made, among windows and boxes
    // Controls whose changes the screen has not followed yet, each with
    // the changes (bits by ControlChange).
    std::map<int, unsigned> unshown_;
};

// A one-shot timer that calls back.
class CallbackTimer final : public wxTimer {
public:
    explicit CallbackTimer(std::function<void()> fired) : fired_(std::move(fired)) {}
    void Notify() override { fired_(); }

private:
    std::function<void()> fired_;
};

// A modal loop running: a dialog's window or a message box.
struct ModalRun {
    wxDialog* window;
    Dialog* dialog;  // null for a message box
    int refusal;     // a box's answer that does least
    std::uint64_t order;
    bool refused = false;  // a box to end with its refusal
};

}  // namespace wxbackend

struct WxBackend::Impl {
    bool ok = false;
    Backend* previousBackend = nullptr;
    platform::MessageHandler* previousHandler = nullptr;
    wxLog* previousLog = nullptr;
    std::map<Dialog*, wxbackend::DialogWindow*> windows;
    std::vector<wxbackend::DialogWindow*> stack;  // innermost last
    std::vector<wxbackend::ModalRun> runs;        // innermost last
    std::uint64_t order = 0;
    Dialog* closing = nullptr;  // ending every run above it

    // A loop can be told to end only while it is the innermost one: wx
    // leaves an outer loop running for good (its window hidden) when it is
    // ended under a nested one. So each run ends once the runs above it
    // have returned.
    void endInnermostIfDone() {
        if (runs.empty()) return;
        const wxbackend::ModalRun& run = runs.back();
        if (!run.window->IsModal()) return;
        if (run.dialog && run.dialog->hasEnded())
            run.window->EndModal(run.dialog->result());
        else if (!run.dialog && run.refused)
            run.window->EndModal(run.refusal);
    }

    // The innermost message box open, if any.
    const wxbackend::ModalRun* openBox() const {
        for (auto it = runs.rbegin(); it != runs.rend(); ++it)
            if (!it->dialog) return &*it;
        return nullptr;
    }

    wxbackend::ScreenshotHook screenshot{*this};

    // The screen follows changes once a frame, however often they come.
    // A frame is due only while a change waits. It is shown right after
    // the handling that brought a change once a frame's time has passed
    // since the last, so that painting follows a tick instead of holding
    // up the next one; a change after which nothing more comes is shown
    // by the timer, a little later. The surfaces and the other controls
    // take turns, so each part is shown at least every two frames: within
    // 2 x (kFrameMs + kLastChangeGraceMs) = 48 ms of its change.
    static constexpr int kFrameMs = 20;
    static constexpr int kLastChangeGraceMs = 4;
    std::set<wxbackend::DialogWindow*> behind;        // windows with changes waiting
    std::unique_ptr<wxbackend::CallbackTimer> frame;  // while the toolkit runs
    bool frameNext = false;                           // the timer shows the frame at once
    bool surfacesTurn = true;                         // which part the next frame shows
    std::chrono::steady_clock::time_point lastFrame;
    std::uint64_t frames = 0;

    void noteUnshown(wxbackend::DialogWindow* w, int id, ControlChange change);
    void showFrame();

    wxbackend::DialogWindow* window(Dialog& dialog) {
        auto it = windows.find(&dialog);
        return it == windows.end() ? nullptr : it->second;
    }
};

}  // namespace quelt::ui
