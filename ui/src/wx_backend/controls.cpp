#include "controls.h"

#include <wx/wx.h>

#include <cairo.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/fontenum.h>
#include <wx/slider.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "edit.h"
#include "shared.h"

namespace quelt::ui::wxbackend {

namespace {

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
    return firstInstalled(
        {"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic", "IPAGothic"});
}

wxPoint place(const Rect& r) { return wxPoint(toPixels(r.x), toPixels(r.y)); }
wxSize sizeOf(const Rect& r) { return wxSize(toPixels(r.width), toPixels(r.height)); }

long borderOf(unsigned style) {
    if (style & kSunken) return wxBORDER_SUNKEN;
    if (style & (kBlackFrame | kGreyFrame)) return wxBORDER_SIMPLE;
    return wxBORDER_NONE;
}

// Work of the labels the layer draws itself, UI thread only.
WxBackend::LabelWork g_labelWork;

// The smallest height a line too wide for its label is stepped down to:
// about seven tenths of its size, so it still reads as the same text as its
// neighbours, and never under 9 pixels, where the strokes of a kanji in the
// Gothic faces run together.
int readableMinimum(int pixels) { return std::min(pixels, std::max(9, (pixels * 7 + 5) / 10)); }

// A static text the layer draws itself: coloured text on its own
// background. The lines are laid out when the text, font or size changes,
// drawn into a kept picture when they or the colours change, and a paint
// only copies that picture to the screen.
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
        if (state.text != text_) layoutDue_ = true;
        text_ = state.text;
        fg_ = state.textColour;
        bg_ = state.backgroundColour;
        pictureDue_ = true;
        Refresh(false);
    }

    bool SetFont(const wxFont& font) override {
        if (!wxWindow::SetFont(font)) return false;
        layoutDue_ = true;
        return true;
    }

