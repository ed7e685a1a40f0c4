// Project.bin: the project, name and comment of the current recording, three
// 256-byte UTF-8 fields, each cut at a character boundary and ended by a zero.
#pragma once

#include <filesystem>
#include <string>

#include "quelt/platform/files.h"

namespace quelt::logger {

inline constexpr std::size_t kProjectFieldSize = 256;
inline constexpr std::size_t kProjectFileSize = 3 * kProjectFieldSize;

struct ProjectTexts {
    std::string project;
    std::string name;
    std::string comment;
    bool operator==(const ProjectTexts&) const = default;
};

struct ProjectFileRead {
    platform::ReadStatus status = platform::ReadStatus::Missing;
    ProjectTexts texts;  // empty unless status is Ok
};

// A file that is not exactly 768 bytes counts as broken (WrongSize): none of
// its fields is taken, as the CSV headers and the status line treat it.
ProjectFileRead readProjectFile(const std::filesystem::path& file);

// Replaces the whole file at once; a text longer than its field is cut at a
// character boundary.
platform::FileResult writeProjectFile(const std::filesystem::path& file, const ProjectTexts& texts);

}  // namespace quelt::logger
