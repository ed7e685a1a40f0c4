// The real program Tessalog3 on a private Xvfb display, its units played in
// this process on real time, and the operator's clicks on its window through
// the X server's test extension.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "cycle_fixture.h"
#include "quelt/platform/process.h"
#include "quelt/ui/dialog_template.h"
#include "quelt/ui/testing/virtual_display.h"

#ifdef QUELT_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#endif

namespace quelt::logger::testing {

using quelt::ui::testing::spawn;
using quelt::ui::testing::VirtualDisplay;
using quelt::ui::testing::waitFor;

class RealProgramTest : public CycleTest {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        CycleTest::SetUp();
        display = std::make_unique<VirtualDisplay>(dir.path());
        ASSERT_TRUE(display->ok()) << "no free display for Xvfb";
    }

    // A unit running on real time, as the program's own timer does.
    simulator::UnitSimulator& realTimeUnit(std::uint8_t card) {
        simulator::UnitOptions o;
        o.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
        o.virtualTime = false;
        auto unit = std::make_unique<simulator::UnitSimulator>(o);
        std::string error;
        EXPECT_TRUE(unit->start(&error)) << error;
        table.ip1[card] = 127;
        table.ip4[card] = static_cast<std::uint8_t>(card + 1);
        table.port[card] = unit->port();
        table.inUse[card] = 1;
        plainChannels(card);
        for (int k = 0; k < 8; ++k) unit->setAnalog(k, simulator::Signal::steady(1000 * (card + 1) + k));
        unit->setCounter(0, simulator::Signal::ramp(0, 1000));
        units[card] = std::move(unit);
        return *units[card];
    }

    // What the program gets besides the test's environment; its loopback
    // guard holds its units' links and its uploads to this machine.
    std::vector<std::string> programEnvironment() const {
        return {"NO_AT_BRIDGE=1", "DISPLAY=" + display->name(), "XDG_RUNTIME_DIR=" + dir.path().string(),
                "QUELT_LOOPBACK_ONLY=1"};
    }

    pid_t startProgram(const fs::path& log) {
        return spawn({TESSALOG3_PROGRAM, "--folder", dir.path().string()}, programEnvironment(), dir.path(), log);
    }

    // The program's lock is free again.
    bool lockReleased() {
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        platform::InstanceLock next("QORA_ORBU");
        unsetenv("XDG_RUNTIME_DIR");
        return next.acquired();
    }

    std::unique_ptr<VirtualDisplay> display;
};

#ifdef QUELT_HAVE_XTEST

// A connection to the test's display whose requests about a window that
// has just gone (a box closing while it is looked at) are errors this
// process ignores, not ones that end it as Xlib's default handler does.
inline Display* openTestDisplay(const std::string& displayName) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(displayName.c_str());
}

// The operator's mouse on the test's display: a left click at a screen point.
inline void clickAt(const std::string& displayName, int x, int y) {
    Display* d = openTestDisplay(displayName);
    if (!d) return;
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    XCloseDisplay(d);
}

// The main window's button `id` as placed by its template: the window sits at
// the screen's origin once its start-up display has ended.
struct ButtonAt {
    int x;
    int y;
};
constexpr ButtonAt kStartStopAt{ui::toPixels(12 + 51), ui::toPixels(0 + 9)};
constexpr ButtonAt kSetting1At{ui::toPixels(30), ui::toPixels(426 + 9)};
constexpr ButtonAt kResetCounterAt{ui::toPixels(60 + 36), ui::toPixels(426 + 9)};
constexpr ButtonAt kExitAt{ui::toPixels(809 + 15), ui::toPixels(1 + 8)};

inline void clickAt(const std::string& displayName, ButtonAt at) { clickAt(displayName, at.x, at.y); }

// The pixels of a screen rectangle, row by row: two grabs of a control
// compare equal while it shows the same thing. Empty when the display
// cannot be read.
inline std::vector<unsigned long> grabArea(const std::string& displayName, int x, int y, int width, int height) {
    std::vector<unsigned long> pixels;
    Display* d = openTestDisplay(displayName);
    if (!d) return pixels;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image) {
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return pixels;
}

// The Start/Stop button as its template places it.
inline std::vector<unsigned long> grabStartStop(const std::string& displayName) {
    return grabArea(displayName, ui::toPixels(12), ui::toPixels(0), ui::toPixels(102), ui::toPixels(18));
}

// The topmost shown window with exactly this title (no window manager: the
// programs' windows are the root's own children, without frames), with its
// attributes; 0 when there is none.
inline Window findWindow(Display* d, const std::string& title, XWindowAttributes* attributes = nullptr) {
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned i = count; i-- > 0 && found == 0;) {
        XWindowAttributes a;
        char* name = nullptr;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            XFetchName(d, children[i], &name) && name && title == name) {
            found = children[i];
            if (attributes) *attributes = a;
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

inline bool windowUp(const std::string& displayName, const std::string& title) {
    Display* d = openTestDisplay(displayName);
    if (!d) return false;
    const bool found = findWindow(d, title) != 0;
    XCloseDisplay(d);
    return found;
}

// Clicks until a window with the title is up; false after 45 s. A click is
// repeated only when nothing came of it for 4 s: on a loaded machine the
// window may take a while, and a second click could land on it and close it.
inline bool clickUntilUp(const std::string& displayName, ButtonAt at, const std::string& title) {
    const auto end = std::chrono::steady_clock::now() + 45s;
    while (std::chrono::steady_clock::now() < end) {
        clickAt(displayName, at);
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(100ms);
            if (windowUp(displayName, title)) return true;
        }
    }
    return false;
}

// Answers the box with this title from the keyboard: the box takes the
// input focus (no window manager gives it) and Return presses its default
// button, Yes for a question. false when no such window is up.
inline bool pressReturnIn(const std::string& displayName, const std::string& title) {
    Display* d = openTestDisplay(displayName);
    if (!d) return false;
    const Window box = findWindow(d, title);
    if (box != 0) {
        XSetInputFocus(d, box, RevertToParent, CurrentTime);
        XSync(d, False);
        const KeyCode key = XKeysymToKeycode(d, XK_Return);
        XTestFakeKeyEvent(d, key, True, 0);
        XTestFakeKeyEvent(d, key, False, 0);
        XFlush(d);
    }
    XCloseDisplay(d);
    return box != 0;
}

#endif  // QUELT_HAVE_XTEST

}  // namespace quelt::logger::testing
