// The settings dialogs on the wx backend under an X server of the test's own:
// the program runs on a simulated unit, each dialog is opened with its
// button of the main window, pictured and closed with its close box.
#include "program_fixture.h"

#include <atomic>
#include <fstream>
#include <thread>

#include "dialogs/project/project_dialog.h"
#include "dialogs/setting1/setting1_dialog.h"
#include "dialogs/setting2/setting2_dialog.h"
#include "quelt/ui/testing/wx_session.h"
#include "quelt/ui/wx_backend.h"

namespace quelt::logger::testing {
namespace {

// The wx backend, also telling which dialogs are open: the settings dialogs
// live inside the main window's handlers, out of the test's reach.
class TrackingBackend final : public ui::Backend {
public:
    explicit TrackingBackend(ui::Backend& inner) : inner_(inner) {}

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
    platform::BoxAnswer show(const platform::MessageBox& box) override { return inner_.show(box); }
    void beep() override { inner_.beep(); }

private:
    ui::Backend& inner_;
    std::vector<ui::Dialog*> open_;
};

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

TEST_F(DialogWindows, EachSettingsDialogOpensFromTheMainWindowOnScreen) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ui::testing::WxSession session("logger_dialog_window_tests");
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
    std::atomic<bool> finished{false};
    std::atomic<bool> late{false};
    ProgramServices services;
    services.launcher = &launcher;
    services.sound = &sound;
    dialog = std::make_unique<CVANOMFCDlg>(std::move(services));
    CVANOMFCDlg& main = *dialog;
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
    dialog.reset();

    platform::setMessageHandler(previousHandler);
    ui::setBackend(previous);
    EXPECT_FALSE(late) << "the dialogs did not come up in time";
    EXPECT_EQ(pictured, (std::vector<std::string>{"setting1", "setting2", "project"}));
    const auto boxes = backend.boxTexts();
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), " Please restart"), 2) << ::testing::PrintToString(boxes);
}

}  // namespace
}  // namespace quelt::logger::testing
