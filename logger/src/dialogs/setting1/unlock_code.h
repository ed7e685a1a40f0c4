// The number that unlocks the Setting1 dialog's channel settings. It is kept
// out of NtConf.bin (whose layout peers rely on) in the program's own small
// settings file, Tessalog3.ini in the program folder: "key=value" lines,
// blank lines and lines starting with '#' ignored. The program only reads it.
#pragma once

#include <filesystem>

namespace quelt::logger {

inline constexpr const char* kProgramSettingsName = "Tessalog3.ini";
inline constexpr int kDefaultUnlockCode = 4827;

// The "unlockCode" entry of the settings file in folder: a signed 32-bit
// decimal. A missing or unreadable file, a missing entry or a value that is
// not such a number gives the default.
int readUnlockCode(const std::filesystem::path& folder);

}  // namespace quelt::logger
