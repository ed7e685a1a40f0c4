/*
 * Keeps three integers on disk as six little-endian words, each value stored twice. Reading runs
 * from raw bytes through decode to a comparison of the copies; writing runs through encode into a
 * replacement of the whole file. Both sides must agree on the word order, where the pairs are 0
 * and 2, 1 and 3, 4 and 5. A missing or damaged file makes the reader call the writer, so a read
 * can change the disk.
 */
#include "files/reic_config.h"

#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"

#include <array>
#include <cstddef>

namespace quelt::logger {

namespace platform = quelt::platform;

namespace {

constexpr const char* kCannotOpen = "I can not open the REIC / LPF setting file. Initialize REIC / LPF setting file";
constexpr const char* kBroken = "The REIC / LPF setting file is broken. Initialize the REIC / LPF setting file.";
constexpr const char* kCannotCreate = "Creation of REIC / LPF setting file fails. Disk access fails.";

using Words = std::array<std::int32_t, kReicConfigSize / 4>;

// The file is little-endian whatever the host is.
Words decode(const std::vector<std::byte>& bytes) {
    Words words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t w = 0;
        // Goes from the highest byte down: 2C 01 00 00 becomes 0x0000012C, which is 300. The
        // caller must have checked that all 24 bytes are there.
        for (int b = 3; b >= 0; --b) w = (w << 8) | std::to_integer<std::uint32_t>(bytes[i * 4 + b]);
        words[i] = static_cast<std::int32_t>(w);
    }
    return words;
}

std::array<std::byte, kReicConfigSize> encode(const Words& words) {
    std::array<std::byte, kReicConfigSize> bytes{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The unsigned copy keeps the bit pattern of a negative value, so -1 becomes four FF
        // bytes.
        const auto w = static_cast<std::uint32_t>(words[i]);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::byte>((w >> (8 * b)) & 0xFF);
    }
    return bytes;
}

void show(const std::string& text) { platform::showMessage(text, kProgramCaption); }

ReicSettings useDefaults() {
    const ReicSettings defaults;
    // The result is ignored because the writer reports a failure itself; the defaults are returned
    // either way.
    writeReicConfig(defaults);
    return defaults;
}

}  // namespace

std::filesystem::path reicConfigPath() { return platform::programFolder() / kReicConfigName; }

ReicSettings readReicConfig() {
    const platform::FileBytes content = platform::readFile(reicConfigPath(), kReicConfigSize);
    switch (content.status) {
    case platform::ReadStatus::Missing: show(kCannotOpen); return useDefaults();
    case platform::ReadStatus::Unreadable: show(kCannotOpen); return ReicSettings{};
    case platform::ReadStatus::WrongSize: show(kBroken); return useDefaults();
    case platform::ReadStatus::Ok: break;
    }
    // Decode indexes all 24 bytes, so a shorter file must not get past this point.
    if (content.bytes.size() != kReicConfigSize) {
        show(kBroken);
        return useDefaults();
    }
    const Words w = decode(content.bytes);
    if (w[0] != w[2] || w[1] != w[3] || w[4] != w[5]) {
        show(kBroken);
        return useDefaults();
    }
    return ReicSettings{w[0], w[1], w[4]};
}

bool writeReicConfig(const ReicSettings& s) {
    const std::filesystem::path path = reicConfigPath();
    // Like opening it for writing: a file the operator made read-only stays.
    const bool refused = !platform::replaceable(path);
    const auto bytes = encode({s.reicOn, s.lastCounter, s.reicOn, s.lastCounter, s.lpfBits, s.lpfBits});
    // With refused set, the replacement is not even tried.
    if (refused || !platform::atomicReplace(path, bytes)) {
        show(path.string());
        show(kCannotCreate);
        return false;
    }
    return true;
}

}  // namespace quelt::logger
