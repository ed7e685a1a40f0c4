// A channel's linear scaling factor with the full-scale check of the voltage
// and current inputs, and the alarm modes.
#pragma once

#include <cstdint>

namespace quelt::scaling {

inline constexpr const char* kFullScaleText = "Scaling input value exceeds full scale.";
inline constexpr const char* kFullScaleCaption = "ERROR";

double preScaleFactor(std::uint32_t type, double afterUpper, double afterLower, double beforeUpper, double beforeLower);

std::uint32_t alarmState(std::uint32_t mode, double value, double upper, double lower);

}  // namespace quelt::scaling
