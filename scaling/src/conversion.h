// Raw count to engineering value: the type's group gives the base value, then
// the resistance offset, the gain, the type's conversion, the burn-out test
// and the final linear scaling, in that order.
#pragma once

#include <cstdint>

namespace quelt::scaling {

// The full conversion, or the variant without burn-out that leaves the
// unsigned 16-bit types uncorrected and scales the sound level meter like
// every other type.
enum class Variant { Full, Fast };

struct ChannelCoefficients {
    double zeroCoef = 0.0;
    double spanCoef = 0.0;  // 0.0: no multiplication
    std::int16_t autoZero = 0;
    double preScale = 1.0;
    double beforeLower = 0.0;
    double afterLower = 0.0;
};

struct Converted {
    double value;
    int burnout;  // 1: open sensor
};

Converted convert(Variant variant, std::uint32_t raw, std::uint32_t type, const ChannelCoefficients& coefficients);

// Process-wide cold-junction temperature added by the thermocouple types.
double coldJunctionTemperature();
void setColdJunctionTemperature(double celsius);

}  // namespace quelt::scaling
