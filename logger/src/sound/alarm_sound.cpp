#include "sound/alarm_sound.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/wait.h>

#include "quelt/platform/process.h"

namespace quelt::logger {

AlarmSound::AlarmSound(SoundOutput& output, UiPost post)
    : output_(output), post_(std::move(post)), worker_([this] { work(); }) {}

AlarmSound::~AlarmSound() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    output_.stop();
    worker_.join();
}

bool AlarmSound::request(const std::filesystem::path& wav) {
    {
        std::lock_guard lock(mutex_);
        if (busy_ || stopping_) return false;
        busy_ = true;
        pending_ = wav;
    }
    wake_.notify_one();
    return true;
}

void AlarmSound::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
        if (stopping_) return;
        const std::filesystem::path wav = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        const bool played = output_.play(wav);
        lock.lock();
        busy_ = false;
        lock.unlock();
        // The result is counted on the user-interface thread; a window that
        // has let go of the sound no longer counts it.
        post_([weak = std::weak_ptr<Results>(results_), played] {
            if (const auto results = weak.lock()) {
                results->finished += 1;
                if (!played) results->failed += 1;
            }
        });
        lock.lock();
    }
}

namespace {

// aplay with its own output silenced: a machine without a sound device says
// so once, in one line, and never again.
class AplayOutput final : public SoundOutput {
public:
    bool play(const std::filesystem::path& wav) override {
        int error = 0;
        pid_t pid = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return false;
            pid = platform::spawnChild({"aplay", "-q", "--", wav.string()}, platform::ChildOutput::None, &error);
            player_ = pid;
        }
        if (pid < 0) {
            reportOnce("Tessalog3: no alarm sound: aplay could not be started");
            return false;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        bool stopped = false;
        {
            std::lock_guard lock(mutex_);
            player_ = -1;
            stopped = stopped_;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        if (!stopped) reportOnce("Tessalog3: no alarm sound: the sound device or A1.WAV could not be used");
        return false;
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // SIGKILL, not SIGTERM: a player that hangs on its device or ignores
        // SIGTERM would otherwise keep the program, its lock and its files
        // alive. The player is only ours until play() has reaped it, so the
        // pid cannot belong to another process here.
        if (player_ > 0) ::kill(player_, SIGKILL);
    }

private:
    void reportOnce(const char* line) {
        if (!reported_.exchange(true)) std::fprintf(stderr, "%s\n", line);
    }
    std::atomic<bool> reported_{false};
    std::mutex mutex_;
    pid_t player_ = -1;  // the running aplay, until play() has reaped it
    bool stopped_ = false;
};

}  // namespace

std::unique_ptr<SoundOutput> makeSystemSoundOutput() { return std::make_unique<AplayOutput>(); }

}  // namespace quelt::logger
