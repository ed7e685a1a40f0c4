#include "edit.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>

namespace quelt::ui::wxbackend {

LimitedEdit::LimitedEdit(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& at, const wxSize& size,
                         long style)
    : wxTextCtrl(parent, id, text, at, size, style) {
    Bind(wxEVT_TEXT_PASTE, &LimitedEdit::onPaste, this);
}

void LimitedEdit::limit(int maxChars) {
    if (maxChars <= 0 || maxChars == maxChars_) return;
    maxChars_ = maxChars;
    SetMaxLength(static_cast<unsigned long>(maxChars));
}

// The toolkit takes the selection away before it inserts the pasted text,
// and then refuses all of a text that does not fit: the field would be left
// emptied. A paste keeps as much of its text as fits instead, as typing it
// would.
void LimitedEdit::onPaste(wxClipboardTextEvent& event) {
    if (maxChars_ <= 0) return event.Skip();
    wxString pasted;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) pasted = data.GetText();
        wxTheClipboard->Close();
    }
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const long kept = static_cast<long>(GetValue().length()) - (to - from);
    const long room = std::max(0L, maxChars_ - kept);
    if (static_cast<long>(pasted.length()) <= room) return event.Skip();  // fits whole: the toolkit's own paste
    const wxString part = pasted.Left(static_cast<std::size_t>(room));
    if (part.empty()) return;  // a full field stays as it is
    Replace(from, to, part);
    SetInsertionPoint(from + static_cast<long>(part.length()));
}

}  // namespace quelt::ui::wxbackend
