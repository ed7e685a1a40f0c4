#include "quelt/ui/dialog.h"

#include <algorithm>
#include <utility>

#include "post_queue.h"
#include "quelt/ui/data_exchange.h"

namespace quelt::ui {

// ---- posted messages and tasks ------------------------------------------

void PostQueue::attach(Dialog* dialog) {
    {
        std::lock_guard lock(mutex_);
        owner_ = dialog;
        closed_ = false;
        // What came before the dialog opened (a close request during the
        // program's start-up) is delivered as soon as a loop runs.
        if (queue_.empty() || wakePending_) return;
        wakePending_ = true;
    }
    wakeUiThread();
}

void PostQueue::detach() {
    std::deque<Posted> dropped;
    {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
        closed_ = true;
        dropped.swap(queue_);
        // A wake-up still on its way finds no owner; a later open must be
        // able to wake the thread again.
        wakePending_ = false;
    }
}

Dialog* PostQueue::owner() const {
    std::lock_guard lock(mutex_);
    return owner_;
}

void PostQueue::post(unsigned message) {
    Posted item{message, {}};
    push(item);
}

void PostQueue::post(std::function<void()> task) {
    if (!task) return;
    Posted item{0, std::move(task)};
    push(item);
}

void PostQueue::push(Posted& item) {
    // An item that is not queued stays with the caller and is destroyed
    // there, after the lock is released.
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        item.number = nextNumber_++;
        queue_.push_back(std::move(item));
        // Not yet open: attach wakes the thread.
        wake = owner_ && !wakePending_;
        if (wake) wakePending_ = true;
    }
    if (wake) wakeUiThread();
}

void PostQueue::wakeUiThread() {
    // The delivery holds the queue, not the dialog: it may run after the
    // dialog has gone, and then finds no owner.
    backend_.wake([weak = weak_from_this()]() {
        if (auto self = weak.lock())
            if (Dialog* dialog = self->owner()) dialog->deliverPosted();
    });
}

std::uint64_t PostQueue::woken() {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    return nextNumber_;
}

bool PostQueue::takeNext(std::uint64_t before, Posted& out) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!owner_ || queue_.empty() || queue_.front().number >= before) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        // What stays queued has a wake-up on its way: the item handed out
        // may open a box or a dialog, and that loop must still deliver what
        // was posted behind it, above all a close request.
        wake = !queue_.empty() && !wakePending_;
        if (wake) wakePending_ = true;
    }
    if (wake) wakeUiThread();
    return true;
}

// ---- dialog ---------------------------------------------------------------

Dialog::Dialog(DialogTemplate tpl)
    : tpl_(std::move(tpl)), backend_(currentBackend()), posts_(std::make_shared<PostQueue>(backend_)) {
    controls_.reserve(tpl_.controls.size());
    for (const ControlTemplate& c : tpl_.controls) {
        ControlState state;
        state.tpl = c;
        state.text = c.text;
        state.enabled = (c.style & kDisabled) == 0;
        state.shown = (c.style & kHidden) == 0;
        if (c.kind == ControlKind::Surface) {
            // A sunken edge takes 2 pixels on each side of the client area.
            const int edge = (c.style & kSunken) ? 4 : 0;
            state.surface.resize(toPixels(c.rect.width) - edge, toPixels(c.rect.height) - edge);
        }
        if (c.id != kNoId) index_.emplace(c.id, controls_.size());
        controls_.push_back(std::move(state));
    }
}

Dialog::~Dialog() {
    // A dialog destroyed while still open (a test that stops half-way) skips
    // its destroy handler: a derived dialog's members are already gone.
    destroyHandler_ = nullptr;
    if (open_) close();
}

int Dialog::runModal() {
    if (!open_) open();
    if (open_) backend_.runUntilEnded(*this);
    if (open_) close();
    return result_;
}

void Dialog::open() {
    if (open_) return;
    open_ = true;
    ended_ = false;
    result_ = -1;
    posts_->attach(this);
    backend_.create(*this);
    // The framework shows the variables first, then the dialog's own start-up runs.
    updateData(false);
    onInitDialog();
}

void Dialog::endRunsAbove() {
    if (open_) backend_.endRunsAbove(*this);
}

void Dialog::endDialog(int result) {
    if (!open_ || ended_) return;
    ended_ = true;
    result_ = result;
    backend_.ended(*this);
}

