// Messages and tasks posted to a dialog from any thread. Shared with posters
// that may outlive the dialog: posts wait for the dialog to open, and once it
// has closed they are dropped.
#pragma once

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
    // UI thread: hands out what was queued for the attached dialog, in the
    // order it was posted.
    bool take(std::deque<Posted>& out);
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
};

}  // namespace quelt::ui
