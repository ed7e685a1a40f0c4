// ReicConfig.bin: the REIC switch, the last bulletin counter and the two
// low-pass switches, each stored twice so a damaged file is noticed.
#pragma once

#include <cstdint>
#include <filesystem>

namespace quelt::logger {

inline constexpr const char* kProgramCaption = "Tessalog3";
inline constexpr const char* kReicConfigName = "ReicConfig.bin";
inline constexpr std::size_t kReicConfigSize = 24;

inline constexpr int kLpfSoftwareBit = 0x1;
inline constexpr int kLpfHardwareBit = 0x2;

struct ReicSettings {
    int reicOn = 1;       // 1 = on, any other value off
    int lastCounter = 0;  // information counter of the last bulletin seen
    int lpfBits = 3;      // kLpfSoftwareBit | kLpfHardwareBit
    bool operator==(const ReicSettings&) const = default;
};

std::filesystem::path reicConfigPath();  // in the program folder

// Reads and checks the file; always delivers three values. A missing file or
// one whose words differ from their copies (or that is not exactly 24 bytes)
// is reported to the operator and replaced by the defaults. A file that exists
// but cannot be opened is reported and left alone: its values may still be
// good, so defaults are used for this run only.
ReicSettings readReicConfig();

// Replaces the file as a whole. On failure the operator sees the path and the
// creation-failure message, nothing is written and false is returned.
bool writeReicConfig(const ReicSettings& settings);

}  // namespace quelt::logger
