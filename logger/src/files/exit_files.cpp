/*
 * Names two marker files in the program folder, deletes either on request and writes one of them
 * as a double fixed-size record.
 */
#include "files/exit_files.h"

#include "quelt/platform/files.h"

#include <array>
#include <cstring>

namespace quelt::logger {

namespace platform = quelt::platform;

std::filesystem::path exitMarkerPath() { return platform::programFolder() / kExitMarkerName; }
std::filesystem::path handOverPath() { return platform::programFolder() / kHandOverName; }

bool writeExitMarker() {
    const std::string path = exitMarkerPath().string();
    // 260 - 5 = 255, so a path that passes leaves at least five zero bytes at the end of its
    // record.
    if (path.size() > kExitRecordSize - 5) return false;  // at most 255 characters
    // The braces zero all 520 bytes, which supplies both the terminators and the padding.
    std::array<char, 2 * kExitRecordSize> records{};
    std::memcpy(records.data(), path.data(), path.size());
    std::memcpy(records.data() + kExitRecordSize, path.data(), path.size());
    return bool(platform::atomicReplace(exitMarkerPath(), std::as_bytes(std::span(records))));
}

void deleteExitMarker() { platform::deleteFile(exitMarkerPath()); }
void deleteHandOverFile() { platform::deleteFile(handOverPath()); }

}  // namespace quelt::logger