void Dialog::close() {
    // The destroy handler still sees the controls, as the window's own
    // destruction message did.
    if (destroyHandler_) destroyHandler_();
    for (int id : std::vector<int>(timers_)) backend_.stopTimer(*this, id);
    timers_.clear();
    posts_->detach();
    backend_.destroy(*this);
    open_ = false;
    ended_ = true;
}

void Dialog::onCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }
void Dialog::onEnterKey(std::function<void()> handler) { enterHandler_ = std::move(handler); }
void Dialog::onEscapeKey(std::function<void()> handler) { escapeHandler_ = std::move(handler); }
void Dialog::onCloseBox(std::function<void()> handler) { closeHandler_ = std::move(handler); }
void Dialog::onTimer(std::function<void(int)> handler) { timerHandler_ = std::move(handler); }
void Dialog::onMessage(unsigned message, std::function<void()> handler) { messages_[message] = std::move(handler); }
void Dialog::onSurfaceClick(int id, std::function<void(int, int)> handler) { clicks_[id] = std::move(handler); }
void Dialog::onDestroy(std::function<void()> handler) { destroyHandler_ = std::move(handler); }
void Dialog::onPaint(std::function<void()> handler) { paintHandler_ = std::move(handler); }
void Dialog::onMove(std::function<void(int, int)> handler) { moveHandler_ = std::move(handler); }
void Dialog::onShowWindow(std::function<void(bool)> handler) { showHandler_ = std::move(handler); }
void Dialog::onMinimise(std::function<void(bool)> handler) { minimiseHandler_ = std::move(handler); }

ControlState* Dialog::find(int id) {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &controls_[it->second];
}

const ControlState* Dialog::find(int id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &controls_[it->second];
}

const ControlState* Dialog::control(int id) const { return find(id); }

void Dialog::changed(int id, ControlChange change) {
    if (open_) backend_.controlChanged(*this, id, change);
}

void Dialog::setText(int id, std::string_view text) {
    ControlState* c = find(id);
    if (!c || c->text == text) return;
    c->text = std::string(text);
    changed(id, ControlChange::Text);
}

std::string Dialog::text(int id) const {
    const ControlState* c = find(id);
    return c ? c->text : std::string();
}

void Dialog::enable(int id, bool on) {
    ControlState* c = find(id);
    if (!c || c->enabled == on) return;
    c->enabled = on;
    changed(id, ControlChange::Enabled);
}

bool Dialog::isEnabled(int id) const {
    const ControlState* c = find(id);
    return c && c->enabled;
}

void Dialog::show(int id, bool on) {
    ControlState* c = find(id);
    if (!c || c->shown == on) return;
    c->shown = on;
    changed(id, ControlChange::Shown);
}

bool Dialog::isShown(int id) const {
    const ControlState* c = find(id);
    return c && c->shown;
}

void Dialog::setCheck(int id, bool on) {
    ControlState* c = find(id);
    if (!c || c->checked == on) return;
    c->checked = on;
    changed(id, ControlChange::Checked);
}

bool Dialog::isChecked(int id) const {
    const ControlState* c = find(id);
    return c && c->checked;
}

void Dialog::setColours(int id, Colour text, Colour background) {
    ControlState* c = find(id);
    if (!c || (c->textColour == text && c->backgroundColour == background)) return;
    c->textColour = text;
    c->backgroundColour = background;
    changed(id, ControlChange::Colours);
}

std::optional<Colour> Dialog::textColour(int id) const {
    const ControlState* c = find(id);
    return c ? c->textColour : std::nullopt;
}

std::optional<Colour> Dialog::backgroundColour(int id) const {
    const ControlState* c = find(id);
    return c ? c->backgroundColour : std::nullopt;
}

void Dialog::setFont(int id, const FontDesc& font) {
    ControlState* c = find(id);
    if (!c || c->font == font) return;
    c->font = font;
    changed(id, ControlChange::Font);
}

void Dialog::setMaxChars(int id, int maxChars) {
    ControlState* c = find(id);
    if (!c) return;
    maxChars = std::max(0, maxChars);
    if (c->maxChars == maxChars) return;
    c->maxChars = maxChars;
    // The window's edit must take the limit now: the text that follows may
    // be the one it already holds, and then brings no change of its own.
    changed(id, ControlChange::Text);
}

void Dialog::setSliderRange(int id, int min, int max) {
    ControlState* c = find(id);
    if (!c) return;
    if (max < min) std::swap(min, max);
    c->sliderMin = min;
    c->sliderMax = max;
    c->sliderPos = std::clamp(c->sliderPos, min, max);
    changed(id, ControlChange::Slider);
}

