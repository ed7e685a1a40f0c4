/*
 * Runs dialogs without windows, driven by scripts and a clock that moves only on request. While it
 * exists it stands in as the backend, the message box handler and the clock. A modal run hands the
 * dialog to the next driver registered for its template; the driver then clicks, types and moves
 * sliders through the dialog's user methods. Posted work waits until pump or advance is called,
 * and advance also fires the timers. Repaints, scrolls and window positions are recorded per
 * dialog and forgotten when it is destroyed.
 */
#include "quelt/ui/headless.h"

#include <algorithm>

namespace quelt::ui {

// A Dialog picks up its backend when it is constructed, so this object has to exist first. The
// destructor puts the previous three back, so nested instances must end in reverse order.
HeadlessBackend::HeadlessBackend()
    : previousBackend_(setBackend(this)),
      previousHandler_(platform::setMessageHandler(this)),
      previousClock_(platform::setClock(&clock_)) {}

HeadlessBackend::~HeadlessBackend() {
    platform::setClock(previousClock_);
    platform::setMessageHandler(previousHandler_);
    setBackend(previousBackend_);
}

// Each driver serves one modal run: two registered for the same template handle its first and
// second run, in that order.
void HeadlessBackend::whenOpened(int templateId, std::function<void(Dialog&)> driver) {
    drivers_[templateId].push_back(std::move(driver));
}

// Input reaches only what an operator could use: an enabled, shown control of a dialog that is
// open and has not ended.
const ControlState* HeadlessBackend::usable(Dialog& dialog, int id) const {
    if (!dialog.isOpen() || dialog.hasEnded()) return nullptr;
    const ControlState* c = dialog.control(id);
    if (!c || !c->enabled || !c->shown) return nullptr;
    return c;
}

// True means the click was delivered, not that the dialog accepted it: an OK whose validation
// fails still returns true.
bool HeadlessBackend::click(Dialog& dialog, int id) {
    const ControlState* c = usable(dialog, id);
    if (!c) return false;
    const ControlKind kind = c->tpl.kind;
    if (kind != ControlKind::Button && kind != ControlKind::DefaultButton && kind != ControlKind::CheckBox)
        return false;
    dialog.userCommand(id);
    return true;
}

// Replaces the whole text, cut to the control's limit. It runs no command handler and counts no
// repaint.
bool HeadlessBackend::type(Dialog& dialog, int id, std::string_view text) {
    const ControlState* c = usable(dialog, id);
    if (!c || c->tpl.kind != ControlKind::Edit) return false;
    dialog.userEditText(id, text);
    return true;
}

bool HeadlessBackend::moveSlider(Dialog& dialog, int id, int pos) {
    const ControlState* c = usable(dialog, id);
    if (!c || c->tpl.kind != ControlKind::Slider) return false;
    dialog.userSlider(id, pos);
    return true;
}

bool HeadlessBackend::clickSurface(Dialog& dialog, int id, int x, int y) {
    const ControlState* c = usable(dialog, id);
    if (!c || c->tpl.kind != ControlKind::Surface) return false;
    if (x < 0 || y < 0 || x >= c->surface.width() || y >= c->surface.height()) return false;
    dialog.userSurfaceClick(id, x, y);
    return true;
}

void HeadlessBackend::move(Dialog& dialog, int x, int y) {
    if (dialog.isOpen()) moved(dialog, {x, y});
}

void HeadlessBackend::moved(Dialog& dialog, Point at) {
    auto it = positions_.find(&dialog);
    if (it != positions_.end() && it->second == at) return;
    // Stored before the handler runs, so a handler that places the window at the same spot again
    // ends at the check above instead of recursing.
    positions_[&dialog] = at;
    dialog.userMove(at.x, at.y);
}

void HeadlessBackend::showWindow(Dialog& dialog, bool shown) {
    if (!dialog.isOpen() || isWindowShown(dialog) == shown) return;
    // Only hidden windows are stored, so a dialog counts as shown from the moment it opens.
    if (shown)
        hidden_.erase(&dialog);
    else
        hidden_.insert(&dialog);
    dialog.userShow(shown);
    if (shown) dialog.userPaint();
}

void HeadlessBackend::minimise(Dialog& dialog, bool on) {
    if (!dialog.isOpen() || isWindowShown(dialog) == !on) return;
    // The minimise handler runs before the show handler; restoring then also paints, through
    // showWindow.
    dialog.userMinimise(on);
    showWindow(dialog, !on);
}

bool HeadlessBackend::isWindowShown(const Dialog& dialog) const {
    return dialog.isOpen() && !hidden_.contains(&dialog);
}

std::optional<Point> HeadlessBackend::windowPosition(const Dialog& dialog) const {
    auto it = positions_.find(&dialog);
    if (it == positions_.end()) return std::nullopt;
    return it->second;
}

void HeadlessBackend::pump() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(wakeMutex_);
        // Taken out under the lock but run without it, since a delivery may ask for another wake.
        // That one waits for the next pump.
        batch.swap(wakes_);
    }
    for (auto& deliver : batch) deliver();
}

