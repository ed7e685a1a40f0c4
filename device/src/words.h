// Decoding of the words a unit sends in its snapshot and bank replies and in
// its status register, and the counter correction of infrasound mode. Pure
// functions and plain state: no sockets, no library state, so every layout
// can be checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include <quelt/unit_protocol.h>

#include "Quelt3.h"

namespace quelt::device {

using quelt::kBankRows;
using quelt::kChannels;
using quelt::kSnapshotValues;
using unit::kBankReplyWords;
using unit::kSnapshotReplyWords;

// Channels 0-7 of a card are analogue inputs, 8-11 counters.
inline constexpr int kAnalogueChannels = 8;
inline constexpr int kCounterChannels = kChannels - kAnalogueChannels;

// A bank row is one word per analogue channel; bank words 1024-1026 carry
// what snapshot words 8-10 carry.
inline constexpr std::size_t kBankRowWords = kAnalogueChannels;
inline constexpr std::size_t kBankTailWord = kBankRows * kBankRowWords;

// Counts of the infrasound counters are centred on this value; only counts in
// the inclusive window around it are taken as readings.
inline constexpr std::uint32_t kInfrasoundCentre = 0x1000000u;
inline constexpr std::uint32_t kInfrasoundWindowLow = 0xE00000u;
inline constexpr std::uint32_t kInfrasoundWindowHigh = 0x1200000u;

// Bits 0-15: board temperature; bits 16-31: digital inputs.
double boardTemperatureOf(std::uint32_t word);
std::uint32_t digitalInputsOf(std::uint32_t word);

// GPS date and time from the two time words (w9 and w10 of a snapshot,
// words 1025 and 1026 of a bank).
GpsTime gpsTimeOf(std::uint32_t timeWord, std::uint32_t dateWord);

// Supply level in units of 0.1 V, truncated toward zero. The variant unit
// measures it on analogue input 4; in infrasound mode the day byte carries the
// GPS day, so the level is fixed; otherwise that byte is the level itself.
int supplyLevelOf(bool variantUnit, bool infrasoundMode, std::uint32_t analog4, std::int32_t dayByte);

// Snapshot values: 0-7 analogue samples, 8-11 counters, 12 digital inputs.
void snapshotValuesOf(const std::uint32_t* words, std::uint32_t* values);

// Rows of a bank: analogue channel k of row r in the low half of word 8r+k;
// counter c from the high halves of words 8r+2c (low) and 8r+2c+1 (high).
void bankRowsOf(const std::uint32_t* words, std::uint32_t (*analog)[8], std::uint32_t (*counters)[4]);

// Infrasound correction of counters 0 and 1, shared by snapshot and bank
// reads of one card. Outside the window a counter repeats its last accepted
// value, so a glitch never shows as a jump.
// With zeroRequest the reading becomes the new zero (the centre value).
std::uint32_t correctCounter0(std::uint32_t raw, bool zeroRequest, std::int32_t& counterOffset,
                              std::uint32_t& lastCounter0);
std::uint32_t correctCounter1(std::uint32_t raw, std::uint32_t& lastCounter1);

bool inInfrasoundWindow(std::uint32_t count);

// Status register 12 split into its fields.
IrqStatus irqStatusOf(std::uint32_t reg);

// Value of the last-bank control register for an enable and a bank status.
std::uint32_t lastBankControlValue(int enable, std::uint32_t bankStatus);

// Rows of a partly filled bank that hold data: none for 0 words, else one row
// per started group of eight words.
std::size_t filledRowsOf(std::uint32_t bankStatus);

// Auto-zero value of a window of 16 raw words: each word's low 16 bits read as
// offset binary (0x8000 is zero), summed, divided by 16 toward zero.
std::int16_t autoZeroValueOf(const std::uint32_t* window);

}  // namespace quelt::device
