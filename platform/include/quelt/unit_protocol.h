// The unit's side of the wire, named once for both peers: the device library
// that drives a unit and the simulator that plays one. Register numbers are
// the unit's register map; every number either side uses is here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelt::unit {

namespace reg {
inline constexpr std::uint8_t kBurst = 0;         // read: one ring-buffer bank
inline constexpr std::uint8_t kClockDivider = 1;  // sampling clock divider
inline constexpr std::uint8_t kHeader2 = 2;       // registers 2-4, 6, 8-11: header fields
inline constexpr std::uint8_t kHeader3 = 3;
inline constexpr std::uint8_t kHeader4 = 4;
inline constexpr std::uint8_t kMode = 5;  // bit 8 = run
inline constexpr std::uint8_t kHeader6 = 6;
inline constexpr std::uint8_t kCounterControl = 7;  // counter resets and modes
inline constexpr std::uint8_t kHeader8 = 8;
inline constexpr std::uint8_t kHeader9 = 9;
inline constexpr std::uint8_t kHeader10 = 10;
inline constexpr std::uint8_t kHeader11 = 11;
inline constexpr std::uint8_t kStatus = 12;          // read: split into IrqStatus
inline constexpr std::uint8_t kInputRange = 13;      // 4-bit range code per analogue channel
inline constexpr std::uint8_t kAutoZero = 14;        // 0 = inputs switched to zero
inline constexpr std::uint8_t kLastBank = 16;        // 0 normal, 1 bank 0, 2 bank 1
inline constexpr std::uint8_t kIdentification = 30;  // read
inline constexpr std::uint8_t kSnapshot = 31;        // read: current values
}  // namespace reg

// The units' sampling clock: a divider d in register 1 gives
// kSamplingClockHz / d rows a second.
inline constexpr std::uint32_t kSamplingClockHz = 460800;

// What register 1 receives for a divider: the unit takes no divider below
// 23 (compared as unsigned), and only the low 25 bits of one from 23 up.
inline constexpr std::uint32_t clockDividerRegister(std::uint32_t divider) {
    return divider < 23 ? 23 : (divider & 0x1FFFFFFu);
}

// Identification (register 30) of the variant unit.
inline constexpr std::uint32_t kVariantIdentification = 0x5A7E0001u;

inline constexpr std::uint8_t kSyncByte = 0x80;
inline constexpr std::uint8_t kReadCommand = 0xE0;      // OR the register number
inline constexpr std::uint8_t kSnapshotCommand = 0xFF;  // the read command of register 31

// Replies of the two long reads, in little-endian 32-bit words.
inline constexpr std::size_t kSnapshotReplyWords = 11;
inline constexpr std::size_t kBankReplyWords = 1027;

}  // namespace quelt::unit
