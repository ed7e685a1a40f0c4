/*
 * Runs uploads one after another on a single worker thread, in the order they were queued. The
 * mutex guards the waiting list and the state flags, and one condition variable serves both
 * directions: it wakes the worker for new work or a stop, and wakes stop when the worker has
 * finished.
 */
#include "ftp/upload_queue.h"

namespace quelt::logger {

UploadQueue::UploadQueue(std::unique_ptr<FtpClient> client, UiPost post, OutcomeHandler onOutcome,
                         UploadQueueOptions options)
    : client_(std::move(client)), post_(std::move(post)), onOutcome_(std::move(onOutcome)), options_(options) {
    // Started in the body, when all members the worker uses are initialized.
    worker_ = std::thread([this] { work(); });
}

UploadQueue::~UploadQueue() { stop(options_.drainBound); }

bool UploadQueue::enqueue(UploadRequest request) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || waiting_.size() >= options_.maxWaiting) return false;
        waiting_.push_back(std::move(request));
    }
    changed_.notify_all();
    return true;
}

std::size_t UploadQueue::stop(std::chrono::milliseconds bound) {
    std::size_t dropped = 0;
    {
        std::unique_lock lock(mutex_);
        // A later call, such as the destructor's after an explicit stop, finds the worker joined
        // and returns.
        if (!worker_.joinable()) return 0;
        stopping_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(lock, bound, [this] { return finished_; })) {
            dropped = waiting_.size() + (running_ ? 1 : 0);
            waiting_.clear();
            // Makes the running upload's session calls fail, so the join below need not wait out a
            // transfer.
            abort_ = true;
            changed_.notify_all();
        }
    }
    worker_.join();
    return dropped;
}

std::size_t UploadQueue::unfinished() const {
    std::lock_guard lock(mutex_);
    return waiting_.size() + (running_ ? 1 : 0);
}

void UploadQueue::work() {
    FtpUploader uploader(*client_, &abort_);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        // Requests still waiting at a stop are run first, until the bound clears them.
        if (waiting_.empty()) break;  // stopping, and nothing left
        UploadRequest request = std::move(waiting_.front());
        waiting_.pop_front();
        running_ = true;
        // Released during the upload so that enqueue and unfinished do not block on the network.
        lock.unlock();
        const UploadOutcome outcome = uploader.run(request);
        // A cancelled upload's failure says nothing about the server.
        if (!abort_) post_([handler = onOutcome_, outcome] { handler(outcome); });
        lock.lock();
        running_ = false;
    }
    finished_ = true;
    changed_.notify_all();
}

}  // namespace quelt::logger
