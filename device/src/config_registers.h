// Packing of a UnitRecord's header into the unit's configuration registers.
#pragma once

#include <array>
#include <cstdint>

#include "Quelt3.h"

namespace quelt::device {

// Order in which one configuration writes its thirteen registers.
inline constexpr std::array<uint8_t, 13> kConfigWriteOrder{1, 2, 3, 4, 5, 9, 10, 11, 7, 6, 8, 14, 13};

inline constexpr uint32_t kCodeConfigWrite = 512;

// Counter mode 0-7 of a counter channel's sensor type (6 for any other type).
uint32_t dwCounterModeCode(uint32_t sensorType);
// 4-bit input-range code of an analogue channel's sensor type.
uint32_t inputRangeCode(uint32_t sensorType);
// Value written to one configuration register (0 for registers outside the set).
uint32_t configRegisterValue(const UnitRecord& rec, uint8_t reg);

// Stores rec in the card's slot, then writes the thirteen registers. A
// failed write does not stop the sequence; each failure raises code 512.
// 0 when the card is not open (nothing stored) or when any write failed.
int bWriteConfiguration(const UnitRecord* rec, uint8_t card);

} // namespace quelt::device
