// What the pieces of the wx backend share: text between the layer's UTF-8
// and wx, a dialog's window, and the backend's own state.
#pragma once

#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>
#include <map>
#include <memory>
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

    wxbackend::DialogWindow* window(Dialog& dialog) {
        auto it = windows.find(&dialog);
        return it == windows.end() ? nullptr : it->second;
    }
};

}  // namespace quelt::ui