void HeadlessBackend::advance(std::chrono::milliseconds duration) {
    const auto end = clock_.now() + duration;
    for (;;) {
        pump();
        // Searched afresh each round, because handlers and posted tasks may start or stop timers.
        // A 100 ms timer advanced by 250 ms fires at 100 and 200, and the clock ends at 250.
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == timers_.end() || next->due > end) break;
        if (next->due > clock_.now()) clock_.advance(next->due - clock_.now());
        Dialog* dialog = next->dialog;
        const int id = next->id;
        // Periods that passed while a handler kept the thread busy come
        // once, as one timer message.
        const auto period = next->period;
        // Due at 100 with period 100 and the clock already at 350, the timer fires once and is
        // next due at 400.
        auto due = next->due + period;
        while (due <= clock_.now()) due += period;
        // Written before the handler runs: the handler may kill the timer and leave next invalid,
        // which is also why dialog and id were copied.
        next->due = due;
        dialog->timerFired(id);
    }
    // A handler may have moved the clock past the end already; it is never turned back.
    if (end > clock_.now()) clock_.advance(end - clock_.now());
    pump();
}

int HeadlessBackend::repaints(const Dialog& dialog, int id) const {
    auto it = repaints_.find({&dialog, id});
    return it == repaints_.end() ? 0 : it->second;
}

std::vector<HeadlessBackend::Scroll> HeadlessBackend::surfaceScrolls(const Dialog& dialog, int id) const {
    auto it = surfaceScrolls_.find({&dialog, id});
    return it == surfaceScrolls_.end() ? std::vector<Scroll>{} : it->second;
}

std::vector<Rect> HeadlessBackend::surfaceAreas(const Dialog& dialog, int id) const {
    auto it = surfaceAreas_.find({&dialog, id});
    return it == surfaceAreas_.end() ? std::vector<Rect>{} : it->second;
}

void HeadlessBackend::create(Dialog& dialog) {
    // Kept in opening order, which endRunsAbove relies on to find the dialogs above another.
    open_.push_back(&dialog);
    if (dialog.windowPosition()) positions_[&dialog] = *dialog.windowPosition();
}

void HeadlessBackend::runUntilEnded(Dialog& dialog) {
    // While runs above a dialog are being ended, a dialog that opens a new modal run is cancelled
    // before its driver is used.
    if (closing_ && closing_ != &dialog) dialog.endDialog(kIdCancel);
    if (!dialog.hasEnded()) {
        auto it = drivers_.find(dialog.dialogTemplate().id);
        if (it != drivers_.end() && !it->second.empty()) {
            // Removed from the queue before it runs, so a nested run of the same template gets the
            // next driver.
            auto driver = std::move(it->second.front());
            it->second.pop_front();
            driver(dialog);
        }
        // A dialog without a driver, or whose driver returns without ending it, ends with -1 so
        // that runModal can return.
        if (!dialog.hasEnded()) dialog.endDialog(-1);
    }
    if (closing_ == &dialog) closing_ = nullptr;
}

