// Operator input on the wx backend, reached through wx itself: it must end
// as it does on the headless backend the dialogs are tested on.
#include "quelt/ui/wx_backend.h"

#include <wx/clipbrd.h>
#include <wx/evtloop.h>
#include <wx/wx.h>

#include <cstdlib>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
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

// A modal window with this title is up.
bool boxShown(const wxString& title) {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(w, wxDialog);
        if (dialog && dialog->IsModal() && dialog->GetTitle() == title) return true;
    }
    return false;
}

DialogTemplate plainTemplate(int id) {
    return DialogTemplate{id,
                          "Plain",
                          120,
                          60,
                          {"MS UI Gothic", 9, false},
                          false,
                          {{kIdOk, ControlKind::DefaultButton, "OK", {10, 30, 40, 15}, kPlain}}};
}

// Runs act later on the UI thread, inside whatever loop is innermost then,
// once ready() holds (given up after 20 s).
void whenTrue(std::function<bool()> ready, std::function<void()> act, int triesLeft = 2000) {
    wxTheApp->CallAfter([=] {
        if (ready()) return act();
        if (triesLeft == 0) return;
        wxMilliSleep(10);
        whenTrue(ready, act, triesLeft - 1);
    });
}

// From 20 s on, ends the innermost loop every half second until stopped, and
// says so: no other way leads out of a loop that was not ended.
class Watchdog {
public:
    explicit Watchdog(WxBackend& backend)
        : thread_([this, &backend] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (!done_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  if (std::chrono::steady_clock::now() < end || ++ticks_ % 10 != 0) continue;
                  fired_ = true;
                  backend.wake([] {
                      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->Exit();
                  });
              }
          }) {}
    ~Watchdog() { stop(); }
    bool stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    int ticks_ = 0;
    std::thread thread_;
};

// A request to close from outside while a nested dialog and a box over it
// are open: the box ends as No, the nested dialog with Cancel, each loop
// once the one above it has returned, and then the outer dialog. A box
// asked on the way out is not shown and gets No as well.
TEST_F(WxInput, EndingTheRunsAboveEndsTheOpenBoxAndDialogsInnermostFirst) {
    Dialog outer(plainTemplate(80));
    Dialog inner(plainTemplate(81));
    BoxAnswer open = BoxAnswer::Yes;
    BoxAnswer onTheWayOut = BoxAnswer::Yes;
    bool boxSeenOnTheWayOut = true;
    int innerResult = 0;
    Watchdog watchdog(*backend_);
    outer.onMessage(7, [&] {
        outer.endRunsAbove();
        outer.endDialog(kIdOk);
    });
    inner.onMessage(8, [&] {
        whenTrue([] { return boxShown("Caption"); }, [&] { outer.post(7); });
        open = platform::showMessage("Keep it?", "Caption", BoxButtons::YesNo, BoxIcon::Question);
    });
    outer.onMessage(9, [&] {
        inner.open();
        inner.post(8);
        innerResult = inner.runModal();
        whenTrue([] { return true; }, [&] { boxSeenOnTheWayOut = boxShown("Caption"); });
        onTheWayOut = platform::showMessage("Save?", "Caption", BoxButtons::YesNo, BoxIcon::Question);
    });
    outer.open();
    outer.post(9);
    EXPECT_EQ(outer.runModal(), kIdOk);
    EXPECT_FALSE(watchdog.stop()) << "a loop was left running";
    EXPECT_EQ(open, BoxAnswer::No);
    EXPECT_EQ(innerResult, kIdCancel);
    EXPECT_EQ(onTheWayOut, BoxAnswer::No);
    EXPECT_FALSE(boxSeenOnTheWayOut);
    EXPECT_FALSE(boxShown("Caption"));
    // Once the outer run is over, boxes are shown again.
    putAwayWhenOpen(Way::Escape);
    EXPECT_EQ(platform::showMessage("Again?", "Caption", BoxButtons::OkCancel, BoxIcon::Question), BoxAnswer::Cancel);
}

