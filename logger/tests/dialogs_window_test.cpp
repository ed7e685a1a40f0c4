// The settings dialogs on the wx backend under an X server of the test's own:
// the program runs on a simulated unit, each dialog is opened with its
// button of the main window, pictured and closed with its close box. And the
// request to close that a signal brings, taken while a dialog or a box is
// open.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include <wx/clipbrd.h>
#include <wx/evtloop.h>
#include <wx/wx.h>

#include "cycle_fixture.h"

#include "dialogs/project/project_dialog.h"
#include "dialogs/project/project_file.h"
#include "dialogs/setting1/setting1_dialog.h"
#include "dialogs/setting2/setting2_dialog.h"
#include "quelt/ui/testing/wx_session.h"
#include "quelt/ui/wx_backend.h"

namespace quelt::logger::testing {
namespace {

// The wx backend, also telling which dialogs and boxes are open: the
// settings dialogs live inside the main window's handlers, out of the test's
// reach. Installed as the message handler too, it shows real boxes.
class TrackingBackend final : public ui::Backend {
public:
    explicit TrackingBackend(ui::Backend& inner) : inner_(inner) {}

    struct Box {
        std::string text;
        platform::BoxAnswer answer;
    };
    int openBoxes() const { return openBoxes_; }
    const std::vector<Box>& answered() const { return answered_; }

    ui::Dialog* openDialog(int templateId) const {
        for (ui::Dialog* d : open_)
            if (d->dialogTemplate().id == templateId) return d;
        return nullptr;
    }

    void create(ui::Dialog& d) override {
        open_.push_back(&d);
        inner_.create(d);
    }
    void runUntilEnded(ui::Dialog& d) override { inner_.runUntilEnded(d); }
    void ended(ui::Dialog& d) override { inner_.ended(d); }
    void endRunsAbove(ui::Dialog& d) override { inner_.endRunsAbove(d); }
    void destroy(ui::Dialog& d) override {
        std::erase(open_, &d);
        inner_.destroy(d);
    }
    void controlChanged(ui::Dialog& d, int id, ui::ControlChange change) override {
        inner_.controlChanged(d, id, change);
    }
    void captionChanged(ui::Dialog& d) override { inner_.captionChanged(d); }
    void iconChanged(ui::Dialog& d) override { inner_.iconChanged(d); }
    void windowRectChanged(ui::Dialog& d) override { inner_.windowRectChanged(d); }
    void windowPlaced(ui::Dialog& d) override { inner_.windowPlaced(d); }
    void startTimer(ui::Dialog& d, int timerId, unsigned periodMs) override { inner_.startTimer(d, timerId, periodMs); }
    void stopTimer(ui::Dialog& d, int timerId) override { inner_.stopTimer(d, timerId); }
    void wake(std::function<void()> deliver) override { inner_.wake(std::move(deliver)); }
    platform::BoxAnswer show(const platform::MessageBox& box) override {
        ++openBoxes_;
        const platform::BoxAnswer answer = inner_.show(box);
        --openBoxes_;
        answered_.push_back({box.text, answer});
        return answer;
    }
    void beep() override { inner_.beep(); }

private:
    ui::Backend& inner_;
    std::vector<ui::Dialog*> open_;
    std::atomic<int> openBoxes_{0};
    std::vector<Box> answered_;
};

// wx starts once per process: the tests of this program share one display
// and one backend, made when the first test asks and gone with the program.
class SharedWx final : public ::testing::Environment {
public:
    static ui::testing::WxSession& session() {
        if (!instance_->session_)
            instance_->session_ = std::make_unique<ui::testing::WxSession>("logger_dialog_window_tests");
        return *instance_->session_;
    }
    void TearDown() override { session_.reset(); }

private:
    static SharedWx* instance_;
    std::unique_ptr<ui::testing::WxSession> session_;
};

SharedWx* SharedWx::instance_ = static_cast<SharedWx*>(::testing::AddGlobalTestEnvironment(new SharedWx));

// A binary PPM: readable by every image viewer, no library needed.
bool savePicture(const ui::PixelBuffer& picture, const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << picture.width() << ' ' << picture.height() << "\n255\n";
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const ui::Colour c = picture.pixel(x, y);
            out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
        }
    return static_cast<bool>(out);
}

bool uniform(const ui::PixelBuffer& picture) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!(picture.pixel(x, y) == picture.pixel(0, 0))) return false;
    return true;
}

