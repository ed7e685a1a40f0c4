/*
 * Tasks cross threads through one mutex-guarded deque: post adds and signals, pump takes
 * everything queued and runs it.
 */
#include "ui_post.h"

namespace quelt::logger {

void PumpedPoster::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
    if (wake_) wake_();
}

int PumpedPoster::pump() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    // The mutex is released by now, so a task may call post itself; what it adds waits for the
    // next pump.
    for (auto& task : tasks) task();
    return static_cast<int>(tasks.size());
}

int PumpedPoster::waitAndPump(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
    }
    return pump();
}

std::size_t PumpedPoster::queued() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

} // namespace quelt::logger
