#include "quelt/ui/wx_backend.h"

#include <wx/wx.h>

#include <wx/generic/msgdlgg.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "controls.h"
#include "log_target.h"
#include "quelt/ui/dialog.h"
#include "screenshot.h"
#include "shared.h"

// The application object wx needs; the programs' own start-up is in main().
class QueltWxApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

wxIMPLEMENT_APP_NO_MAIN(QueltWxApp);

namespace quelt::ui {

using wxbackend::DialogWindow;
using wxbackend::fromUtf8;
using wxbackend::makeFont;
using wxbackend::SurfacePanel;
using wxbackend::toUtf8;

WxBackend::WxBackend(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    impl_->ok = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
    if (impl_->ok) {
        impl_->previousLog = wxbackend::installLog();
        wxInitAllImageHandlers();
        impl_->frame = std::make_unique<wxbackend::CallbackTimer>([impl = impl_.get()] { impl->showFrame(); });
    }
    impl_->previousBackend = setBackend(this);
    impl_->previousHandler = platform::setMessageHandler(this);
}

WxBackend::~WxBackend() {
    platform::setMessageHandler(impl_->previousHandler);
    setBackend(impl_->previousBackend);
    if (impl_->ok) {
        impl_->screenshot.stop();
        impl_->frame.reset();
        wxbackend::restoreLog(impl_->previousLog);
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
}

bool WxBackend::ok() const { return impl_->ok; }

std::optional<PixelBuffer> WxBackend::capture(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w || !w->IsShown()) return std::nullopt;
    const wxImage image = wxbackend::grab(w);
    if (!image.IsOk()) return std::nullopt;
    PixelBuffer pixels(image.GetWidth(), image.GetHeight());
    const unsigned char* data = image.GetData();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const unsigned char* p = data + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 3;
            pixels.setPixel(x, y, {p[0], p[1], p[2]});
        }
    return pixels;
}

namespace {

void applyIcon(DialogWindow* w, const PixelBuffer& picture) {
    if (picture.width() <= 0 || picture.height() <= 0) {
        w->SetIcon(wxNullIcon);
        return;
    }
    wxImage image(picture.width(), picture.height(), false);
    std::copy(picture.rgbData().begin(), picture.rgbData().end(), image.GetData());
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    w->SetIcon(icon);
}

void noteChildDamage(DialogWindow* w, wxWindow* control) {
    const wxRect r = control->GetRect();
    w->childDamage_ = w->childDamage_.IsEmpty() ? r : w->childDamage_.Union(r);
}

// Operator input goes to the dialog while it is there.
void bindEvents(DialogWindow* w) {
    w->Bind(wxEVT_BUTTON, [w](wxCommandEvent& e) {
        if (w->dialog_) w->dialog_->userCommand(e.GetId());
    });
    w->Bind(wxEVT_CHECKBOX, [w](wxCommandEvent& e) {
        // The model toggles the check itself; keep the widget in step with it.
        if (w->dialog_) w->dialog_->userCommand(e.GetId());
    });
    w->Bind(wxEVT_TEXT, [w](wxCommandEvent& e) {
        if (w->dialog_) w->dialog_->userEditText(e.GetId(), toUtf8(e.GetString()));
    });
    w->Bind(wxEVT_SLIDER, [w](wxCommandEvent& e) {
        if (w->dialog_) w->dialog_->userSlider(e.GetId(), e.GetInt());
    });
    w->Bind(wxEVT_TIMER, [w](wxTimerEvent& e) {
        if (w->dialog_) w->dialog_->timerFired(e.GetId());
    });
    w->Bind(wxEVT_CHAR_HOOK, [w](wxKeyEvent& e) {
        if (!w->dialog_) return e.Skip();
        const int key = e.GetKeyCode();
        if (key == WXK_ESCAPE) {
            w->dialog_->userEscape();
            return;
        }
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
            wxWindow* focus = wxWindow::FindFocus();
            // A focused button takes Enter as its own click.
            if (dynamic_cast<wxButton*>(focus) == nullptr) {
                w->dialog_->userEnter();
                return;
            }
        }
        e.Skip();
    });
    w->Bind(wxEVT_PAINT, [w](wxPaintEvent&) {
        // The toolkit also paints the dialog where only controls asked to
        // be repainted (GTK 3 even over the box around them); that is no
        // paint of the dialog's own. Otherwise a paint handler that redraws
        // a surface would be called again by the surface's own repaint,
        // over and over. Such a paint comes with every frame: it is told
        // apart before a paint context, which costs more than the test.
        const wxRect damage = w->childDamage_;
        w->childDamage_ = wxRect();
        const wxRect box = w->GetUpdateRegion().GetBox();
        if (!damage.IsEmpty() && damage.Contains(box)) return;
        wxRegion own = w->GetUpdateRegion();
        for (wxWindow* child : w->GetChildren())
            if (child->IsShown()) own.Subtract(child->GetRect());
        if (own.IsEmpty()) return;
        wxPaintDC dc(w);
        if (w->dialog_) w->dialog_->userPaint();
    });
    // The handlers place things by the client area, not the frame: report
    // where the client area went. A window placed before it is shown has
    // no client area on the screen yet (the toolkit cannot tell where it
    // will be); it reports its place once it is shown.
    const auto reportOrigin = [w] {
        if (!w->dialog_ || !w->IsShown()) return;
        const wxPoint origin = w->ClientToScreen(wxPoint(0, 0));
        w->dialog_->userMove(origin.x, origin.y);
    };
    w->Bind(wxEVT_MOVE, [reportOrigin](wxMoveEvent& e) {
        e.Skip();
        reportOrigin();
    });
    w->Bind(wxEVT_SHOW, [w, reportOrigin](wxShowEvent& e) {
        e.Skip();
        if (w->dialog_) w->dialog_->userShow(e.IsShown());
        if (e.IsShown()) reportOrigin();
    });
    // A minimised window is out of sight as a hidden one is. The dialog
    // hears of the minimising first: the paint that follows a restore must
    // find it cleared.
    w->Bind(wxEVT_ICONIZE, [w](wxIconizeEvent& e) {
        e.Skip();
        if (!w->dialog_) return;
        w->dialog_->userMinimise(e.IsIconized());
        if (w->dialog_) w->dialog_->userShow(!e.IsIconized());
    });
    w->Bind(wxEVT_CLOSE_WINDOW, [w](wxCloseEvent& e) {
        if (e.CanVeto()) e.Veto();
        if (w->dialog_) w->dialog_->userCloseBox();
    });
}

}  // namespace

