// Register protocol over one TCP connection per card. Every device access of
// the library passes through these transactions; they run on the caller's
// thread, one at a time. Results: true = done, false = failed (the link is
// then down and the failure has been reported once, as a box unless silenced,
// and in the counters). Card IDs above 3 fail at once without effect.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "driver_state.h"

namespace quelt::device {

inline constexpr int kWaitLimit = 250;  // 1 ms waits before giving up

// The 6-byte write frame of a register write.
std::array<uint8_t, 6> encodeWriteFrame(uint8_t reg, uint32_t value);

// Checks the address and port, sends an ICMP echo and connects. true =
// connected, link up, statistics reset; false = failed with the connect box shown.
bool connectUnit(uint8_t card, const ConnectTarget& target);
// Shuts the card's connection down; the link is down afterwards.
void closeUnitSocket(uint8_t card);

// Transactions with the link-failure record (recordLinkFailure on false).
bool writeRegister(uint8_t reg, uint32_t value, uint8_t card);
bool readRegister(uint8_t reg, uint32_t* value, uint8_t card);  // value written only on true

// Transactions without the link-failure record.
bool writeRegisterFrame(uint8_t reg, uint32_t value, uint8_t card);
bool readRegisterFrame(uint8_t reg, uint32_t* value, uint8_t card);
// Burst read of a ring-buffer bank (register 0): 1027 words, written only on true.
bool readBankFrame(uint8_t reg, std::span<uint32_t, kBankReplyWords> words, uint8_t card);
// Snapshot read (register 31): 11 words, written only on true.
bool readSnapshotFrame(std::span<uint32_t, kSnapshotReplyWords> words, uint8_t card);

// Wait statistics of a card's receives (zeros for IDs above 3).
struct LinkStatistics {
    int lastWaits = 0;
    double typicalWaits = 0.0;  // mean per completed receive; 0.0 before the first
    int maxWaits = 0;
};
LinkStatistics linkStatistics(uint8_t card);

// Time-out for the first reply bytes of a read (10 s from load on). Tests
// shorten it so a silent unit is given up within milliseconds.
void setReplyTimeout(std::chrono::milliseconds timeout);

}  // namespace quelt::device