// A close request posted together with a message whose handler opens a box
// (both taken in one wake-up): the box's loop delivers it and the box ends
// as No at once, not when someone answers it.
TEST_F(WxInput, ACloseRequestQueuedBehindABoxEndsTheBox) {
    Dialog outer(plainTemplate(84));
    BoxAnswer answer = BoxAnswer::Yes;
    Watchdog watchdog(*backend_);
    outer.onMessage(7, [&] {
        outer.endRunsAbove();
        outer.endDialog(kIdOk);
    });
    outer.onMessage(
        8, [&] { answer = platform::showMessage("Keep it?", "Caption", BoxButtons::YesNo, BoxIcon::Question); });
    outer.open();
    outer.post(8);
    outer.post(7);
    EXPECT_EQ(outer.runModal(), kIdOk);
    EXPECT_FALSE(watchdog.stop()) << "the box stayed until the watchdog ended it";
    EXPECT_EQ(answer, BoxAnswer::No);
    EXPECT_FALSE(boxShown("Caption"));
}

// A dialog ended while a nested dialog of its own still runs ends once that
// one has returned, not never.
TEST_F(WxInput, ADialogEndedUnderANestedOneEndsWhenThatOneReturns) {
    Dialog outer(plainTemplate(82));
    Dialog inner(plainTemplate(83));
    Watchdog watchdog(*backend_);
    outer.onMessage(9, [&] {
        inner.open();
        whenTrue([&] { return inner.isOpen(); },
                 [&] {
                     outer.endDialog(kIdOk);
                     inner.userCloseBox();
                 });
        inner.runModal();
    });
    outer.open();
    outer.post(9);
    EXPECT_EQ(outer.runModal(), kIdOk);
    EXPECT_FALSE(watchdog.stop()) << "the outer loop was left running";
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

// Lets the toolkit deliver what is pending (a paste's text comes back
// through the X server) until done() holds; false after 10 s.
bool settle(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}

void putOnClipboard(const std::string& text) {
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    wxTheClipboard->Close();
}

// A paste keeps what fits of the pasted text, as typing it would: the
// toolkit would take the selection away first and then refuse the whole
// insert, leaving the field emptied.
TEST_F(WxInput, APasteIntoALimitedEditKeepsThePartThatFits) {
    enum : int { kName = 21 };
    class NameDialog : public Dialog {
    public:
        NameDialog()
            : Dialog(DialogTemplate{
                  11, "Paste", 100, 40, FontDesc{}, false, {{kName, ControlKind::Edit, "", {5, 5, 80, 14}, kPlain}}}) {}
        std::string name;

    protected:
        void doDataExchange(DataExchange& dx) override { dx.text(kName, name, 5); }
    };
    struct Case {
        const char* what;
        const char* before;
        long from, to;  // the selection; from == to: the caret only
        const char* pasted;
        const char* after;
        long caret;
    };
    const Case cases[] = {
        {"over the whole field", "abc", 0, 3, "0123456789", "01234", 5},
        {"over part of the field", "abcde", 1, 3, "XYZ", "aXYde", 3},
        {"at the end", "abc", 3, 3, "0123456789", "abc01", 5},
        {"in the middle", "abc", 1, 1, "0123456789", "a01bc", 3},
        {"into a full field", "abcde", 2, 2, "XYZ", "abcde", 2},
        {"Japanese text into an empty field", "", 0, 0, "日本語テキスト", "日本語テキ", 5},
        {"what fits whole", "ab", 0, 1, "XY", "XYb", 2},
    };
    NameDialog dialog;
    struct Seen {
        std::string edit;
        std::string dialog;
        long caret = -1;
        bool settled = false;
    };
    std::vector<Seen> seen;
    dialog.onTimer([&](int) {
        dialog.killTimer(1);
        auto* edit = wxDynamicCast(wxWindow::FindWindowById(kName), wxTextCtrl);
        if (edit) {
            for (const Case& c : cases) {
                edit->ChangeValue(wxString::FromUTF8(c.before));
                dialog.userEditText(kName, c.before);
                edit->SetFocus();
                edit->SetSelection(c.from, c.to);
                putOnClipboard(c.pasted);
                edit->Paste();
                Seen s;
                auto value = [edit] { return std::string(edit->GetValue().utf8_str().data()); };
                s.settled = settle([&] { return value() == c.after; });
                s.edit = value();
                s.dialog = dialog.text(kName);
                s.caret = edit->GetInsertionPoint();
                seen.push_back(s);
            }
        }
        dialog.endDialog(kIdOk);
    });
    dialog.open();
    dialog.setTimer(1, 200);
    EXPECT_EQ(dialog.runModal(), kIdOk);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(seen[i].settled);
        EXPECT_EQ(seen[i].edit, c.after);
        EXPECT_EQ(seen[i].dialog, c.after);
        EXPECT_EQ(seen[i].caret, c.caret);
    }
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
