// Messages and tasks posted to a dialog from any thread. Shared with posters
// that may outlive the dialog: posts wait for the dialog to open, and once it
// has closed they are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quelt::ui {

class Dialog;
class Backend;

// One post: a task when one is set, else a message.
struct Posted {
    unsigned message = 0;
    std::function<void()> task;
    std::uint64_t number = 0;  // in posting order
};

class PostQueue : public std::enable_shared_from_this<PostQueue> {
public:
    explicit PostQueue(Backend& backend) : backend_(backend) {}

    void attach(Dialog* dialog);
    // Drops what is queued; the dropped tasks are destroyed outside the lock,
    // so one whose captures post again cannot deadlock.
    void detach();
    void post(unsigned message);
    void post(std::function<void()> task);
    // UI thread, at each wake-up: a post after this wakes the thread again.
    // Returns the number the next post will get: the wake-up delivers what
    // was posted before it.
    std::uint64_t woken();
    // UI thread: hands out the oldest item queued for the attached dialog
    // when it was posted before `before`; false when there is none. When
    // more are queued, the thread is woken for them too.
    bool takeNext(std::uint64_t before, Posted& out);
    Dialog* owner() const;

private:
    void push(Posted& item);
    void wakeUiThread();

    Backend& backend_;
    mutable std::mutex mutex_;
    std::deque<Posted> queue_;
    Dialog* owner_ = nullptr;
    bool closed_ = false;  // from close until the next open
    bool wakePending_ = false;
    std::uint64_t nextNumber_ = 0;
};

}  // namespace quelt::ui
