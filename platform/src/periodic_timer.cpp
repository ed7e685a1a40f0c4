#include "quelt/platform/periodic_timer.h"

#include <algorithm>

namespace quelt::platform {

PeriodicTimer::~PeriodicTimer() { stop(); }

bool PeriodicTimer::start(std::uint32_t periodMs, TimerPost post) {
    std::unique_lock lock(mutex_);
    if (running_) return false;
    // A thread left behind by a stop() from inside the post is finished by now
    // or about to be; it must be joined before a new one takes its place.
    if (thread_.joinable()) {
        lock.unlock();
        thread_.join();
        lock.lock();
        if (running_) return false;
    }
    periodMs_ = std::max(periodMs, kMinimumPeriodMs);
    post_ = std::move(post);
    stopRequested_ = false;
    running_ = true;
    pending_.store(false);
    posts_.store(0);
    thread_ = std::thread(&PeriodicTimer::run, this, std::chrono::milliseconds(periodMs_));
    return true;
}

void PeriodicTimer::stop() {
    std::thread finished;
    bool onTimerThread = false;
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            pending_.store(false);
            return;
        }
        stopRequested_ = true;
        running_ = false;
        periodMs_ = 0;
        onTimerThread = thread_.get_id() == std::this_thread::get_id();
        if (!onTimerThread) finished = std::move(thread_);
    }
    wake_.notify_all();
    if (finished.joinable()) finished.join();
    if (!onTimerThread) {
        // A tickNow() racing with stop() may still be inside the post; wait it out.
        std::lock_guard postLock(postMutex_);
        std::lock_guard lock(mutex_);
        post_ = nullptr;
    }
    pending_.store(false);
}

void PeriodicTimer::rearm() { pending_.store(false); }

bool PeriodicTimer::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::uint32_t PeriodicTimer::periodMs() const {
    std::lock_guard lock(mutex_);
    return periodMs_;
}

void PeriodicTimer::tickNow() { tick(); }

void PeriodicTimer::tick() {
    std::lock_guard postLock(postMutex_);
    TimerPost post;
    {
        std::lock_guard lock(mutex_);
        if (stopRequested_) return;
        post = post_;
    }
    if (!post) return;
    // The flag is set before the post, so at most one message is ever pending.
    if (pending_.exchange(true)) return;
    posts_.fetch_add(1);
    post();
}

void PeriodicTimer::run(std::chrono::nanoseconds period) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + period;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, deadline, [this] { return stopRequested_; })) return;
        }
        tick();
        deadline += period;
        // After a long stall, skip the missed periods instead of firing a burst.
        auto now = Clock::now();
        if (deadline <= now) deadline += ((now - deadline) / period + 1) * period;
    }
}

}  // namespace quelt::platform