void Dialog::setSliderPos(int id, int pos) {
    ControlState* c = find(id);
    if (!c) return;
    c->sliderPos = std::clamp(pos, c->sliderMin, c->sliderMax);
    changed(id, ControlChange::Slider);
}

int Dialog::sliderPos(int id) const {
    const ControlState* c = find(id);
    return c ? c->sliderPos : 0;
}

PixelBuffer* Dialog::surface(int id) {
    ControlState* c = find(id);
    return c && c->tpl.kind == ControlKind::Surface ? &c->surface : nullptr;
}

void Dialog::invalidate(int id) {
    ControlState* c = find(id);
    if (!c) return;
    if (c->tpl.kind == ControlKind::Surface)
        invalidate(id, {0, 0, c->surface.width(), c->surface.height()});
    else
        changed(id, ControlChange::Surface);
}

std::optional<Rect> Dialog::surfaceArea(int id, const Rect& area) {
    ControlState* c = find(id);
    if (!c || c->tpl.kind != ControlKind::Surface) return std::nullopt;
    // Clip in 64 bits: the area may reach far outside the surface.
    const long long x0 = std::max<long long>(0, area.x);
    const long long y0 = std::max<long long>(0, area.y);
    const long long x1 = std::min<long long>(c->surface.width(), static_cast<long long>(area.x) + area.width);
    const long long y1 = std::min<long long>(c->surface.height(), static_cast<long long>(area.y) + area.height);
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    return Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

void Dialog::invalidate(int id, const Rect& area) {
    const std::optional<Rect> clipped = surfaceArea(id, area);
    if (clipped && open_) backend_.surfaceChanged(*this, id, *clipped);
}

void Dialog::scrolled(int id, const Rect& area, int dx) {
    const std::optional<Rect> clipped = surfaceArea(id, area);
    if (!clipped || !open_ || dx == 0) return;
    // Nothing of the old picture is left in the area: all of it is new.
    if (dx <= -clipped->width || dx >= clipped->width)
        backend_.surfaceChanged(*this, id, *clipped);
    else
        backend_.surfaceScrolled(*this, id, *clipped, dx);
}

void Dialog::setFocus(int id) {
    if (!find(id)) return;
    focus_ = id;
    changed(id, ControlChange::Focus);
}

void Dialog::setCaption(std::string caption) {
    tpl_.caption = std::move(caption);
    if (open_) backend_.captionChanged(*this);
}

void Dialog::setIcon(PixelBuffer icon) {
    icon_ = std::move(icon);
    if (open_) backend_.iconChanged(*this);
}

void Dialog::setWindowRect(const Rect& pixels) {
    windowRect_ = pixels;
    windowPosition_ = Point{pixels.x, pixels.y};
    if (open_) backend_.windowRectChanged(*this);
}

void Dialog::placeAt(int x, int y) {
    windowPosition_ = Point{x, y};
    // A window created later takes the rectangle asked for before: keep it
    // at the new place.
    if (windowRect_) {
        windowRect_->x = x;
        windowRect_->y = y;
    }
    if (open_) backend_.windowPlaced(*this);
}

bool Dialog::updateData(bool saveAndValidate) {
    DataExchange dx(*this, saveAndValidate);
    doDataExchange(dx);
    return !dx.failed();
}

platform::BoxAnswer Dialog::messageBox(std::string_view text, platform::BoxButtons buttons, platform::BoxIcon icon) {
    return platform::showMessage(text, applicationName(), buttons, icon);
}

void Dialog::setTimer(int timerId, unsigned periodMs) {
    if (!open_) return;
    if (std::find(timers_.begin(), timers_.end(), timerId) == timers_.end()) timers_.push_back(timerId);
    // Setting a running timer again restarts it with the new period.
    backend_.startTimer(*this, timerId, periodMs);
}

void Dialog::killTimer(int timerId) {
    auto it = std::find(timers_.begin(), timers_.end(), timerId);
    if (it == timers_.end()) return;
    timers_.erase(it);
    backend_.stopTimer(*this, timerId);
}

void Dialog::post(unsigned message) { posts_->post(message); }

void Dialog::postTask(std::function<void()> task) { posts_->post(std::move(task)); }

platform::TimerPost Dialog::timerPost(unsigned message) {
    return [queue = posts_, message] { queue->post(message); };
}

TaskPost Dialog::taskPost() {
    return [queue = posts_](std::function<void()> task) { queue->post(std::move(task)); };
}

void Dialog::deliverPosted() {
    // What was posted before this wake-up, one item at a time as a message
    // queue hands them out: an item that runs a modal loop holds up none of
    // those queued behind it. What an item posts waits for the next wake-up.
    // What is left when the dialog ends is dropped when it closes.
    const std::uint64_t before = posts_->woken();
    Posted item;
    while (open_ && !ended_ && posts_->takeNext(before, item)) {
        if (item.task) {
            // Run from a local: the task may end the dialog or run a nested
            // modal loop, and is gone once it has run.
            const std::function<void()> task = std::move(item.task);
            item = Posted{};
            task();
            continue;
        }
        auto it = messages_.find(item.message);
        if (it != messages_.end() && it->second) it->second();
    }
}

void Dialog::timerFired(int timerId) {
    if (!open_ || ended_) return;
    if (std::find(timers_.begin(), timers_.end(), timerId) == timers_.end()) return;
    if (timerHandler_) timerHandler_(timerId);
}

// ---- operator input ---------------------------------------------------------

void Dialog::userCommand(int id) {
    if (!open_ || ended_) return;
    ControlState* c = find(id);
    if (c && c->tpl.kind == ControlKind::CheckBox) {
        c->checked = !c->checked;
        changed(id, ControlChange::Checked);
    }
    auto it = commands_.find(id);
    if (it != commands_.end() && it->second) {
        it->second();
        return;
    }
    if (id == kIdOk)
        onOk();
    else if (id == kIdCancel)
        onCancel();
}

void Dialog::userEditText(int id, std::string_view text) {
    ControlState* c = find(id);
    if (!c) return;
    std::string value(text);
    if (c->maxChars > 0 && characterCount(value) > static_cast<std::size_t>(c->maxChars)) {
        // The edit takes no more than its limit, cut at a character boundary.
        std::size_t count = 0, pos = 0;
        while (pos < value.size()) {
            std::size_t next = pos + 1;
            while (next < value.size() && (static_cast<unsigned char>(value[next]) & 0xC0) == 0x80) ++next;
            if (++count > static_cast<std::size_t>(c->maxChars)) break;
            pos = next;
        }
        value.resize(pos);
    }
    c->text = std::move(value);
}

void Dialog::userSlider(int id, int pos) {
    ControlState* c = find(id);
    if (!c || c->tpl.kind != ControlKind::Slider) return;
    c->sliderPos = std::clamp(pos, c->sliderMin, c->sliderMax);
    auto it = commands_.find(id);
    if (it != commands_.end() && it->second) it->second();
}

void Dialog::userEnter() {
    if (!open_ || ended_) return;
    if (enterHandler_)
        enterHandler_();
    else
        onEnter();
}

void Dialog::onEnter() {
    int target = kIdOk;
    for (const ControlState& c : controls_) {
        if (c.tpl.kind == ControlKind::DefaultButton) {
            target = c.tpl.id;
            break;
        }
    }
    const ControlState* c = find(target);
    if (c && (!c->enabled || !c->shown)) return;
    userCommand(target);
}

void Dialog::userEscape() {
    if (!open_ || ended_) return;
    if (escapeHandler_)
        escapeHandler_();
    else
        onEscape();
}

void Dialog::userCloseBox() {
    if (!open_ || ended_) return;
    if (closeHandler_)
        closeHandler_();
    else
        onClose();
}

void Dialog::userSurfaceClick(int id, int x, int y) {
    if (!open_ || ended_) return;
    auto it = clicks_.find(id);
    if (it != clicks_.end() && it->second) it->second(x, y);
}

void Dialog::userPaint() {
    if (open_ && !ended_ && paintHandler_) paintHandler_();
}

void Dialog::userMove(int x, int y) {
    if (open_ && !ended_ && moveHandler_) moveHandler_(x, y);
}

void Dialog::userShow(bool shown) {
    if (open_ && !ended_ && showHandler_) showHandler_(shown);
}

void Dialog::userMinimise(bool minimised) {
    if (open_ && !ended_ && minimiseHandler_) minimiseHandler_(minimised);
}

void Dialog::onOk() {
    if (!updateData(true)) return;
    endDialog(kIdOk);
}

void Dialog::onCancel() { endDialog(kIdCancel); }

void Dialog::onEscape() { userCommand(kIdCancel); }

void Dialog::onClose() { userCommand(kIdCancel); }

}  // namespace quelt::ui
