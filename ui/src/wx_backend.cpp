#include "quelt/ui/wx_backend.h"

#include <wx/wx.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/fontenum.h>
#include <wx/generic/msgdlgg.h>
#include <wx/image.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "quelt/ui/dialog.h"

// The application object wx needs; the programs' own start-up is in main().
class QueltWxApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

wxIMPLEMENT_APP_NO_MAIN(QueltWxApp);

namespace quelt::ui {

namespace {

wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

std::string toUtf8(const wxString& text) {
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

wxColour toWx(Colour c) { return wxColour(c.r, c.g, c.b); }

// The programs name Windows faces; the Japanese texts need a face with CJK
// glyphs. The fixed-pitch Gothic maps to a fixed-pitch CJK face, the UI
// Gothic (and any face not installed) to a proportional one.
wxString firstInstalled(std::initializer_list<const char*> faces) {
    for (const char* candidate : faces) {
        const wxString name = wxString::FromUTF8(candidate);
        if (wxFontEnumerator::IsValidFacename(name)) return name;
    }
    return wxString();
}

wxString mapFace(const std::string& face) {
    const bool gothic = face.find("ゴシック") != std::string::npos || face.find("Gothic") != std::string::npos;
    const bool proportional = face.find("UI") != std::string::npos || face.find("Ｐ") != std::string::npos ||
                              face.find(" P") != std::string::npos;
    if (!gothic && !face.empty() && wxFontEnumerator::IsValidFacename(fromUtf8(face))) return fromUtf8(face);
    if (gothic && !proportional)
        return firstInstalled({"IPAGothic", "IPAゴシック", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic"});
    return firstInstalled({"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic",
                           "IPAGothic"});
}

// Sizes in points as the programs were drawn at 96 dots per inch, whatever
// the display reports, so text fits the fixed 1.5 pixels per dialog unit.
wxFont makeFont(const FontDesc& desc) {
    const int points = desc.points > 0 ? desc.points : 9;
    wxFontInfo info(wxSize(0, (points * 96 + 36) / 72));
    const wxString face = mapFace(desc.face);
    if (!face.empty()) info.FaceName(face);
    if (desc.bold) info.Bold();
    return wxFont(info);
}

wxPoint place(const Rect& r) { return wxPoint(toPixels(r.x), toPixels(r.y)); }
wxSize sizeOf(const Rect& r) { return wxSize(toPixels(r.width), toPixels(r.height)); }

long borderOf(unsigned style) {
    if (style & kSunken) return wxBORDER_SUNKEN;
    if (style & (kBlackFrame | kGreyFrame)) return wxBORDER_SIMPLE;
    return wxBORDER_NONE;
}

// A static text the layer draws itself: coloured text on its own
// background, repainted only when its text or colours change.
class LabelPanel final : public wxWindow {
public:
    LabelPanel(wxWindow* parent, const ControlState& state)
        : wxWindow(parent, state.tpl.id == kNoId ? wxID_ANY : state.tpl.id, place(state.tpl.rect),
                   sizeOf(state.tpl.rect), borderOf(state.tpl.style) | wxFULL_REPAINT_ON_RESIZE),
          style_(state.tpl.style) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &LabelPanel::onPaint, this);
        update(state);
    }

    void update(const ControlState& state) {
        if (state.text == text_ && state.textColour == fg_ && state.backgroundColour == bg_) return;
        text_ = state.text;
        fg_ = state.textColour;
        bg_ = state.backgroundColour;
        Refresh(false);
    }

private:
    void onPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxColour back = bg_ ? toWx(*bg_) : GetParent()->GetBackgroundColour();
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        dc.SetFont(GetFont());
        dc.SetTextForeground(fg_ ? toWx(*fg_) : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        dc.SetTextBackground(back);
        const wxSize client = GetClientSize();
        std::string text = text_;  // wrapped lines are broken in this copy
        int y = 0;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            wxString wline = fromUtf8(line);
            wxCoord w = 0, h = 0;
            dc.GetTextExtent(wline.empty() ? wxString("X") : wline, &w, &h);
            // A multi-line static wraps a line too long for it at its last
            // blank that fits, as the system's static texts do.
            if ((style_ & kMultiline) && w > client.x - 2) {
                const std::size_t blank = wrapPoint(dc, wline, client.x - 2);
                if (blank != wxString::npos) {
                    const wxString rest = wline.Mid(blank + 1);
                    wline = wline.Left(blank);
                    dc.GetTextExtent(wline, &w, &h);
                    text.replace(start, end - start, (wline + "\n" + rest).utf8_string());
                    end = start + wline.utf8_string().size();
                }
            }
            int x = 1;
            if (style_ & kRightAligned) x = client.x - w - 1;
            else if (style_ & kCentred) x = (client.x - w) / 2;
            dc.DrawText(wline, x, y);
            y += h;
            if (end >= text.size()) break;
            start = end + 1;
        }
    }

    // The last blank at which the text up to it fits into width.
    static std::size_t wrapPoint(wxDC& dc, const wxString& text, int width) {
        std::size_t best = wxString::npos;
        for (std::size_t i = text.find(' ', 1); i != wxString::npos; i = text.find(' ', i + 1)) {
            wxCoord w = 0, h = 0;
            dc.GetTextExtent(text.Left(i), &w, &h);
            if (w > width) break;
            best = i;
        }
        return best;
    }

    unsigned style_;
    std::string text_;
    std::optional<Colour> fg_;
    std::optional<Colour> bg_;
};

// Shows a dialog's pixel buffer as it is.
class SurfacePanel final : public wxWindow {
public:
    SurfacePanel(wxWindow* parent, Dialog* dialog, const ControlState& state)
        : wxWindow(parent, state.tpl.id, place(state.tpl.rect), sizeOf(state.tpl.rect), borderOf(state.tpl.style)),
          dialog_(dialog), id_(state.tpl.id) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &SurfacePanel::onPaint, this);
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
            if (dialog_) dialog_->userSurfaceClick(id_, e.GetX(), e.GetY());
        });
    }
    void forget() { dialog_ = nullptr; }

