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

// Takes over the channel settings of src (the coefficients too when asked),
// recomputes the pre-scale factors, stores the record and writes the
// configuration registers. false when the card is not open (the record is
// stored, the unit not written), the register writes failed, or the card ID
// is above 3 (nothing changes).
bool setupChannels(const UnitRecord& src, bool withCoefficients, uint8_t card);

// Gives the channel of the card's stored record the type and that type's
// defaults; false (nothing stored) for a channel outside 0-11.
bool storeSensorTypeDefaults(uint32_t type, uint8_t card, uint8_t channel);

// The next and previous type in the selection order of a channel.
uint32_t nextSensorType(uint32_t current, uint32_t channel, bool extended, bool up);

}  // namespace quelt::device