void WxBackend::create(Dialog& dialog) {
    if (!impl_->ok) return;
    wxWindow* parent = impl_->stack.empty() ? nullptr : impl_->stack.back();
    auto* w = new DialogWindow(parent, dialog);
    w->order_ = ++impl_->order;
    const DialogTemplate& tpl = dialog.dialogTemplate();
    w->SetFont(makeFont(tpl.font));
    w->SetClientSize(toPixels(tpl.width), toPixels(tpl.height));
    // Escape is the layer's to handle, not wx's cancel button.
    w->SetEscapeId(wxID_NONE);

    for (const ControlState& c : dialog.controls()) {
        wxWindow* control = wxbackend::makeControl(w, dialog, c);
        if (!control) continue;
        if (auto* surface = dynamic_cast<SurfacePanel*>(control)) w->surfaces_.push_back(surface);
        if (c.tpl.id != kNoId) w->controls_[c.tpl.id] = control;
    }
    bindEvents(w);
    if (dialog.icon().width() > 0) applyIcon(w, dialog.icon());

    if (dialog.windowRect()) {
        const Rect& r = *dialog.windowRect();
        w->SetSize(r.x, r.y, r.width, r.height);
    } else if (dialog.windowPosition()) {
        w->Move(dialog.windowPosition()->x, dialog.windowPosition()->y);
    }
    impl_->windows[&dialog] = w;
    impl_->stack.push_back(w);
    impl_->screenshot.arm(dialog);
}

void WxBackend::runUntilEnded(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w) {
        // Without a display nothing can be shown: end as a failed modal run.
        if (!dialog.hasEnded()) dialog.endDialog(-1);
        return;
    }
    if (impl_->closing && impl_->closing != &dialog) dialog.endDialog(kIdCancel);
    if (!dialog.hasEnded()) {
        impl_->runs.push_back({w, &dialog, wxID_CANCEL, w->order_});
        w->ShowModal();
        impl_->runs.pop_back();
    }
    if (impl_->closing == &dialog) impl_->closing = nullptr;
    impl_->endInnermostIfDone();
}

void WxBackend::ended(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (w && !impl_->runs.empty() && impl_->runs.back().window == w) impl_->endInnermostIfDone();
}

void WxBackend::endRunsAbove(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w) return;
    impl_->closing = &dialog;
    // Copied: ending a dialog may reach back into the runs.
    const std::vector<wxbackend::ModalRun> runs = impl_->runs;
    for (auto it = runs.rbegin(); it != runs.rend() && it->order > w->order_; ++it) {
        if (it->dialog) {
            it->dialog->endDialog(kIdCancel);
        } else {
            for (wxbackend::ModalRun& run : impl_->runs)
                if (run.window == it->window) run.refused = true;
        }
    }
    impl_->endInnermostIfDone();
}