private:
    // Copies only the damaged part of the buffer to the screen: a graph
    // that changed one column repaints that column, not the whole picture.
    void onPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        const PixelBuffer* buffer = dialog_ ? dialog_->surface(id_) : nullptr;
        const int bw = buffer ? buffer->width() : 0;
        const int bh = buffer ? buffer->height() : 0;
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.SetPen(*wxTRANSPARENT_PEN);
        for (wxRegionIterator part(GetUpdateRegion()); part; ++part) {
            const wxRect damaged = part.GetRect();
            const wxRect inBuffer = damaged.Intersect(wxRect(0, 0, bw, bh));
            if (inBuffer.IsEmpty()) {
                dc.DrawRectangle(damaged);
                continue;
            }
            if (inBuffer != damaged) dc.DrawRectangle(damaged);  // a client larger than the buffer
            wxImage image(inBuffer.width, inBuffer.height, false);
            const std::uint8_t* rgb = buffer->rgbData().data();
            const std::size_t rowBytes = static_cast<std::size_t>(inBuffer.width) * 3;
            for (int y = 0; y < inBuffer.height; ++y)
                std::copy_n(rgb + (static_cast<std::size_t>(inBuffer.y + y) * bw + inBuffer.x) * 3, rowBytes,
                            image.GetData() + static_cast<std::size_t>(y) * rowBytes);
            dc.DrawBitmap(wxBitmap(image), inBuffer.x, inBuffer.y);
        }
    }

    Dialog* dialog_;
    int id_;
};

class DialogWindow final : public wxDialog {
public:
    DialogWindow(wxWindow* parent, Dialog& dialog)
        : wxDialog(parent, wxID_ANY, fromUtf8(dialog.caption()), wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX |
                       (dialog.dialogTemplate().minimizeBox ? wxMINIMIZE_BOX : 0)),
          dialog_(&dialog) {}

    Dialog* dialog_;
    std::map<int, wxWindow*> controls_;
    std::vector<SurfacePanel*> surfaces_;
    // Where controls were asked to repaint since the dialog was last
    // painted: the toolkit may paint the dialog there too.
    wxRect childDamage_;
    std::map<int, std::unique_ptr<wxTimer>> timers_;
};

} // namespace

struct WxBackend::Impl {
    bool ok = false;
    Backend* previousBackend = nullptr;
    platform::MessageHandler* previousHandler = nullptr;
    std::map<Dialog*, DialogWindow*> windows;
    std::vector<DialogWindow*> stack;  // innermost last
    wxDialog* openBox = nullptr;
    int openBoxRefusal = wxID_OK;  // the answer that does least: No, Cancel or OK

    // Window tests' picture of the first dialog.
    class ShotTimer final : public wxTimer {
    public:
        explicit ShotTimer(Impl& impl) : impl_(impl) {}
        void Notify() override { impl_.takeShot(); }

    private:
        Impl& impl_;
    };
    std::unique_ptr<ShotTimer> shotTimer;
    bool shotArmed = false;
    Dialog* shotDialog = nullptr;

