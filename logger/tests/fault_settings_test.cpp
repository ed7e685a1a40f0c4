// The real program taking settings for a card whose unit is down: what the
// operator closes Setting1 with is kept for that card and saved at Exit.
#include "real_program.h"

namespace quelt::logger::testing {
namespace {

#ifdef QUELT_HAVE_XTEST

using Clock = std::chrono::steady_clock;

// The top-left corner of the window with this title.
std::optional<ButtonAt> windowOrigin(const std::string& displayName, const std::string& title) {
    std::optional<ButtonAt> origin;
    Display* d = openTestDisplay(displayName);
    if (!d) return origin;
    XWindowAttributes a;
    if (findWindow(d, title, &a) != 0) origin = ButtonAt{a.x, a.y};
    XCloseDisplay(d);
    return origin;
}

// Keys typed on the test's display, each pressed and released.
void typeKeys(const std::string& displayName, std::initializer_list<KeySym> keys) {
    Display* d = openTestDisplay(displayName);
    if (!d) return;
    for (KeySym k : keys) {
        const KeyCode code = XKeysymToKeycode(d, k);
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
        XFlush(d);
        std::this_thread::sleep_for(30ms);
    }
    XCloseDisplay(d);
}

class SettingsForADownCard : public RealProgramTest {
protected:
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            waitFor(pid, 30s);
        }
        RealProgramTest::TearDown();
    }

    // The centre of a control of a dialog whose client area begins at `origin`,
    // its rectangle in dialog units.
    static ButtonAt centre(ButtonAt origin, int x, int y, int width, int height) {
        return {origin.x + ui::toPixels(x + width / 2), origin.y + ui::toPixels(y + height / 2)};
    }
    bool waitGone(const std::string& title) {
        const auto end = Clock::now() + 10s;
        while (windowUp(display->name(), title) && Clock::now() < end) std::this_thread::sleep_for(20ms);
        return !windowUp(display->name(), title);
    }

    const fs::path log = dir / "tessalog3.log";
    pid_t pid = -1;
};

// Card 1's unit dies while the program is idle. The operator shows card 1,
// opens Setting1 (locked), switches channel 0's alarm mode from "Off" to
// "Over", types 777 as its upper limit and closes the dialog. The unit comes
// back; Exit, and Yes to saving the settings: ConfMlt.scp holds what the
// dialog was closed with, for card 1 only.
TEST_F(SettingsForADownCard, Setting1KeepsWhatItWasClosedWithAndExitSavesIt) {
    realTimeUnit(0);
    realTimeUnit(1);
    options.samplingTimeMs = 200;
    options.retryCycle = 3;
    writeSettingsFiles();
    pid = startProgram(log);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(3s);
    unit(1).setPowered(false);
    // The buttons come alive 7.5 s after start-up (later on a loaded
    // machine); by then the program has given card 1 up. "+" shows card 1
    // once its click changes the card address label.
    std::this_thread::sleep_for(6s);
    const auto address = [&] {
        return grabArea(display->name(), ui::toPixels(22), ui::toPixels(333), ui::toPixels(93), ui::toPixels(14));
    };
    bool shown = false;
    for (const auto end = Clock::now() + 45s; !shown && Clock::now() < end;) {
        const auto before = address();
        std::this_thread::sleep_for(1s);
        if (address() != before) continue;  // still being drawn
        clickAt(display->name(), ui::toPixels(6 + 7), ui::toPixels(334 + 5));
        std::this_thread::sleep_for(1s);
        shown = address() != before;
    }
    ASSERT_TRUE(shown) << "\"+\" did not show card 1";
    ASSERT_TRUE(clickUntilUp(display->name(), kSetting1At, "Setting1")) << "Setting1 did not open";
    const auto origin = windowOrigin(display->name(), "Setting1");
    ASSERT_TRUE(origin.has_value());
    std::this_thread::sleep_for(500ms);
    clickAt(display->name(), centre(*origin, 8, 255, 50, 14));  // alarm "Mode": Off to Over
    std::this_thread::sleep_for(300ms);
    clickAt(display->name(), centre(*origin, 85, 256, 50, 12));  // alarm "Upper"
    std::this_thread::sleep_for(300ms);
    typeKeys(display->name(), {XK_End, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace,
                               XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_7, XK_7, XK_7});
    clickAt(display->name(), centre(*origin, 170, 4, 52, 14));  // "Close"
    const auto asked = Clock::now() + 10s;
    while (!windowUp(display->name(), "Tessalog3") && Clock::now() < asked) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(pressReturnIn(display->name(), "Tessalog3")) << "no \" Please restart\" box";
    ASSERT_TRUE(waitGone("Setting1")) << "Setting1 did not close";

    const int connections = unit(1).acceptedConnections();
    unit(1).setPowered(true);
    const auto back = Clock::now() + 20s;
    while (unit(1).acceptedConnections() <= connections && Clock::now() < back) std::this_thread::sleep_for(20ms);
    ASSERT_GT(unit(1).acceptedConnections(), connections) << "the retry did not reopen card 1";
    std::this_thread::sleep_for(1s);

    ASSERT_TRUE(clickUntilUp(display->name(), kExitAt, "Tessalog3")) << "Exit asked nothing";
    ASSERT_TRUE(pressReturnIn(display->name(), "Tessalog3"));  // Yes: save the settings
    EXPECT_EQ(waitFor(pid, 30s), 0) << readWholeFile(log);
    pid = -1;

    ASSERT_EQ(bQueltSystemLoad((dir / "ConfMlt.scp").c_str(), UnitAddressTable{}), 1);
    UnitRecord saved[2]{};
    for (std::uint8_t c = 0; c < 2; ++c) vDbRead(&saved[c], c);
    std::printf("[ measured ] ConfMlt.scp, channel 0: card 1 alarm mode %d, upper %.1f; card 0 alarm mode %d\n",
                saved[1].alarmMode[0], saved[1].alarmUpper[0], saved[0].alarmMode[0]);
    EXPECT_EQ(saved[1].alarmMode[0], 1) << "the alarm mode the dialog closed with was lost";
    EXPECT_EQ(saved[1].alarmUpper[0], 777.0) << "the upper limit the dialog closed with was lost";
    EXPECT_EQ(saved[0].alarmMode[0], 0) << "the shown card was not card 1";
}

#endif  // QUELT_HAVE_XTEST

}  // namespace
}  // namespace quelt::logger::testing
