// The upload worker: uploads run one at a time on a thread of their own, in
// the order they were asked, so a slow or silent server never holds up the
// acquisition tick. Each outcome is posted to the user-interface thread.
#pragma once

#include "ftp/ftp_uploader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quelt::logger {

struct UploadQueueOptions {
    // More uploads waiting than this and the newest is dropped without a
    // text, as an upload that finds another one busy always was.
    std::size_t maxWaiting = 64;
    // How long the destructor lets waiting uploads finish.
    std::chrono::milliseconds drainBound{15000};
};

class UploadQueue {
public:
    using OutcomeHandler = std::function<void(const UploadOutcome&)>;
    // The dialog's thread-safe post: runs a task on the user-interface thread.
    using UiPost = std::function<void(std::function<void()>)>;

    // onOutcome runs on the user-interface thread, posted through post.
    UploadQueue(std::unique_ptr<FtpClient> client, UiPost post, OutcomeHandler onOutcome,
                UploadQueueOptions options = {});
    ~UploadQueue();
    UploadQueue(const UploadQueue&) = delete;
    UploadQueue& operator=(const UploadQueue&) = delete;

    // Never waits for a server. False when the upload was dropped (the queue
    // is full or stopped).
    bool enqueue(UploadRequest request);

    // Takes no more uploads and lets the waiting ones finish for at most
    // bound; then the one under way is cancelled, the rest are dropped and the
    // worker is joined. Returns how many uploads were dropped or cancelled.
    std::size_t stop(std::chrono::milliseconds bound);

    // Uploads asked for and not yet finished.
    std::size_t unfinished() const;

private:
    void work();

    std::unique_ptr<FtpClient> client_;
    UiPost post_;
    OutcomeHandler onOutcome_;
    UploadQueueOptions options_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<UploadRequest> waiting_;
    bool running_ = false;  // an upload is under way
    bool stopping_ = false;
    bool finished_ = false;
    std::atomic<bool> abort_{false};
    std::thread worker_;
};

}  // namespace quelt::logger
