// The sampling timer: a thread that wakes at absolute deadlines (so periods
// do not drift) and posts one message to the UI side through a callback. At
// most one message is pending: after a post the timer skips its periods
// until the consumer calls rearm() at the end of its handling, so a slow
// handling delays the next message instead of piling messages up.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quelt::platform {

// Stands in for the window handle: called on the timer thread, it must only
// queue the message (never block on the UI thread, never call the timer's
// stop()).
using TimerPost = std::function<void()>;

class PeriodicTimer {
public:
    static constexpr std::uint32_t kMinimumPeriodMs = 5;

    PeriodicTimer() = default;
    ~PeriodicTimer();  // stops the thread
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts the thread with the period (raised to 5 ms when below) and
    // the post, and begins armed. While a timer runs, a second start
    // changes nothing (neither period nor post) and returns false.
    bool start(std::uint32_t periodMs, TimerPost post);
    // Stops and joins the thread; no post runs after it returns. A message
    // already posted stays posted. Harmless when nothing runs.
    void stop();
    // Clears the pending flag so the next period posts again. With no timer
    // running it only clears the flag.
    void rearm();

    bool running() const;
    bool pending() const { return pending_.load(); }
    // The period in use (0 when stopped).
    std::uint32_t periodMs() const;
    // Number of posts since the last start.
    std::uint64_t postCount() const { return posts_.load(); }

    // Runs the work of one period at once on the caller's thread, as if the
    // deadline had passed: posts when armed and a post is set. For tests
    // that must not depend on real time; it needs no running thread.
    void tickNow();

private:
    void run(std::chrono::nanoseconds period);
    void tick();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopRequested_ = false;
    bool running_ = false;
    std::uint32_t periodMs_ = 0;
    TimerPost post_;
    std::mutex postMutex_;  // held around the post so stop() can wait it out
    std::atomic<bool> pending_{false};
    std::atomic<std::uint64_t> posts_{0};
};

}  // namespace quelt::platform