    DialogWindow* window(Dialog& dialog) {
        auto it = windows.find(&dialog);
        return it == windows.end() ? nullptr : it->second;
    }

    void armShot(Dialog& dialog) {
        if (shotArmed) return;
        const char* path = std::getenv("QUELT_UI_SCREENSHOT");
        if (!path || !*path) return;
        shotArmed = true;
        shotDialog = &dialog;
        long after = 1500;
        if (const char* ms = std::getenv("QUELT_UI_SCREENSHOT_AFTER_MS")) after = std::strtol(ms, nullptr, 10);
        shotTimer = std::make_unique<ShotTimer>(*this);
        shotTimer->StartOnce(static_cast<int>(after > 0 ? after : 1));
    }

    static bool uniform(const wxImage& image) {
        const unsigned char* data = image.GetData();
        const long n = static_cast<long>(image.GetWidth()) * image.GetHeight() * 3;
        for (long i = 3; i < n; ++i)
            if (data[i] != data[i % 3]) return false;
        return true;
    }

    // The client area of a window as it is on the screen.
    static wxImage grab(wxTopLevelWindow* w) {
        w->Raise();
        w->Update();
        const wxSize size = w->GetClientSize();
        wxBitmap bitmap(size);
        {
            wxMemoryDC memory(bitmap);
            wxClientDC client(w);
            memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
        }
        wxImage image = bitmap.ConvertToImage();
        if (!image.IsOk() || uniform(image)) {
            // Some toolkits cannot read a window back; the screen can.
            wxMemoryDC memory(bitmap);
            wxScreenDC screen;
            const wxPoint origin = w->ClientToScreen(wxPoint(0, 0));
            memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
            memory.SelectObject(wxNullBitmap);
            image = bitmap.ConvertToImage();
        }
        return image;
    }