constexpr unsigned kMsgStep = 0x7A01;

using DialogWindows = ProgramTest;

struct Target {
    int button;
    int templateId;
    int width;  // dialog units
    int height;
    const char* name;
};

// Runs the main window modally while a thread posts it a step every 100 ms,
// the steps acting inside whatever dialog is open; late is set once 90 s
// have passed, for the steps to end every dialog and the window.
void runStepping(CVANOMFCDlg& main, std::atomic<bool>& late) {
    std::atomic<bool> finished{false};
    std::thread stepper([&] {
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (!finished) {
            std::this_thread::sleep_for(100ms);
            if (std::chrono::steady_clock::now() > end) late = true;
            main.post(kMsgStep);
        }
    });
    main.runModal();
    finished = true;
    stepper.join();
}

TEST_F(DialogWindows, EachSettingsDialogOpensFromTheMainWindowOnScreen) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ui::testing::WxSession& session = SharedWx::session();
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    ui::WxBackend& wx = session.backend();
    TrackingBackend tracking(wx);
    ui::Backend* const previous = ui::setBackend(&tracking);
    // Boxes are recorded and answered at once, not shown.
    platform::MessageHandler* const previousHandler = platform::setMessageHandler(&backend);

    addUnit(0);
    writeSettingsFiles();
    const Target targets[] = {
        {kSetting1Button, s1::kDialogId, 227, 433, "setting1"},
        {kSetting2Button, s2::kDialogId, 490, 230, "setting2"},
        {kProjectButton, kProjectDialogId, 400, 62, "project"},
    };
    const std::filesystem::path artifacts = std::filesystem::path(QUELT_BINARY_DIR) / "artifacts";
    std::filesystem::create_directories(artifacts);

    std::size_t next = 0;
    int waited = 0;
    std::vector<std::string> pictured;
    std::atomic<bool> late{false};
    CVANOMFCDlg& main = makeDialog();
    main.onMessage(kMsgStep, [&] {
        if (late) {
            for (const Target& t : targets)
                if (ui::Dialog* d = tracking.openDialog(t.templateId)) d->endDialog(ui::kIdCancel);
            main.endDialog(ui::kIdOk);
            return;
        }
        if (next < std::size(targets)) {
            const Target& t = targets[next];
            if (ui::Dialog* d = tracking.openDialog(t.templateId)) {
                if (++waited < 5) return;  // let it come up and paint
                const auto picture = wx.capture(*d);
                if (picture) {
                    EXPECT_EQ(picture->width(), ui::toPixels(t.width)) << t.name;
                    EXPECT_EQ(picture->height(), ui::toPixels(t.height)) << t.name;
                    EXPECT_FALSE(uniform(*picture)) << t.name;
                    EXPECT_TRUE(savePicture(*picture, artifacts / (std::string("tessalog3-") + t.name + ".ppm")));
                    pictured.push_back(t.name);
                }
                d->userCloseBox();
                return;
            }
        }
        if (main.hasWorkingState() && main.ws().AppState != kIdle) return;
        if (next >= std::size(targets)) {
            main.endDialog(ui::kIdOk);
            return;
        }
        const Target& t = targets[next];
        if (!main.isEnabled(t.button)) return;
        waited = 0;
        main.userCommand(t.button);  // runs the dialog modally, steps go on inside
        ++next;
    });
    runStepping(main, late);
    dialog.reset();

    platform::setMessageHandler(previousHandler);
    ui::setBackend(previous);
    EXPECT_FALSE(late) << "the dialogs did not come up in time";
    EXPECT_EQ(pictured, (std::vector<std::string>{"setting1", "setting2", "project"}));
    const auto boxes = backend.boxTexts();
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), " Please restart"), 2) << ::testing::PrintToString(boxes);
}