private:
    // A line as it is drawn: its text (wrapped or cut), font and place.
    struct Line {
        wxString text;
        wxFont font;
        wxPoint at;
    };

    void onPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxSize client = GetClientSize();
        if (client.x <= 0 || client.y <= 0) return;
        if (!picture_.IsOk() || picture_.GetSize() != client) {
            picture_ = wxBitmap(client);
            ++g_labelWork.pictures;
            layoutDue_ = true;
        }
        wxMemoryDC memory(picture_);
        if (layoutDue_ || pictureDue_) {
            if (layoutDue_) layOut(memory, client);
            draw(memory);
            layoutDue_ = pictureDue_ = false;
        }
        dc.Blit(0, 0, client.x, client.y, &memory, 0, 0);
        ++g_labelWork.paints;
    }

    // Text drawn straight onto the window is cut at its line box: the
    // glyphs below the baseline (underscores, descenders) vanish. Drawn
    // into the picture first, every glyph shows whole.
    void draw(wxDC& dc) {
        const wxColour back = bg_ ? toWx(*bg_) : GetParent()->GetBackgroundColour();
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        dc.SetTextForeground(fg_ ? toWx(*fg_) : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        dc.SetTextBackground(back);
        for (const Line& line : lines_) {
            dc.SetFont(line.font);
            dc.DrawText(line.text, line.at);
        }
    }

    static void measure(wxDC& dc, const wxString& text, wxCoord* w, wxCoord* h, wxCoord* descent = nullptr) {
        ++g_labelWork.measurements;
        dc.GetTextExtent(text, w, h, descent);
    }

    void layOut(wxDC& dc, const wxSize& client) {
        lines_.clear();
        const wxFont full = GetFont();
        dc.SetFont(full);
        std::string text = text_;  // wrapped lines are broken in this copy
        int y = 0;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            wxString wline = fromUtf8(line);
            wxCoord w = 0, h = 0, descent = 0;
            measure(dc, wline.empty() ? wxString("X") : wline, &w, &h, &descent);
            // A multi-line static wraps a line too long for it at its last
            // blank that fits, as the system's static texts do.
            if ((style_ & kMultiline) && w > client.x - 2) {
                const std::size_t blank = wrapPoint(dc, wline, client.x - 2);
                if (blank != wxString::npos) {
                    const wxString rest = wline.Mid(blank + 1);
                    wline = wline.Left(blank);
                    measure(dc, wline, &w, &h);
                    text.replace(start, end - start, (wline + "\n" + rest).utf8_string());
                    end = start + wline.utf8_string().size();
                }
            }
            // A single line too wide for the control would lose its last
            // glyphs at the border; it is drawn smaller instead, and cut.
            if (!(style_ & kMultiline) && client.x > 2 && w > client.x - 2) {
                lines_.push_back(fitted(dc, wline, w, h, descent, y, client));
            } else {
                lines_.push_back({wline, full, wxPoint(alignedX(w, client.x), y)});
            }
            y += h;
            if (end >= text.size()) break;
            start = end + 1;
        }
        dc.SetFont(full);
    }

    int alignedX(int textWidth, int clientWidth) const {
        if (style_ & kRightAligned) return clientWidth - textWidth - 1;
        if (style_ & kCentred) return (clientWidth - textWidth) / 2;
        return 1;
    }

    // Steps the font down a pixel at a time, to the readable minimum; a
    // line still too wide is cut at the control's edge and ends with an
    // ellipsis. The baseline stays where the full-size line has it.
    Line fitted(wxDC& dc, const wxString& line, wxCoord w, wxCoord h, wxCoord descent, int top, const wxSize& client) {
        const wxFont full = dc.GetFont();
        const int baseline = top + h - descent;
        const int room = client.x - 2;
        const int pixels = full.GetPixelSize().y;
        wxFont font = full;
        for (int size = pixels - 1; size >= readableMinimum(pixels) && w > room; --size) {
            // In fractional points: a whole point is a step too coarse.
            font = full;
            font.SetFractionalPointSize(full.GetFractionalPointSize() * size / pixels);
            dc.SetFont(font);
            measure(dc, line, &w, &h, &descent);
        }
        wxString shown = line;
        if (w > room) {
            // The longest start of the line (whole characters) that fits
            // with the ellipsis; at least the ellipsis itself.
            const wxString ellipsis = wxString::FromUTF8("…");
            std::size_t fits = 0, over = line.length();
            while (over - fits > 1) {
                const std::size_t mid = (fits + over) / 2;
                wxCoord mw = 0, mh = 0;
                measure(dc, line.Left(mid) + ellipsis, &mw, &mh);
                if (mw <= room) {
                    fits = mid;
                } else {
                    over = mid;
                }
            }
            shown = line.Left(fits) + ellipsis;
            measure(dc, shown, &w, &h, &descent);
        }
        dc.SetFont(full);
        return {shown, font, wxPoint(alignedX(w, client.x), baseline - (h - descent))};
    }

    // The last blank at which the text up to it fits into width.
    static std::size_t wrapPoint(wxDC& dc, const wxString& text, int width) {
        std::size_t best = wxString::npos;
        for (std::size_t i = text.find(' ', 1); i != wxString::npos; i = text.find(' ', i + 1)) {
            wxCoord w = 0, h = 0;
            measure(dc, text.Left(i), &w, &h);
            if (w > width) break;
            best = i;
        }
        return best;
    }

    unsigned style_;
    std::string text_;
    std::optional<Colour> fg_;
    std::optional<Colour> bg_;
    std::vector<Line> lines_;
    wxBitmap picture_;        // the label as last drawn, reused while its size stays
    bool layoutDue_ = true;   // text, font or size changed since the lines were laid out
    bool pictureDue_ = true;  // the lines or colours changed since the picture was drawn
};

}  // namespace

WxBackend::LabelWork labelWork() { return g_labelWork; }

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

SurfacePanel::SurfacePanel(wxWindow* parent, Dialog* dialog, const ControlState& state)
    : wxWindow(parent, state.tpl.id, place(state.tpl.rect), sizeOf(state.tpl.rect), borderOf(state.tpl.style)),
      dialog_(dialog),
      id_(state.tpl.id) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &SurfacePanel::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (dialog_) dialog_->userSurfaceClick(id_, e.GetX(), e.GetY());
    });
}

namespace {
std::uint64_t g_convertedPixels = 0;  // UI thread only
std::uint64_t g_surfacePaints = 0;    // UI thread only
}  // namespace

std::uint64_t SurfacePanel::convertedPixels() { return g_convertedPixels; }
std::uint64_t SurfacePanel::paints() { return g_surfacePaints; }

void SurfacePanel::changed(const wxRect& area) {
    stale_.Union(area);
    unshown_.Union(area);
}

