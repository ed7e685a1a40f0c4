// Work handed from a worker thread to the user-interface thread. The main
// window uses PumpedPoster with a wake-up that posts one of its own messages,
// and pumps in that message's handler; tests pump when they choose.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quelt::logger {

class UiPoster {
public:
    virtual ~UiPoster() = default;
    // Thread-safe; the task later runs on the user-interface thread.
    virtual void post(std::function<void()> task) = 0;
};

class PumpedPoster : public UiPoster {
public:
    PumpedPoster() = default;
    // wake runs on the posting thread after each post (it must be thread-safe).
    explicit PumpedPoster(std::function<void()> wake) : wake_(std::move(wake)) {}

    void post(std::function<void()> task) override;
    // Runs every task posted so far, on the calling thread; returns how many.
    int pump();
    // Waits until at least one task is queued (or the time-out passes), then pumps.
    int waitAndPump(std::chrono::milliseconds timeout);
    std::size_t queued() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    std::function<void()> wake_;
};

} // namespace quelt::logger