void putOnClipboard(const std::string& text) {
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    wxTheClipboard->Close();
}

// A child of the open dialog window with this title.
wxWindow* windowIn(const wxString& title, int id) {
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetLabel() == title) return wxWindow::FindWindowById(id, w);
    return nullptr;
}

std::string repeatedText(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Text pasted over the selected project text in the Project dialog's window
// keeps what fits the edit, and Close stores that; what fits the edit but
// not the file's field is refused and the file kept.
TEST_F(DialogWindows, APasteOverASelectedProjectTextKeepsWhatFitsAndCloseStoresIt) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ui::testing::WxSession& session = SharedWx::session();
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    TrackingBackend tracking(session.backend());
    ui::Backend* const previous = ui::setBackend(&tracking);
    // Boxes are recorded and answered at once, not shown.
    platform::MessageHandler* const previousHandler = platform::setMessageHandler(&backend);

    addUnit(0);
    writeSettingsFiles();
    const std::filesystem::path file = dir / "Project.bin";
    const ProjectTexts old{"old project", "old name", "old comment"};
    ASSERT_TRUE(writeProjectFile(file, old));

    struct Case {
        const char* what;
        std::string pasted;
        std::string kept;     // in the edit after the paste
        std::string prompt;   // at Close; empty: it closes
        ProjectTexts stored;  // in the file afterwards
    };
    const std::vector<Case> cases{
        {"300 ASCII characters",
         std::string(300, 'p'),
         std::string(255, 'p'),
         "",
         {std::string(255, 'p'), old.name, old.comment}},
        {"300 three-byte characters",
         repeatedText("あ", 300),
         repeatedText("あ", 255),
         "85 文字以内で入力してください。",
         {std::string(255, 'p'), old.name, old.comment}},
    };
    struct Seen {
        std::string kept;
        std::vector<std::string> boxes;
        ProjectTexts stored;
    };
    std::vector<Seen> seen;

    std::size_t next = 0;
    int phase = 0;
    int waited = 0;
    std::atomic<bool> late{false};
    CVANOMFCDlg& main = makeDialog();
    main.onMessage(kMsgStep, [&] {
        if (late) {
            if (ui::Dialog* d = tracking.openDialog(kProjectDialogId)) d->endDialog(ui::kIdCancel);
            main.endDialog(ui::kIdOk);
            return;
        }
        if (ui::Dialog* d = tracking.openDialog(kProjectDialogId)) {
            const Case& c = cases[next];
            auto* edit = wxDynamicCast(windowIn("Project", kProjectEdit), wxTextCtrl);
            if (phase == 0) {
                if (++waited < 3 || !edit) return;  // let it come up
                edit->SetFocus();
                edit->SelectAll();
                putOnClipboard(c.pasted);
                edit->Paste();
                phase = 1;
                waited = 0;
                return;
            }
            if (phase == 1) {
                // The toolkit's own paste comes back through the X server.
                if (d->text(kProjectEdit) != c.kept && ++waited < 100) return;
                seen.push_back({d->text(kProjectEdit), {}, {}});
                backend.clearBoxes();
                wxWindow* close = windowIn("Project", ui::kIdOk);
                ASSERT_NE(close, nullptr);
                wxCommandEvent click(wxEVT_BUTTON, ui::kIdOk);
                click.SetEventObject(close);
                close->HandleWindowEvent(click);
                seen.back().boxes = backend.boxTexts();
                phase = 2;
                if (!d->hasEnded()) d->userEscape();
            }
            return;
        }
        if (main.hasWorkingState() && main.ws().AppState != kIdle) return;
        if (next >= cases.size()) {
            main.endDialog(ui::kIdOk);
            return;
        }
        if (!main.isEnabled(kProjectButton)) return;
        phase = 0;
        waited = 0;
        main.userCommand(kProjectButton);  // runs the dialog modally, steps go on inside
        if (seen.size() == next + 1) seen.back().stored = readProjectFile(file).texts;
        ++next;
    });
    runStepping(main, late);
    dialog.reset();
    platform::setMessageHandler(previousHandler);
    ui::setBackend(previous);

    EXPECT_FALSE(late) << "the dialog did not come up in time";
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(seen[i].kept, c.kept);
        EXPECT_EQ(seen[i].boxes, c.prompt.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.prompt});
        EXPECT_EQ(seen[i].stored.project, c.stored.project);
        EXPECT_EQ(seen[i].stored.name, c.stored.name);
        EXPECT_EQ(seen[i].stored.comment, c.stored.comment);
    }
}

