// Conversion of a channel's raw count with the card's stored settings, the
// zero and span calibration of a channel, and the auto-zero measurement.
#pragma once

#include <cstdint>

namespace quelt::device {

// Channels above 11 give 0.0 and alarm 0; burnout and alarm may be null.
double convertRaw(std::uint32_t raw, double coldJunction, int* burnout, int* alarm, std::uint8_t card,
                  std::uint8_t channel);

enum class Coefficient { Zero, Span };

// Calibration over 16 snapshots: true when the coefficient was found and
// stored; false when the search or a snapshot read failed (nothing stored).
bool calibrate(std::uint8_t card, std::uint8_t channel, Coefficient which);

// Neutral coefficients (zero 0.0, span 1.0) for the channel.
void clearCoefficients(std::uint8_t card, std::uint8_t channel);

// The zero offset of the analogue inputs with registers 13 and 14 held at 0:
// true when the readings and both closing writes succeeded.
bool measureAutoZero(std::uint8_t card);

}  // namespace quelt::device
