// Messages posted to a dialog from any thread. Shared with posters that may
// outlive the dialog: once the dialog has closed, posts are dropped.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

namespace quelt::ui {

class Dialog;
class Backend;

class PostQueue : public std::enable_shared_from_this<PostQueue> {
public:
    explicit PostQueue(Backend& backend) : backend_(backend) {}

    void attach(Dialog* dialog);
    void detach();
    void post(unsigned message);
    // UI thread: hands out the queued messages of the attached dialog.
    bool take(std::deque<unsigned>& out);
    Dialog* owner() const;

private:
    Backend& backend_;
    mutable std::mutex mutex_;
    std::deque<unsigned> queue_;
    Dialog* owner_ = nullptr;
    bool wakePending_ = false;
};

} // namespace quelt::ui
