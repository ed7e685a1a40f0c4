// Operator input on the wx backend, reached through wx itself: it must end
// as it does on the headless backend the dialogs are tested on.
#include "quelt/ui/wx_backend.h"

#include <wx/wx.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quelt/platform/messages.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/data_exchange.h"
#include "quelt/ui/dialog.h"
#include "quelt/ui/testing/virtual_display.h"

namespace quelt::ui {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;

// wx starts once per process: every test of the suite shares one display
// and one backend.
class WxInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new quelt::testing::TempDir();
        display_ = new testing::VirtualDisplay(dir_->path());
        if (!display_->ok()) return;
        ::setenv("DISPLAY", display_->name().c_str(), 1);
        ::unsetenv("QUELT_UI_SCREENSHOT");
        static int argc = 1;
        static char name[] = "ui_wx_input_tests";
        static char* argv[] = {name, nullptr};
        backend_ = new WxBackend(argc, argv);
    }
    static void TearDownTestSuite() {
        delete backend_;
        delete display_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(display_->ok()) << "no free display :90-:129 for Xvfb";
        ASSERT_TRUE(backend_->ok());
    }

    static quelt::testing::TempDir* dir_;
    static testing::VirtualDisplay* display_;
    static WxBackend* backend_;
};

quelt::testing::TempDir* WxInput::dir_ = nullptr;
testing::VirtualDisplay* WxInput::display_ = nullptr;
WxBackend* WxInput::backend_ = nullptr;

enum class Way { Escape, CloseBox };

// The modal box that is open now, or null.
wxDialog* openBox() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(w, wxDialog);
        if (dialog && dialog->IsModal()) return dialog;
    }
    return nullptr;
}

// Puts the box away as the operator would, once it is up.
void putAwayWhenOpen(Way way, int triesLeft = 200) {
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
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(escape);
    });
}

TEST_F(WxInput, ABoxPutAwayWithoutAButtonGivesTheAnswerThatDoesLeast) {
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
        putAwayWhenOpen(c.way);
        EXPECT_EQ(platform::showMessage("Do you want to save the changes?", "CardIdConfigurator", c.buttons,
                                        BoxIcon::Question),
                  c.expected);
        EXPECT_EQ(openBox(), nullptr);
    }
}

// A limited text field whose text is the one the edit already holds (an
// empty name, say): the window's edit must still take no more than the limit.
TEST_F(WxInput, ALimitedEditTakesNoMoreThanItsLimit) {
    enum : int { kName = 20 };
    class NameDialog : public Dialog {
    public:
        // FontDesc{}, not {}: GCC 12 at -O3 takes the braced font's face for uninitialised.
        NameDialog()
            : Dialog(DialogTemplate{
                  9, "Name", 100, 40, FontDesc{}, false, {{kName, ControlKind::Edit, "", {5, 5, 80, 14}, kPlain}}}) {}
        std::string name;

    protected:
        void doDataExchange(DataExchange& dx) override { dx.text(kName, name, 5); }
    };
    NameDialog dialog;
    std::string shown;
    dialog.onTimer([&](int) {
        dialog.killTimer(1);
        if (auto* edit = wxDynamicCast(wxWindow::FindWindowById(kName), wxTextCtrl)) {
            for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h"}) edit->WriteText(key);
            shown = edit->GetValue().utf8_str().data();
        }
        dialog.endDialog(kIdOk);
    });
    dialog.open();
    dialog.setTimer(1, 200);
    EXPECT_EQ(dialog.runModal(), kIdOk);
    EXPECT_EQ(shown, "abcde");
    EXPECT_EQ(dialog.text(kName), "abcde");
}

// The display has no window manager to minimise a window: the toolkit's
// report of it is sent as the window manager would have it sent. The
// dialog's icon is on its window from the start.
TEST_F(WxInput, MinimisingAndRestoringReachTheDialogAndItsIconIsOnTheWindow) {
    Dialog dialog(DialogTemplate{10,
                                 "Minimised",
                                 100,
                                 40,
                                 FontDesc{},
                                 true,
                                 {{kIdOk, ControlKind::DefaultButton, "OK", {5, 5, 40, 14}, kPlain}}});
    PixelBuffer picture(32, 32, rgb(0, 0, 0));
    picture.drawLine(0, 31, 31, 0, rgb(50, 255, 50));
    dialog.setIcon(picture);
    std::vector<std::string> heard;
    dialog.onMinimise([&](bool on) { heard.push_back(on ? "minimised" : "restored"); });
    dialog.onShowWindow([&](bool shown) { heard.push_back(shown ? "shown" : "hidden"); });
    wxIcon icon;
    dialog.onTimer([&](int) {
        dialog.killTimer(1);
        wxTopLevelWindow* window = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetLabel() == "Minimised") window = wxDynamicCast(w, wxTopLevelWindow);
        if (window) {
            icon = window->GetIcon();
            heard.clear();  // the modal run's own showing
            for (bool iconized : {true, false}) {
                wxIconizeEvent report(window->GetId(), iconized);
                report.SetEventObject(window);
                window->HandleWindowEvent(report);
            }
        }
        dialog.endDialog(kIdOk);
    });
    dialog.open();
    dialog.setTimer(1, 300);
    EXPECT_EQ(dialog.runModal(), kIdOk);

    EXPECT_EQ(heard, (std::vector<std::string>{"minimised", "hidden", "restored", "shown"}));
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 32);
    EXPECT_EQ(icon.GetHeight(), 32);
}

}  // namespace
}  // namespace quelt::ui
