// The alarm sound, played off the user-interface thread: one sound at a
// time, a request while one plays is dropped, so a long sound never holds
// up the acquisition tick.
#pragma once

#include <filesystem>
#include <memory>

#include "app/services.h"
#include "ui_post.h"

namespace quelt::logger {

class AlarmSound {
public:
    AlarmSound(SoundOutput& output, UiPoster& poster);
    ~AlarmSound();
    AlarmSound(const AlarmSound&) = delete;
    AlarmSound& operator=(const AlarmSound&) = delete;

    // Never waits. False when the request was dropped (a sound plays).
    bool request(const std::filesystem::path& wav);

private:
    SoundOutput& output_;
    UiPoster& poster_;
};

// The machine's own audio output.
std::unique_ptr<SoundOutput> makeSystemSoundOutput();

} // namespace quelt::logger