// A request to close, posted from another thread as the signal thread posts
// it, while something is open over the main window. The main dialog runs on
// the wx backend with real boxes; every 100 ms a step runs on the UI thread,
// inside whatever loop is innermost at that moment.
class CloseRequestWindows : public CycleTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        CycleTest::SetUp();
        session = &SharedWx::session();
        ASSERT_TRUE(session->displayOk()) << "no free display :90-:129 for Xvfb";
        ASSERT_TRUE(session->ok());
        tracking = std::make_unique<TrackingBackend>(session->backend());
        previousBackend = ui::setBackend(tracking.get());
        previousHandler = platform::setMessageHandler(tracking.get());
    }

    void TearDown() override {
        dialog.reset();
        if (tracking) {
            platform::setMessageHandler(previousHandler);
            ui::setBackend(previousBackend);
        }
        CycleTest::TearDown();
    }

    // Runs the main dialog until it ends. A step that sets closeWanted has
    // the request posted twice, as two signals in a row would post it. What
    // is still open 20 s after the request is ended loop by loop, innermost
    // first, and the test fails: there is no other way out of a loop that a
    // request did not end.
    void run(const std::function<void(CVANOMFCDlg&)>& step) {
        CVANOMFCDlg& main = makeDialog();
        main.onMessage(kMsgStep, [&] { step(main); });
        std::atomic<bool> finished{false};
        std::thread stepper([&] {
            const auto begin = std::chrono::steady_clock::now();
            std::optional<std::chrono::steady_clock::time_point> requested;
            while (!finished) {
                std::this_thread::sleep_for(100ms);
                const auto now = std::chrono::steady_clock::now();
                if (!requested && closeWanted) {
                    requested = now;
                    main.post(kMsgCloseRequest);
                    main.post(kMsgCloseRequest);
                }
                if (requested ? now - *requested > 20s : now - begin > 90s) {
                    stuck = true;
                    session->backend().wake([] {
                        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->Exit();
                    });
                }
                main.post(kMsgStep);
                if (ticking) main.post(kMsgAcquisitionTick);
            }
        });
        main.runModal();
        finished = true;
        stepper.join();
        EXPECT_TRUE(closeWanted) << "the test never got to its request";
        EXPECT_FALSE(stuck) << "still open 20 s after the request to close";
    }

    std::size_t rowCount(std::uint8_t card) const {
        std::size_t n = 0;
        for (const fs::path& f : logFiles(card)) n += rowsOf(f).size();
        return n;
    }

    ui::testing::WxSession* session = nullptr;
    std::unique_ptr<TrackingBackend> tracking;
    ui::Backend* previousBackend = nullptr;
    platform::MessageHandler* previousHandler = nullptr;
    std::atomic<bool> closeWanted{false};
    std::atomic<bool> ticking{false};
    std::atomic<bool> stuck{false};
};

struct OpenAtClose {
    const char* name;
    int button;
    int templateId;
    bool boxOver;  // a question open over the dialog as well
};

void PrintTo(const OpenAtClose& c, std::ostream* os) { *os << c.name; }

class CloseRequestOverDialog : public CloseRequestWindows, public ::testing::WithParamInterface<OpenAtClose> {};

