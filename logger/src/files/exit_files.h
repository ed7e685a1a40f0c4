// The marker files left for the outside programs: exitcom.bin, written at an
// exit through the Exit button and deleted at start-up, and the hand-over file
// SmtpPn.bin, which the application only names and deletes.
#pragma once

#include <filesystem>

namespace quelt::logger {

inline constexpr const char* kExitMarkerName = "exitcom.bin";
inline constexpr const char* kHandOverName = "SmtpPn.bin";
inline constexpr std::size_t kExitRecordSize = 260;

std::filesystem::path exitMarkerPath();
std::filesystem::path handOverPath();

// Two identical 260-byte records, each the marker's own path and a zero.
// Returns false (and writes nothing) when the path does not fit a record or
// the file cannot be created; the exit goes on either way.
bool writeExitMarker();
// A file that does not exist is no error.
void deleteExitMarker();
void deleteHandOverFile();

}  // namespace quelt::logger
