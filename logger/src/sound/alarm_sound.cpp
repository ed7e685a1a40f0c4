#include "sound/alarm_sound.h"

namespace quelt::logger {

AlarmSound::AlarmSound(SoundOutput& output, UiPoster& poster) : output_(output), poster_(poster) {}
AlarmSound::~AlarmSound() = default;
bool AlarmSound::request(const std::filesystem::path&) { return false; }

namespace {
class NoSound final : public SoundOutput {
public:
    bool play(const std::filesystem::path&) override { return false; }
};
} // namespace

std::unique_ptr<SoundOutput> makeSystemSoundOutput() { return std::make_unique<NoSound>(); }

} // namespace quelt::logger
