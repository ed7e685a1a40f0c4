// An edit control that holds at most a number of characters however the
// text comes in.
#pragma once

#include <wx/textctrl.h>

namespace quelt::ui::wxbackend {

class LimitedEdit final : public wxTextCtrl {
public:
    LimitedEdit(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& at, const wxSize& size,
                long style);
    // 0: no limit.
    void limit(int maxChars);

private:
    void onPaste(wxClipboardTextEvent& event);

    int maxChars_ = 0;
};

}  // namespace quelt::ui::wxbackend
