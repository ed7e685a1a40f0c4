/*
 * Turns a HandOver into its fixed-size record and back, with put and get moving each integer by
 * shifts so that the byte order does not depend on the machine.
 */
#include "hand_over_file.h"

namespace quelt::outside {

namespace {

void put(std::byte* out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFFu);
}

std::int32_t get(const char* in) {
    std::uint32_t bits = 0;
    // Without the unsigned char step a byte of 0xFF could widen with its sign and set all the
    // higher bits.
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

}  // namespace

std::array<std::byte, kHandOverSize> encodeHandOver(const HandOver& handOver) {
    std::array<std::byte, kHandOverSize> bytes{};
    for (int k = 0; k < kChannels; ++k) put(&bytes[4 * k], handOver.alarmStates[k]);
    put(&bytes[4 * kChannels], handOver.flag);
    return bytes;
}

std::optional<HandOver> decodeHandOver(std::string_view bytes) {
    // get checks no bounds, so the size must be settled before the loop.
    if (bytes.size() != kHandOverSize) return std::nullopt;
    HandOver handOver;
    for (int k = 0; k < kChannels; ++k) handOver.alarmStates[k] = get(&bytes[4 * k]);
    handOver.flag = get(&bytes[4 * kChannels]);
    return handOver;
}

}  // namespace quelt::outside