// Whatever settings dialog is open, with or without a box over it: the
// request ends the box (as No), then the dialog, then the program, as its
// close box does: no Exit step.
TEST_P(CloseRequestOverDialog, EndsTheBoxTheDialogAndThenTheProgram) {
    const OpenAtClose& c = GetParam();
    addUnit(0);
    writeSettingsFiles();
    bool pressed = false;
    bool seenOpen = false;
    bool boxShown = false;
    int waited = 0;
    std::optional<platform::BoxAnswer> boxAnswer;
    run([&](CVANOMFCDlg& main) {
        if (closeWanted) return;
        if (!pressed) {
            if (!main.hasWorkingState() || main.ws().AppState != kIdle || !main.isEnabled(c.button)) return;
            pressed = true;
            main.userCommand(c.button);  // the dialog runs modally; the steps go on inside it
            return;
        }
        if (!tracking->openDialog(c.templateId) || ++waited < 5) return;
        seenOpen = true;
        if (c.boxOver && !boxShown) {
            boxShown = true;
            // A box's loop inside the dialog's; the steps go on inside it.
            boxAnswer = main.messageBox("Keep it?", platform::BoxButtons::YesNo, platform::BoxIcon::Question);
            return;
        }
        if (!c.boxOver || tracking->openBoxes() > 0) closeWanted = true;
    });
    EXPECT_TRUE(seenOpen);
    EXPECT_EQ(tracking->openDialog(c.templateId), nullptr);
    if (c.boxOver) {
        EXPECT_EQ(boxAnswer, platform::BoxAnswer::No);
    }
    EXPECT_EQ(dialog->result(), ui::kIdOk);
    EXPECT_FALSE(fs::exists(dir / "exitcom.bin"));
}

INSTANTIATE_TEST_SUITE_P(Open, CloseRequestOverDialog,
                         ::testing::Values(OpenAtClose{"Setting1", kSetting1Button, s1::kDialogId, false},
                                           OpenAtClose{"Setting2", kSetting2Button, s2::kDialogId, false},
                                           OpenAtClose{"Project", kProjectButton, kProjectDialogId, false},
                                           OpenAtClose{"BoxOverSetting1", kSetting1Button, s1::kDialogId, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Exit question open while measuring: the request puts it away as a No,
// so neither the second question nor any Exit step follows, and the program
// ends as through its close box. The ticks record on while the question is
// open, up to the request.
TEST_F(CloseRequestWindows, EndsTheExitQuestionWhileMeasuring) {
    steadyUnit(0, 20000);
    { std::ofstream(dir / "SmtpPn.bin") << "states"; }
    writeSettingsFiles();
    const auto reicBefore = readWholeFile(dir / "ReicConfig.bin");
    bool started = false;
    bool asked = false;
    int askedSteps = 0;
    std::size_t rowsWhenAsked = 0;
    int stateWhenAsked = -1;
    run([&](CVANOMFCDlg& main) {
        if (closeWanted || !main.hasWorkingState()) return;
        WorkingState& s = main.ws();
        if (!started) {
            if (s.AppState != kIdle || !main.isEnabled(kStartStop)) return;
            started = true;
            main.userCommand(kStartStop);
            ticking = true;
            return;
        }
        if (!asked) {
            if (rowCount(0) < 3) return;
            asked = true;
            main.userCommand(kIdExit);  // the question's loop runs; the steps go on inside it
            return;
        }
        if (tracking->openBoxes() == 0) return;
        if (askedSteps++ == 0) {
            rowsWhenAsked = rowCount(0);
            stateWhenAsked = s.AppState;
            return;
        }
        if (rowCount(0) > rowsWhenAsked) closeWanted = true;
    });
    ticking = false;
    EXPECT_TRUE(stateWhenAsked == kMeasuring || stateWhenAsked == kBusyMeasuring) << stateWhenAsked;
    ASSERT_EQ(tracking->answered().size(), 1u);
    EXPECT_EQ(tracking->answered()[0].text, "Do you want to exit?");
    EXPECT_EQ(tracking->answered()[0].answer, platform::BoxAnswer::No);
    EXPECT_EQ(dialog->result(), ui::kIdOk);
    // No Exit step: no marker, the hand-over file stays, the settings file
    // is as it was.
    EXPECT_FALSE(fs::exists(dir / "exitcom.bin"));
    EXPECT_TRUE(fs::exists(dir / "SmtpPn.bin"));
    EXPECT_EQ(readWholeFile(dir / "ReicConfig.bin"), reicBefore);
    dialog.reset();
}

}  // namespace
}  // namespace quelt::logger::testing
