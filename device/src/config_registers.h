// Packing of a UnitRecord's header into the unit's configuration registers.
#pragma once

#include <array>
#include <cstdint>

#include "Quelt3.h"
#include "driver_state.h"

namespace quelt::device {

// Order in which one configuration writes its thirteen registers.
inline constexpr std::array<uint8_t, 13> kConfigWriteOrder{
    reg::kClockDivider, reg::kHeader2,  reg::kHeader3,   reg::kHeader4,        reg::kMode,
    reg::kHeader9,      reg::kHeader10, reg::kHeader11,  reg::kCounterControl, reg::kHeader6,
    reg::kHeader8,      reg::kAutoZero, reg::kInputRange};

// Counter mode 0-7 of a counter channel's sensor type (6 for any other type).
uint32_t counterModeCode(uint32_t sensorType);
// 4-bit input-range code of an analogue channel's sensor type.
uint32_t inputRangeCode(uint32_t sensorType);
// Value written to one configuration register (0 for registers outside the set).
uint32_t configRegisterValue(const UnitRecord& rec, uint8_t reg);

// Stores rec in the card's slot, then writes the thirteen registers. A
// failed write does not stop the sequence; each failure raises code 512.
// false when the card is not open (nothing stored) or when any write failed.
bool writeConfiguration(const UnitRecord& rec, uint8_t card);

// The run/stop logic of a configuration: runFlag 1 writes rec; 0 writes a
// stop copy first, then rec; any other runFlag writes nothing and succeeds.
bool configureCard(const UnitRecord& rec, uint8_t card);

}  // namespace quelt::device