// A scroll of the whole picture turns the ring: only the columns the move
// had no source for are converted again, and nothing is copied. A part of
// the picture cannot turn on its own, so it counts as changed.
void SurfacePanel::scrolled(const wxRect& area, int dx) {
    const wxRect whole(0, 0, pictureWidth_, pictureHeight_);
    const int width = pictureWidth_;
    if (!picture_ || area != whole || std::abs(dx) >= width) return changed(area);
    origin_ = ((origin_ - dx) % width + width) % width;
    // What was still to convert moved with the buffer.
    stale_.Offset(dx, 0);
    stale_.Intersect(area);
    stale_.Union(dx < 0 ? wxRect(width + dx, 0, -dx, area.height) : wxRect(0, 0, dx, area.height));
    unshown_.Union(area);
}

void SurfacePanel::present() {
    for (wxRegionIterator part(unshown_); part; ++part) RefreshRect(part.GetRect(), false);
    unshown_.Clear();
}

void SurfacePanel::SurfaceRelease::operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }

void SurfacePanel::keepPictureOf(int width, int height) {
    if (picture_ && pictureWidth_ == width && pictureHeight_ == height) return;
    picture_.reset();
    pictureWidth_ = pictureHeight_ = 0;
    // The screen's 32-bit format: one pixel a 32-bit word 0x00RRGGBB.
    picture_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(picture_.get()) != CAIRO_STATUS_SUCCESS) {
        picture_.reset();
        return;
    }
    pictureWidth_ = width;
    pictureHeight_ = height;
    origin_ = 0;
    stale_ = wxRegion(0, 0, width, height);
}

template <typename F>
void SurfacePanel::inRing(const wxRect& part, F&& f) const {
    if (part.IsEmpty()) return;
    const int wrap = pictureWidth_ - origin_;  // the first buffer column kept at the picture's left
    const int right = part.GetRight() + 1;
    if (part.x < wrap) f(wxRect(part.x, part.y, std::min(right, wrap) - part.x, part.height), part.x + origin_);
    if (right > wrap) {
        const int from = std::max(part.x, wrap);
        f(wxRect(from, part.y, right - from, part.height), from - wrap);
    }
}

void SurfacePanel::convert(const PixelBuffer& buffer, const wxRect& part) {
    cairo_surface_t* image = picture_.get();
    cairo_surface_flush(image);
    unsigned char* const data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const std::uint8_t* const rgb = buffer.rgbData().data();
    inRing(part, [&](const wxRect& piece, int pictureX) {
        for (int y = 0; y < piece.height; ++y) {
            const std::uint8_t* from = rgb + (static_cast<std::size_t>(piece.y + y) * buffer.width() + piece.x) * 3;
            auto* to =
                reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(piece.y + y) * stride) + pictureX;
            for (int x = 0; x < piece.width; ++x, from += 3)
                to[x] = (std::uint32_t{from[0]} << 16) | (std::uint32_t{from[1]} << 8) | from[2];
        }
        cairo_surface_mark_dirty_rectangle(image, pictureX, piece.y, piece.width, piece.height);
        g_convertedPixels += static_cast<std::uint64_t>(piece.width) * static_cast<std::uint64_t>(piece.height);
    });
}