void WxBackend::destroy(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w) return;
    w->timers_.clear();
    w->dialog_ = nullptr;
    for (SurfacePanel* s : w->surfaces_) s->forget();
    impl_->windows.erase(&dialog);
    impl_->behind.erase(w);
    impl_->stack.erase(std::remove(impl_->stack.begin(), impl_->stack.end(), w), impl_->stack.end());
    if (impl_->closing == &dialog) impl_->closing = nullptr;
    impl_->screenshot.forget(dialog);
    w->Destroy();
}

void WxBackend::controlChanged(Dialog& dialog, int id, ControlChange change) {
    DialogWindow* w = impl_->window(dialog);
    const ControlState* state = dialog.control(id);
    if (!w || !state) return;
    auto it = w->controls_.find(id);
    if (it == w->controls_.end()) return;
    if (wxbackend::shownAtFrame(it->second, change)) return impl_->noteUnshown(w, id, change);
    noteChildDamage(w, it->second);
    wxbackend::updateControl(it->second, *state, change);
}

namespace {

SurfacePanel* surfacePanel(DialogWindow* w, int id) {
    if (!w) return nullptr;
    auto it = w->controls_.find(id);
    return it == w->controls_.end() ? nullptr : dynamic_cast<SurfacePanel*>(it->second);
}

}  // namespace

void WxBackend::surfaceChanged(Dialog& dialog, int id, const Rect& area) {
    DialogWindow* w = impl_->window(dialog);
    if (SurfacePanel* panel = surfacePanel(w, id)) {
        panel->changed(wxRect(area.x, area.y, area.width, area.height));
        impl_->noteUnshown(w, id, ControlChange::Surface);
    }
}

void WxBackend::surfaceScrolled(Dialog& dialog, int id, const Rect& area, int dx) {
    DialogWindow* w = impl_->window(dialog);
    if (SurfacePanel* panel = surfacePanel(w, id)) {
        panel->scrolled(wxRect(area.x, area.y, area.width, area.height), dx);
        impl_->noteUnshown(w, id, ControlChange::Surface);
    }
}

void WxBackend::Impl::noteUnshown(DialogWindow* w, int id, ControlChange change) {
    w->unshown_[id] |= 1u << static_cast<unsigned>(change);
    behind.insert(w);
    if (!frame || frameNext) return;
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastFrame);
    if (since.count() >= kFrameMs) {
        frameNext = true;
        frame->StartOnce(1);  // after the handling under way
    } else if (!frame->IsRunning()) {
        frame->StartOnce(static_cast<int>(kFrameMs - since.count()) + kLastChangeGraceMs);
    }
}

// Every control's changes since the last frame reach the screen together:
// a label changed on every tick is drawn once a frame with its last text.
// The surfaces and the other controls take turns, so that no one paint
// holds the thread as long as both would: a tick waiting behind a paint
// longer than the timer's period loses its period.
void WxBackend::Impl::showFrame() {
    ++frames;
    frameNext = false;
    if (frame) frame->Stop();
    lastFrame = std::chrono::steady_clock::now();
    auto isSurface = [](DialogWindow* w, int id) {
        auto it = w->controls_.find(id);
        return it != w->controls_.end() && dynamic_cast<SurfacePanel*>(it->second) != nullptr;
    };
    // The turn passes over a part with nothing to show.
    bool surfacesWait = false, othersWait = false;
    for (DialogWindow* w : behind)
        for (const auto& [id, bits] : w->unshown_) (isSurface(w, id) ? surfacesWait : othersWait) = true;
    const bool surfaces = surfacesTurn ? surfacesWait || !othersWait : !othersWait;
    surfacesTurn = !surfaces;

    std::set<DialogWindow*> windows;
    windows.swap(behind);
    for (DialogWindow* w : windows) {
        std::map<int, unsigned> changes;
        for (auto it = w->unshown_.begin(); it != w->unshown_.end();) {
            if (!w->dialog_ || isSurface(w, it->first) == surfaces) {
                changes.insert(*it);
                it = w->unshown_.erase(it);
            } else {
                ++it;
            }
        }
        if (!w->unshown_.empty()) behind.insert(w);
        if (!w->dialog_) continue;
        for (const auto& [id, bits] : changes) {
            const ControlState* state = w->dialog_->control(id);
            auto it = w->controls_.find(id);
            if (!state || it == w->controls_.end()) continue;
            noteChildDamage(w, it->second);
            if (auto* surface = dynamic_cast<SurfacePanel*>(it->second)) {
                surface->present();
                continue;
            }
            for (ControlChange change : {ControlChange::Text, ControlChange::Colours, ControlChange::Surface})
                if (bits & (1u << static_cast<unsigned>(change))) wxbackend::updateControl(it->second, *state, change);
        }
    }
    // The other part's turn comes with the next change, or by the timer.
    if (!behind.empty() && frame && !frame->IsRunning()) frame->StartOnce(kFrameMs + kLastChangeGraceMs);
}

