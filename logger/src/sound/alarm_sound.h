// The alarm sound, played off the user-interface thread: one sound at a
// time, a request while one plays is dropped, so a long sound never holds
// up the acquisition tick.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "app/services.h"

namespace quelt::logger {

class AlarmSound {
public:
    // The dialog's thread-safe post: runs a task on the user-interface thread.
    using UiPost = std::function<void(std::function<void()>)>;

    // Each sound's result comes back through post.
    AlarmSound(SoundOutput& output, UiPost post);
    // Cuts the sound under way short (SoundOutput::stop), then joins the
    // worker: the end of the program never waits for a sound.
    ~AlarmSound();
    AlarmSound(const AlarmSound&) = delete;
    AlarmSound& operator=(const AlarmSound&) = delete;

    // Never waits. False when the request was dropped (a sound plays).
    bool request(const std::filesystem::path& wav);

    // User-interface thread: sounds finished so far and how many of them
    // could not be played, as their results came back through the post.
    int finished() const { return results_->finished; }
    int failed() const { return results_->failed; }

private:
    struct Results {
        int finished = 0;
        int failed = 0;
    };
    void work();

    SoundOutput& output_;
    UiPost post_;
    std::shared_ptr<Results> results_ = std::make_shared<Results>();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::filesystem::path> pending_;
    bool busy_ = false;  // a sound is asked for or playing
    bool stopping_ = false;
    std::thread worker_;
};

// The machine's own audio output: ALSA's aplay, started without a shell.
// With no sound device, or no aplay, one line goes to stderr the first time.
std::unique_ptr<SoundOutput> makeSystemSoundOutput();

// The system output's player and the points around its end, for tests.
struct SystemPlayer {
    // The player's command; the sound's path follows it.
    std::vector<std::string> command{"aplay", "-q", "--"};
    // Called on play()'s thread once the player has ended, while it is still
    // an unreaped child (its pid cannot have been given to another process).
    std::function<void(pid_t)> ended;
    // How stop() signals the player.
    std::function<int(pid_t, int)> signal;
};
std::unique_ptr<SoundOutput> makeSystemSoundOutput(SystemPlayer player);

}  // namespace quelt::logger
