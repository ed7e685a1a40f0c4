// Message boxes of the wx backend put away without a button: Escape and the
// close box must give the answer that does least, never a Yes.
#include "quelt/ui/wx_backend.h"

#include <wx/wx.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "quelt/platform/messages.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/testing/virtual_display.h"

namespace quelt::ui {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;

// The two ways a box is put away here without pressing one of its buttons.
enum class Way { Escape, CloseBox };

// The modal box that is open now, or null.
wxDialog* openBox() {
    // Only a dialog in its modal loop counts, so other top-level windows are passed over.
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(w, wxDialog);
        if (dialog && dialog->IsModal()) return dialog;
    }
    return nullptr;
}

// Puts the box away as the operator would, once it is up.
void putAwayWhenOpen(Way way, int triesLeft = 200) {
    // CallAfter queues the lambda for the event loop, so this returns at once and the caller can
    // go on to open the box. A try that finds no box queues the next one: with triesLeft at 200
    // that makes up to 201 looks, counted in turns of the loop, not in time.
    wxTheApp->CallAfter([way, triesLeft] {
        wxDialog* box = openBox();
        if (!box) {
            if (triesLeft > 0) putAwayWhenOpen(way, triesLeft - 1);
            return;
        }
        if (way == Way::CloseBox) {
            box->Close();
            return;
        }
        // The key goes straight to the box's handler as a char hook event, so the box needs no
        // keyboard focus.
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(escape);
    });
}

TEST(WxMessageBox, PutAwayWithoutAButtonGivesTheAnswerThatDoesLeast) {
    quelt::testing::TempDir dir;
    testing::VirtualDisplay display(dir.path());
    ASSERT_TRUE(display.ok()) << "no free display :90-:99 for Xvfb";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("QUELT_UI_SCREENSHOT");
    int argc = 1;
    char name[] = "ui_wx_box_tests";
    char* argv[] = {name, nullptr};
    // Built after DISPLAY is set, since the toolkit connects to the display named there. Being
    // declared last, it is destroyed first, while the X server and its log folder still exist.
    WxBackend backend(argc, argv);
    ASSERT_TRUE(backend.ok());

    struct Case {
        const char* what;
        BoxButtons buttons;
        Way way;
        BoxAnswer expected;
    };
    const Case cases[] = {
        {"question, Escape", BoxButtons::YesNo, Way::Escape, BoxAnswer::No},
        {"question, close box", BoxButtons::YesNo, Way::CloseBox, BoxAnswer::No},
        {"OK and Cancel, Escape", BoxButtons::OkCancel, Way::Escape, BoxAnswer::Cancel},
        {"OK and Cancel, close box", BoxButtons::OkCancel, Way::CloseBox, BoxAnswer::Cancel},
        {"message, Escape", BoxButtons::Ok, Way::Escape, BoxAnswer::Ok},
        {"message, close box", BoxButtons::Ok, Way::CloseBox, BoxAnswer::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Queued before the call below, which blocks until the box is answered.
        putAwayWhenOpen(c.way);
        EXPECT_EQ(platform::showMessage("Do you want to save the changes?", "CardIdConfigurator", c.buttons,
                                        BoxIcon::Question),
                  c.expected);
        // A box left open would be the one openBox finds in the next case.
        EXPECT_EQ(openBox(), nullptr);
    }
}

} // namespace
} // namespace quelt::ui
