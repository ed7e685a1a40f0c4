// Record store helpers and the per-type channel defaults.
#pragma once

#include <cstdint>

#include "Quelt3.h"

namespace quelt::device {

// Factory defaults of every field.
void fillFactoryDefaults(UnitRecord& rec);

// Gives channel of rec the type and that type's defaults (channel 0-11).
void applySensorTypeDefaults(UnitRecord& rec, uint32_t type, uint8_t channel);

// preScale of every channel from its scaling switch and ranges.
void recomputePreScale(UnitRecord& rec);

// The next and previous type in the selection order of a channel.
uint32_t nextSensorType(uint32_t current, uint32_t channel, bool extended, bool up);

} // namespace quelt::device
