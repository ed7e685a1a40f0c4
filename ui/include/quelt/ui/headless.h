// The dialog backend for tests: no window system. Tests click by id, type
// into edits, press Enter, Escape or the close box, read labels and colours,
// answer message boxes by script (and may act while one is open) and move
// virtual time to run timers. While alive it is the installed backend, the
// message handler and the process clock.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quelt/platform/clock.h"
#include "quelt/platform/messages.h"
#include "quelt/ui/backend.h"
#include "quelt/ui/dialog.h"

namespace quelt::ui {

class HeadlessBackend final : public Backend {
public:
    HeadlessBackend();
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // ---- the tests' side ----
    // A modal run of a dialog with this template id calls the driver once
    // it is open; the driver acts on it and should end it. A run the driver
    // leaves open ends with -1.
    void whenOpened(int templateId, std::function<void(Dialog&)> driver);

    // Operator actions. Each returns false (and does nothing) when the
    // control is missing, hidden or disabled, or of the wrong kind.
    bool click(Dialog& dialog, int id);
    bool type(Dialog& dialog, int id, std::string_view text);
    bool moveSlider(Dialog& dialog, int id, int pos);
    bool clickSurface(Dialog& dialog, int id, int x, int y);
    void pressEnter(Dialog& dialog) { dialog.userEnter(); }
    void pressEscape(Dialog& dialog) { dialog.userEscape(); }
    void pressCloseBox(Dialog& dialog) { dialog.userCloseBox(); }
    // The window system asks the dialog to paint itself.
    void paint(Dialog& dialog) { dialog.userPaint(); }
    // The window system moved the window (the operator dragged it). Headless
    // windows have no frame: x, y is both the window's and its client area's
    // screen position.
    void move(Dialog& dialog, int x, int y);
    // The window system hid or showed the window (also minimising and
    // restoring). Only a change is reported; a window shown again is then
    // painted, as the window system repaints what it uncovers.
    void showWindow(Dialog& dialog, bool shown);
    bool isWindowShown(const Dialog& dialog) const;
    // The operator minimised (true) or restored (false) the window: the
    // dialog hears of it first, then of the show change that goes with it.
    void minimise(Dialog& dialog, bool on);
    // Where the window is on the screen, as the dialog placed it or move()
    // moved it; unset while neither has happened.
    std::optional<Point> windowPosition(const Dialog& dialog) const;

    // Runs what other threads posted so far.
    void pump();
    // Moves virtual time on, firing each timer when it falls due, in order.
    void advance(std::chrono::milliseconds duration);
    platform::VirtualClock& clock() { return clock_; }

    // Message boxes: answered from the queue, then with the box's default.
    void queueAnswer(platform::BoxAnswer answer) { boxes_.queueAnswer(answer); }
    void onBox(std::function<void(const platform::MessageBox&)> action) { boxes_.onShow(std::move(action)); }
    std::vector<platform::MessageBox> boxes() const { return boxes_.boxes(); }
    std::vector<std::string> boxTexts() const { return boxes_.texts(); }
    int beeps() const { return boxes_.beeps(); }
    void clearBoxes() { boxes_.clear(); }

    // How often each control was repainted (the wx backend repaints a label
    // only when its text or colours change; the same rule is counted here).
    int repaints(const Dialog& dialog, int id) const;
    // The parts of a surface repainted so far, oldest first (each counts as
    // a repaint too).
    std::vector<Rect> surfaceAreas(const Dialog& dialog, int id) const;
    // The scrolls of a surface so far, oldest first. Each also counts its
    // whole area as repainted, as a backend that keeps no picture must.
    struct Scroll {
        Rect area;
        int dx = 0;
        bool operator==(const Scroll&) const = default;
    };
    std::vector<Scroll> surfaceScrolls(const Dialog& dialog, int id) const;
    void clearSurfaceAreas() {
        surfaceAreas_.clear();
        surfaceScrolls_.clear();
    }

    // ---- Backend ----
    void create(Dialog& dialog) override;
    void runUntilEnded(Dialog& dialog) override;
    void ended(Dialog& dialog) override;
    void destroy(Dialog& dialog) override;
    // Ends the nested dialogs open above, innermost first. Boxes have no
    // loop here: one shown (or still being answered by a box action) before
    // the dialog's run has returned gets the answer that does least.
    void endRunsAbove(Dialog& dialog) override;
    void controlChanged(Dialog& dialog, int id, ControlChange change) override;
    void surfaceChanged(Dialog& dialog, int id, const Rect& area) override;
    void surfaceScrolled(Dialog& dialog, int id, const Rect& area, int dx) override;
    void captionChanged(Dialog&) override {}
    void windowRectChanged(Dialog& dialog) override;
    void windowPlaced(Dialog& dialog) override;
    void startTimer(Dialog& dialog, int timerId, unsigned periodMs) override;
    void stopTimer(Dialog& dialog, int timerId) override;
    void wake(std::function<void()> deliver) override;
    platform::BoxAnswer show(const platform::MessageBox& box) override;
    void beep() override { boxes_.beep(); }

private:
    struct Timer {
        Dialog* dialog;
        int id;
        std::chrono::nanoseconds period;
        std::chrono::steady_clock::time_point due;
    };
    const ControlState* usable(Dialog& dialog, int id) const;
    // Records the window's new position and reports it when it changed.
    void moved(Dialog& dialog, Point at);

    platform::VirtualClock clock_;
    platform::RecordingMessageHandler boxes_;
    std::vector<Dialog*> open_;
    std::map<int, std::deque<std::function<void(Dialog&)>>> drivers_;
    std::vector<Timer> timers_;
    std::mutex wakeMutex_;
    std::vector<std::function<void()>> wakes_;
    std::map<std::pair<const Dialog*, int>, int> repaints_;
    std::map<std::pair<const Dialog*, int>, std::vector<Rect>> surfaceAreas_;
    std::map<std::pair<const Dialog*, int>, std::vector<Scroll>> surfaceScrolls_;
    std::map<const Dialog*, Point> positions_;
    std::set<const Dialog*> hidden_;
    const Dialog* closing_ = nullptr;  // ending every run above it
    Backend* previousBackend_;
    platform::MessageHandler* previousHandler_;
    platform::Clock* previousClock_;
};

}  // namespace quelt::ui
