// The hand-over file SmtpPn.bin between libQueltPn and QueltSmtpModule:
// exactly 52 bytes, thirteen little-endian signed 32-bit integers, no header:
// the twelve alarm states of card 0's channels 0-11 (0 none, 1 warning,
// 2 careful), then the flag the caller passed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "QueltApi.h"

namespace quelt::outside {

inline constexpr const char* kHandOverFileName = "SmtpPn.bin";
inline constexpr std::size_t kHandOverSize = 4 * (kChannels + 1);

struct HandOver {
    std::array<std::int32_t, kChannels> alarmStates{};
    std::int32_t flag = 0;

    bool operator==(const HandOver&) const = default;
};

std::array<std::byte, kHandOverSize> encodeHandOver(const HandOver& handOver);
// Nothing unless the bytes are exactly one hand-over record.
std::optional<HandOver> decodeHandOver(std::string_view bytes);

}  // namespace quelt::outside
