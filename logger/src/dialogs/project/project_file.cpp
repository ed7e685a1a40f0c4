/*
 * Converts between Project.bin and its three texts. Reading takes the fields at offsets 0, 256 and
 * 512 once the size has proved right, and writing fills a buffer at the same offsets, so the two
 * must change together.
 */
#include "dialogs/project/project_file.h"

#include <array>

#include "quelt/platform/text.h"

namespace quelt::logger {

ProjectFileRead readProjectFile(const std::filesystem::path& file) {
    ProjectFileRead result;
    const platform::FileBytes content = platform::readFile(file, kProjectFileSize);
    result.status = content.status;
    // This has to come before the slot reads: with a shorter file, the offsets below would point
    // past the end of the bytes.
    if (content.status == platform::ReadStatus::Ok && content.bytes.size() != kProjectFileSize)
        result.status = platform::ReadStatus::WrongSize;
    if (result.status != platform::ReadStatus::Ok) return result;
    const auto* bytes = reinterpret_cast<const char*>(content.bytes.data());
    result.texts.project = platform::readSlot(bytes, kProjectFieldSize);
    result.texts.name = platform::readSlot(bytes + kProjectFieldSize, kProjectFieldSize);
    result.texts.comment = platform::readSlot(bytes + 2 * kProjectFieldSize, kProjectFieldSize);
    return result;
}

platform::FileResult writeProjectFile(const std::filesystem::path& file, const ProjectTexts& texts) {
    // Starts zeroed, so no leftover memory contents can reach the file.
    std::array<char, kProjectFileSize> bytes{};
    platform::copyToSlot(bytes.data(), kProjectFieldSize, texts.project);
    platform::copyToSlot(bytes.data() + kProjectFieldSize, kProjectFieldSize, texts.name);
    platform::copyToSlot(bytes.data() + 2 * kProjectFieldSize, kProjectFieldSize, texts.comment);
    return platform::atomicReplaceRecord(file, bytes);
}

}  // namespace quelt::logger
