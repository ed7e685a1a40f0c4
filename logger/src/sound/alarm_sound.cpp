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
    explicit AplayOutput(SystemPlayer player) : player_(std::move(player)) {
        if (!player_.signal) player_.signal = [](pid_t pid, int signal) { return ::kill(pid, signal); };
    }

    bool play(const std::filesystem::path& wav) override {
        int error = 0;
        pid_t pid = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return false;
            std::vector<std::string> argv = player_.command;
            argv.push_back(wav.string());
            pid = platform::spawnChild(argv, platform::ChildOutput::None, &error);
            running_ = pid;
        }
        if (pid < 0) {
            reportOnce("Tessalog3: no alarm sound: aplay could not be started");
            return false;
        }
        // Waits for the end without reaping: the player stays a zombie, so
        // its pid stays ours while stop() may still signal it. It is let go
        // under the lock and only then reaped.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
        if (player_.ended) player_.ended(pid);
        bool stopped = false;
        {
            std::lock_guard lock(mutex_);
            running_ = -1;
            stopped = stopped_;
        }
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
        if (reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        if (!stopped) reportOnce("Tessalog3: no alarm sound: the sound device or A1.WAV could not be used");
        return false;
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // SIGKILL, not SIGTERM: a player that hangs on its device or ignores
        // SIGTERM would otherwise keep the program, its lock and its files
        // alive. running_ is set only while the player is an unreaped child,
        // so the pid cannot belong to another process here.
        if (running_ > 0) player_.signal(running_, SIGKILL);
    }

private:
    void reportOnce(const char* line) {
        if (!reported_.exchange(true)) std::fprintf(stderr, "%s\n", line);
    }
    SystemPlayer player_;
    std::atomic<bool> reported_{false};
    std::mutex mutex_;
    pid_t running_ = -1;  // the player, until play() lets go of it before reaping it
    bool stopped_ = false;
};

}  // namespace

std::unique_ptr<SoundOutput> makeSystemSoundOutput() { return makeSystemSoundOutput(SystemPlayer{}); }

std::unique_ptr<SoundOutput> makeSystemSoundOutput(SystemPlayer player) {
    return std::make_unique<AplayOutput>(std::move(player));
}

}  // namespace quelt::logger