    void takeShot() {
        // A message box open over (or before) the dialog is what the
        // operator sees, so it is the picture then.
        wxTopLevelWindow* w = openBox;
        if (!w && shotDialog) w = window(*shotDialog);
        const char* path = std::getenv("QUELT_UI_SCREENSHOT");
        if (!w || !path) return;
        const wxImage image = grab(w);
        if (!image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
            std::fprintf(stderr, "quelt-ui: screenshot not saved to %s\n", path);
        std::ofstream(std::string(path) + ".title") << toUtf8(w->GetTitle()) << '\n';

        if (openBox) openBox->EndModal(openBoxRefusal);
        Dialog* dialog = shotDialog;
        wxTheApp->CallAfter([this, dialog] {
            if (!window(*dialog)) return;
            dialog->userCloseBox();
            // A dialog that refuses its close box still ends the test run.
            if (window(*dialog) && !dialog->hasEnded()) dialog->endDialog(kIdCancel);
        });
    }
};

WxBackend::WxBackend(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    impl_->ok = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
    if (impl_->ok) wxInitAllImageHandlers();
    impl_->previousBackend = setBackend(this);
    impl_->previousHandler = platform::setMessageHandler(this);
}

WxBackend::~WxBackend() {
    platform::setMessageHandler(impl_->previousHandler);
    setBackend(impl_->previousBackend);
    if (impl_->ok) {
        impl_->shotTimer.reset();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
}

bool WxBackend::ok() const { return impl_->ok; }

std::optional<PixelBuffer> WxBackend::capture(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w || !w->IsShown()) return std::nullopt;
    const wxImage image = Impl::grab(w);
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

// One control of the template, placed in pixels.
void makeControl(DialogWindow* w, Dialog& dialog, const ControlState& c) {
    const DialogTemplate& tpl = dialog.dialogTemplate();
    const ControlTemplate& t = c.tpl;
    const int id = t.id == kNoId ? wxID_ANY : t.id;
    wxWindow* control = nullptr;
    switch (t.kind) {
    case ControlKind::GroupBox:
        control = new wxStaticBox(w, id, fromUtf8(c.text), place(t.rect), sizeOf(t.rect));
        break;
    case ControlKind::Label:
        if (t.id == kNoId && !(t.style & (kSunken | kBlackFrame | kGreyFrame))) {
            long align = (t.style & kRightAligned) ? wxALIGN_RIGHT : (t.style & kCentred) ? wxALIGN_CENTRE_HORIZONTAL : 0;
            control = new wxStaticText(w, id, fromUtf8(c.text), place(t.rect), sizeOf(t.rect),
                                       align | wxST_NO_AUTORESIZE);
        } else {
            control = new LabelPanel(w, c);
        }
        break;
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* button = new wxButton(w, id, fromUtf8(c.text), place(t.rect), sizeOf(t.rect), wxBU_EXACTFIT);
        if (t.kind == ControlKind::DefaultButton) button->SetDefault();
        control = button;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new wxCheckBox(w, id, fromUtf8(c.text), place(t.rect), sizeOf(t.rect));
        box->SetValue(c.checked);
        control = box;
        break;
    }
    case ControlKind::Edit: {
        long style = (t.style & kMultiline) ? wxTE_MULTILINE : 0;
        if (t.style & kRightAligned) style |= wxTE_RIGHT;
        if (t.style & kPassword) style |= wxTE_PASSWORD;
        auto* edit = new wxTextCtrl(w, id, fromUtf8(c.text), place(t.rect), sizeOf(t.rect), style);
        if (c.maxChars > 0) edit->SetMaxLength(static_cast<unsigned long>(c.maxChars));
        control = edit;
        break;
    }
    case ControlKind::Slider:
        control = new wxSlider(w, id, c.sliderPos, c.sliderMin, c.sliderMax, place(t.rect), sizeOf(t.rect));
        break;
    case ControlKind::Surface: {
        auto* surface = new SurfacePanel(w, &dialog, c);
        w->surfaces_.push_back(surface);
        control = surface;
        break;
    }
    }
    if (!control) return;
    if (c.font) control->SetFont(makeFont(*c.font));
    // wx lays out in pixels; keep the template's rectangle, except that a
    // fixed caption whose text runs wider in the substitute font may use
    // the free space to its right instead of being cut.
    wxSize size = sizeOf(t.rect);
    if (dynamic_cast<wxStaticText*>(control) && !(t.style & (kRightAligned | kCentred))) {
        const int room = toPixels(tpl.width) - place(t.rect).x;
        size.x = std::max(size.x, std::min(room, control->GetTextExtent(fromUtf8(c.text)).x + 2));
    }
    control->SetSize(place(t.rect).x, place(t.rect).y, size.x, size.y);
    // The layer sized the surface to the client area of the control; the
    // toolkit's edge may be thinner or thicker, and every pixel must show.
    if (t.kind == ControlKind::Surface) control->SetClientSize(c.surface.width(), c.surface.height());
    control->Enable(c.enabled);
    control->Show(c.shown);
    if (t.id != kNoId) w->controls_[t.id] = control;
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
        wxPaintDC dc(w);
        // The toolkit also paints the dialog where only controls asked to
        // be repainted (GTK 3 even over the box around them); that is no
        // paint of the dialog's own. Otherwise a paint handler that redraws
        // a surface would be called again by the surface's own repaint,
        // over and over.
        const wxRect damage = w->childDamage_;
        w->childDamage_ = wxRect();
        wxRegion own = w->GetUpdateRegion();
        for (wxWindow* child : w->GetChildren())
            if (child->IsShown()) own.Subtract(child->GetRect());
        if (own.IsEmpty() || (!damage.IsEmpty() && damage.Contains(w->GetUpdateRegion().GetBox()))) return;
        if (w->dialog_) w->dialog_->userPaint();
    });
    w->Bind(wxEVT_CLOSE_WINDOW, [w](wxCloseEvent& e) {
        if (e.CanVeto()) e.Veto();
        if (w->dialog_) w->dialog_->userCloseBox();
    });

}

} // namespace

void WxBackend::create(Dialog& dialog) {
    if (!impl_->ok) return;
    wxWindow* parent = impl_->stack.empty() ? nullptr : impl_->stack.back();
    auto* w = new DialogWindow(parent, dialog);
    const DialogTemplate& tpl = dialog.dialogTemplate();
    w->SetFont(makeFont(tpl.font));
    w->SetClientSize(toPixels(tpl.width), toPixels(tpl.height));
    // Escape is the layer's to handle, not wx's cancel button.
    w->SetEscapeId(wxID_NONE);

    for (const ControlState& c : dialog.controls()) makeControl(w, dialog, c);
    bindEvents(w);

    if (dialog.windowRect()) {
        const Rect& r = *dialog.windowRect();
        w->SetSize(r.x, r.y, r.width, r.height);
    }
    impl_->windows[&dialog] = w;
    impl_->stack.push_back(w);
    impl_->armShot(dialog);
}

void WxBackend::runUntilEnded(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w) {
        // Without a display nothing can be shown: end as a failed modal run.
        if (!dialog.hasEnded()) dialog.endDialog(-1);
        return;
    }
    if (!dialog.hasEnded()) w->ShowModal();
}

