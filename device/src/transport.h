// Register protocol over one TCP connection per card. Every device access of
// the library passes through these transactions; they run on the caller's
// thread, one at a time. Results: 1 = done, 0 = failed (the link is then down
// and the failure has been reported once, as a box unless silenced, and in
// the counters). Card IDs above 3 fail at once without effect.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "driver_state.h"

namespace quelt::device {

inline constexpr uint8_t kSyncByte = 0x80;
inline constexpr uint8_t kReadCommand = 0xE0;     // OR the register number
inline constexpr uint8_t kSnapshotCommand = 0xFF; // read of register 31
inline constexpr int kWaitLimit = 250;            // 1 ms waits before giving up

// The 6-byte write frame of a register write.
std::array<uint8_t, 6> encodeWriteFrame(uint8_t reg, uint32_t value);

// Checks the address and port, sends an ICMP echo and connects. 1 = connected,
// link up, statistics reset; 0 = failed with the connect box shown.
int bConnectUnit(uint8_t card, const ConnectTarget& target);
// Shuts the card's connection down; the link is down afterwards. Always 1.
int bCloseUnitSocket(uint8_t card);

// Transactions with the link-failure record (recordLinkFailure on 0).
int bWriteRegister(uint8_t reg, uint32_t value, uint8_t card);
int bReadRegister(uint8_t reg, uint32_t* value, uint8_t card);  // value written only on 1

// Transactions without the link-failure record.
int bWriteRegisterFrame(uint8_t reg, uint32_t value, uint8_t card);
int bReadRegisterFrame(uint8_t reg, uint32_t* value, uint8_t card);
// Burst read of a ring-buffer bank (register 0): 1027 words, written only on 1.
int bReadBurstFrame(uint8_t reg, std::span<uint32_t, kBurstWords> words, uint8_t card);
// Snapshot read (register 31): 11 words, written only on 1.
int bReadSnapshotFrame(std::span<uint32_t, kSnapshotWords> words, uint8_t card);

// Time-out for the first reply bytes of a read (10 s from load on). Tests
// shorten it so a silent unit is given up within milliseconds.
void setReplyTimeout(std::chrono::milliseconds timeout);

} // namespace quelt::device