WxBackend::LabelWork WxBackend::labelWork() const { return wxbackend::labelWork(); }

std::uint64_t WxBackend::surfacePixelsConverted() const { return SurfacePanel::convertedPixels(); }

std::uint64_t WxBackend::surfacePaints() const { return SurfacePanel::paints(); }

std::uint64_t WxBackend::framesShown() const { return impl_->frames; }

void WxBackend::captionChanged(Dialog& dialog) {
    if (DialogWindow* w = impl_->window(dialog)) w->SetTitle(fromUtf8(dialog.caption()));
}

void WxBackend::iconChanged(Dialog& dialog) {
    if (DialogWindow* w = impl_->window(dialog)) applyIcon(w, dialog.icon());
}

void WxBackend::windowRectChanged(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w || !dialog.windowRect()) return;
    const Rect& r = *dialog.windowRect();
    w->SetSize(r.x, r.y, r.width, r.height);
    w->Refresh();
}

void WxBackend::windowPlaced(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w || !dialog.windowPosition()) return;
    w->Move(dialog.windowPosition()->x, dialog.windowPosition()->y);
    w->Raise();
}

void WxBackend::startTimer(Dialog& dialog, int timerId, unsigned periodMs) {
    DialogWindow* w = impl_->window(dialog);
    if (!w) return;
    auto& timer = w->timers_[timerId];
    if (!timer) timer = std::make_unique<wxTimer>(w, timerId);
    timer->Start(static_cast<int>(periodMs > 0 ? periodMs : 1));
}

void WxBackend::stopTimer(Dialog& dialog, int timerId) {
    if (DialogWindow* w = impl_->window(dialog)) w->timers_.erase(timerId);
}

void WxBackend::wake(std::function<void()> deliver) {
    // Queuing an event is the one wx call allowed from any thread.
    if (impl_->ok && wxTheApp) wxTheApp->CallAfter(std::move(deliver));
}

platform::BoxAnswer WxBackend::show(const platform::MessageBox& box) {
    if (!impl_->ok || !wxIsMainThread()) {
        std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
        return platform::defaultAnswer(box.buttons);
    }
    long style = wxCENTRE;
    switch (box.buttons) {
    case platform::BoxButtons::Ok: style |= wxOK; break;
    case platform::BoxButtons::YesNo: style |= wxYES_NO; break;
    case platform::BoxButtons::OkCancel: style |= wxOK | wxCANCEL; break;
    }
    switch (box.icon) {
    case platform::BoxIcon::None: break;  // no icon flag at all: the box shows none
    case platform::BoxIcon::Error: style |= wxICON_ERROR; break;
    case platform::BoxIcon::Warning: style |= wxICON_WARNING; break;
    case platform::BoxIcon::Information: style |= wxICON_INFORMATION; break;
    case platform::BoxIcon::Question: style |= wxICON_QUESTION; break;
    }
    const int refusal = box.buttons == platform::BoxButtons::YesNo      ? wxID_NO
                        : box.buttons == platform::BoxButtons::OkCancel ? wxID_CANCEL
                                                                        : wxID_OK;
    if (impl_->closing) {
        // The program is closing: the box is not shown, but its text is kept.
        std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
        return platform::refusalAnswer(box.buttons);
    }
    wxWindow* parent = impl_->stack.empty() ? nullptr : impl_->stack.back();
    wxGenericMessageDialog dialog(parent, fromUtf8(box.text), fromUtf8(box.caption), style);
    dialog.SetFont(makeFont({"MS UI Gothic", 9, false}));
    // A question has no Cancel button, and wx would then take Escape and the
    // close box for its Yes: a question put away unanswered is a No.
    if (box.buttons == platform::BoxButtons::YesNo) dialog.SetEscapeId(wxID_NO);
    impl_->runs.push_back({&dialog, nullptr, refusal, ++impl_->order});
    const int answer = dialog.ShowModal();
    impl_->runs.pop_back();
    impl_->endInnermostIfDone();
    switch (answer) {
    case wxID_YES: return platform::BoxAnswer::Yes;
    case wxID_NO: return platform::BoxAnswer::No;
    case wxID_CANCEL: return platform::BoxAnswer::Cancel;
    case wxID_OK: return platform::BoxAnswer::Ok;
    default: return platform::defaultAnswer(box.buttons);
    }
}

void WxBackend::beep() {
    if (impl_->ok) wxBell();
}

}  // namespace quelt::ui