void WxBackend::ended(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (w && w->IsModal()) w->EndModal(dialog.result());
}

void WxBackend::destroy(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w) return;
    w->timers_.clear();
    w->dialog_ = nullptr;
    for (SurfacePanel* s : w->surfaces_) s->forget();
    impl_->windows.erase(&dialog);
    impl_->stack.erase(std::remove(impl_->stack.begin(), impl_->stack.end(), w), impl_->stack.end());
    if (impl_->shotDialog == &dialog) impl_->shotDialog = nullptr;
    w->Destroy();
}

void WxBackend::controlChanged(Dialog& dialog, int id, ControlChange change) {
    DialogWindow* w = impl_->window(dialog);
    const ControlState* state = dialog.control(id);
    if (!w || !state) return;
    auto it = w->controls_.find(id);
    if (it == w->controls_.end()) return;
    wxWindow* control = it->second;
    auto* label = dynamic_cast<LabelPanel*>(control);
    noteChildDamage(w, control);
    switch (change) {
    case ControlChange::Text:
    case ControlChange::Colours:
        if (label) {
            label->update(*state);
        } else if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
            if (state->maxChars > 0) edit->SetMaxLength(static_cast<unsigned long>(state->maxChars));
            if (toUtf8(edit->GetValue()) != state->text) edit->ChangeValue(fromUtf8(state->text));
        } else if (change == ControlChange::Text) {
            control->SetLabel(fromUtf8(state->text));
        } else {
            if (state->textColour) control->SetForegroundColour(toWx(*state->textColour));
            if (state->backgroundColour) control->SetBackgroundColour(toWx(*state->backgroundColour));
            control->Refresh();
        }
        break;
    case ControlChange::Enabled: control->Enable(state->enabled); break;
    case ControlChange::Shown: control->Show(state->shown); break;
    case ControlChange::Checked:
        if (auto* box = dynamic_cast<wxCheckBox*>(control)) box->SetValue(state->checked);
        break;
    case ControlChange::Font:
        if (state->font) control->SetFont(makeFont(*state->font));
        control->Refresh();
        break;
    case ControlChange::Slider:
        if (auto* slider = dynamic_cast<wxSlider*>(control)) {
            slider->SetRange(state->sliderMin, state->sliderMax);
            slider->SetValue(state->sliderPos);
        }
        break;
    case ControlChange::Surface: control->Refresh(false); break;
    case ControlChange::Focus:
        control->SetFocus();
        if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) edit->SelectAll();
        break;
    }
}

void WxBackend::surfaceChanged(Dialog& dialog, int id, const Rect& area) {
    DialogWindow* w = impl_->window(dialog);
    if (!w) return;
    auto it = w->controls_.find(id);
    if (it == w->controls_.end()) return;
    noteChildDamage(w, it->second);
    it->second->RefreshRect(wxRect(area.x, area.y, area.width, area.height), false);
}

void WxBackend::captionChanged(Dialog& dialog) {
    if (DialogWindow* w = impl_->window(dialog)) w->SetTitle(fromUtf8(dialog.caption()));
}

void WxBackend::windowRectChanged(Dialog& dialog) {
    DialogWindow* w = impl_->window(dialog);
    if (!w || !dialog.windowRect()) return;
    const Rect& r = *dialog.windowRect();
    w->SetSize(r.x, r.y, r.width, r.height);
    w->Refresh();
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
    wxWindow* parent = impl_->stack.empty() ? nullptr : impl_->stack.back();
    wxGenericMessageDialog dialog(parent, fromUtf8(box.text), fromUtf8(box.caption), style);
    dialog.SetFont(makeFont({"MS UI Gothic", 9, false}));
    // A question has no Cancel button, and wx would then take Escape and the
    // close box for its Yes: a question put away unanswered is a No.
    if (box.buttons == platform::BoxButtons::YesNo) dialog.SetEscapeId(wxID_NO);
    wxDialog* outer = impl_->openBox;
    const int outerRefusal = impl_->openBoxRefusal;
    impl_->openBox = &dialog;
    impl_->openBoxRefusal = box.buttons == platform::BoxButtons::YesNo      ? wxID_NO
                            : box.buttons == platform::BoxButtons::OkCancel ? wxID_CANCEL
                                                                            : wxID_OK;
    const int answer = dialog.ShowModal();
    impl_->openBox = outer;
    impl_->openBoxRefusal = outerRefusal;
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

} // namespace quelt::ui