// Converts only what changed of the damaged part, then shows the damaged
// part from the kept picture.
void SurfacePanel::onPaint(wxPaintEvent&) {
    ++g_surfacePaints;
    wxPaintDC dc(this);
    const PixelBuffer* buffer = dialog_ ? dialog_->surface(id_) : nullptr;
    const int bw = buffer ? buffer->width() : 0;
    const int bh = buffer ? buffer->height() : 0;
    const wxRect inside(0, 0, bw, bh);
    const wxRegion update = GetUpdateRegion();
    wxRegion outside(update);  // a client larger than the buffer
    if (!inside.IsEmpty()) outside.Subtract(inside);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (wxRegionIterator part(outside); part; ++part) dc.DrawRectangle(part.GetRect());
    if (inside.IsEmpty()) return;

    keepPictureOf(bw, bh);
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    auto* cr = gc ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
    if (!picture_ || !cr) return;
    wxRegion due(stale_);
    due.Intersect(update);
    for (wxRegionIterator part(due); part; ++part) convert(*buffer, part.GetRect().Intersect(inside));
    stale_.Subtract(due);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (wxRegionIterator part(update); part; ++part)
        inRing(part.GetRect().Intersect(inside), [&](const wxRect& piece, int pictureX) {
            cairo_save(cr);
            cairo_rectangle(cr, piece.x, piece.y, piece.width, piece.height);
            cairo_clip(cr);
            cairo_set_source_surface(cr, picture_.get(), piece.x - pictureX, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        });
    cairo_restore(cr);
}

wxWindow* makeControl(wxWindow* w, Dialog& dialog, const ControlState& c) {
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
            long align = (t.style & kRightAligned) ? wxALIGN_RIGHT
                         : (t.style & kCentred)    ? wxALIGN_CENTRE_HORIZONTAL
                                                   : 0;
            control =
                new wxStaticText(w, id, fromUtf8(c.text), place(t.rect), sizeOf(t.rect), align | wxST_NO_AUTORESIZE);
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
        auto* edit = new LimitedEdit(w, id, fromUtf8(c.text), place(t.rect), sizeOf(t.rect), style);
        edit->limit(c.maxChars);
        control = edit;
        break;
    }
    case ControlKind::Slider:
        control = new wxSlider(w, id, c.sliderPos, c.sliderMin, c.sliderMax, place(t.rect), sizeOf(t.rect));
        break;
    case ControlKind::Surface: control = new SurfacePanel(w, &dialog, c); break;
    }
    if (!control) return nullptr;
    if (c.font) control->SetFont(makeFont(*c.font));
    // wx lays out in pixels; keep the template's rectangle, except that a
    // fixed caption whose text runs wider in the substitute font may use
    // the free space to its right instead of being cut.
    wxSize size = sizeOf(t.rect);
    if (dynamic_cast<wxStaticText*>(control) && !(t.style & (kRightAligned | kCentred))) {
        const int room = toPixels(tpl.width) - place(t.rect).x;
        size.x = std::max(size.x, std::min(room, control->GetTextExtent(fromUtf8(c.text)).x + 2));
    }
    wxPoint at = place(t.rect);
    // A check box lower than its toolkit's indicator is squashed (and GTK
    // warns at every layout): it takes its natural height, centred on the
    // template's rectangle so that its text stays on the same line.
    if (t.kind == ControlKind::CheckBox) {
        const int natural = control->GetBestSize().y;
        if (natural > size.y) {
            at.y -= (natural - size.y) / 2;
            size.y = natural;
        }
    }
    control->SetSize(at.x, at.y, size.x, size.y);
    // The layer sized the surface to the client area of the control; the
    // toolkit's edge may be thinner or thicker, and every pixel must show.
    if (t.kind == ControlKind::Surface) control->SetClientSize(c.surface.width(), c.surface.height());
    control->Enable(c.enabled);
    control->Show(c.shown);
    return control;
}

bool shownAtFrame(wxWindow* control, ControlChange change) {
    if (change == ControlChange::Surface) return true;
    // An edit's value is the operator's too: it follows at once.
    return (change == ControlChange::Text || change == ControlChange::Colours) &&
           dynamic_cast<wxTextCtrl*>(control) == nullptr;
}

void updateControl(wxWindow* control, const ControlState& state, ControlChange change) {
    auto* label = dynamic_cast<LabelPanel*>(control);
    switch (change) {
    case ControlChange::Text:
    case ControlChange::Colours:
        if (label) {
            label->update(state);
        } else if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
            if (auto* limited = dynamic_cast<LimitedEdit*>(edit)) limited->limit(state.maxChars);
            if (toUtf8(edit->GetValue()) != state.text) edit->ChangeValue(fromUtf8(state.text));
        } else if (change == ControlChange::Text) {
            control->SetLabel(fromUtf8(state.text));
        } else {
            if (state.textColour) control->SetForegroundColour(toWx(*state.textColour));
            if (state.backgroundColour) control->SetBackgroundColour(toWx(*state.backgroundColour));
            control->Refresh();
        }
        break;
    case ControlChange::Enabled: control->Enable(state.enabled); break;
    case ControlChange::Shown: control->Show(state.shown); break;
    case ControlChange::Checked:
        if (auto* box = dynamic_cast<wxCheckBox*>(control)) box->SetValue(state.checked);
        break;
    case ControlChange::Font:
        if (state.font) control->SetFont(makeFont(*state.font));
        control->Refresh();
        break;
    case ControlChange::Slider:
        if (auto* slider = dynamic_cast<wxSlider*>(control)) {
            slider->SetRange(state.sliderMin, state.sliderMax);
            slider->SetValue(state.sliderPos);
        }
        break;
    case ControlChange::Surface: control->Refresh(false); break;
    case ControlChange::Focus:
        control->SetFocus();
        if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) edit->SelectAll();
        break;
    }
}

}  // namespace quelt::ui::wxbackend