void HeadlessBackend::ended(Dialog&) {}

void HeadlessBackend::endRunsAbove(Dialog& dialog) {
    const auto self = std::find(open_.begin(), open_.end(), &dialog);
    if (self == open_.end()) return;
    // Stays set until this dialog's run ends or it is destroyed, so boxes and dialogs opened while
    // the calls unwind are refused too. With A, B and C open, ending the runs above A ends C, then
    // B.
    closing_ = &dialog;
    const std::vector<Dialog*> above(self + 1, open_.end());
    for (auto it = above.rbegin(); it != above.rend(); ++it) (*it)->endDialog(kIdCancel);
}

platform::BoxAnswer HeadlessBackend::show(const platform::MessageBox& box) {
    // The script is asked even while closing, though its answer is then replaced by the refusal.
    const platform::BoxAnswer scripted = boxes_.show(box);
    return closing_ ? platform::refusalAnswer(box.buttons) : scripted;
}

void HeadlessBackend::destroy(Dialog& dialog) {
    open_.erase(std::remove(open_.begin(), open_.end(), &dialog), open_.end());
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.dialog == &dialog; }),
                  timers_.end());
    // Records are keyed by the dialog's address, which a later dialog may reuse, so they must all
    // go. Read the counts before the dialog closes.
    for (auto it = repaints_.begin(); it != repaints_.end();) {
        if (it->first.first == &dialog)
            it = repaints_.erase(it);
        else
            ++it;
    }
    positions_.erase(&dialog);
    hidden_.erase(&dialog);
    if (closing_ == &dialog) closing_ = nullptr;
    std::erase_if(surfaceAreas_, [&](const auto& entry) { return entry.first.first == &dialog; });
    std::erase_if(surfaceScrolls_, [&](const auto& entry) { return entry.first.first == &dialog; });
}

void HeadlessBackend::controlChanged(Dialog& dialog, int id, ControlChange change) {
    // Changes such as enabling, checking or focus do not count. A new character limit does, as the
    // dialog reports it as a text change.
    if (change == ControlChange::Text || change == ControlChange::Colours || change == ControlChange::Surface)
        ++repaints_[{&dialog, id}];
}

void HeadlessBackend::surfaceChanged(Dialog& dialog, int id, const Rect& area) {
    ++repaints_[{&dialog, id}];
    surfaceAreas_[{&dialog, id}].push_back(area);
}

void HeadlessBackend::surfaceScrolled(Dialog& dialog, int id, const Rect& area, int dx) {
    surfaceScrolls_[{&dialog, id}].push_back({area, dx});
    Backend::surfaceScrolled(dialog, id, area, dx);
}

void HeadlessBackend::windowRectChanged(Dialog& dialog) {
    // Only the position is tracked; a change of size alone brings no move.
    if (dialog.windowPosition()) moved(dialog, *dialog.windowPosition());
}

void HeadlessBackend::windowPlaced(Dialog& dialog) {
    if (dialog.windowPosition()) moved(dialog, *dialog.windowPosition());
}

void HeadlessBackend::startTimer(Dialog& dialog, int timerId, unsigned periodMs) {
    stopTimer(dialog, timerId);
    // At least 1 ms: with a zero period the catch-up loop in advance would never get past the
    // clock.
    const std::chrono::nanoseconds period = std::chrono::milliseconds(std::max(1u, periodMs));
    timers_.push_back({&dialog, timerId, period, clock_.now() + period});
}

void HeadlessBackend::stopTimer(Dialog& dialog, int timerId) {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer& t) { return t.dialog == &dialog && t.id == timerId; }),
                  timers_.end());
}

// May come from another thread, so the delivery is only stored here and runs on the thread that
// pumps.
void HeadlessBackend::wake(std::function<void()> deliver) {
    std::lock_guard lock(wakeMutex_);
    wakes_.push_back(std::move(deliver));
}

}  // namespace quelt::ui
