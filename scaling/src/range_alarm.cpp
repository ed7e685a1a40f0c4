#include "range_alarm.h"

#include <cmath>
#include <optional>

#include "boxes.h"

#include "quelt/sensor_types.h"

namespace quelt::scaling {
namespace {

struct FullScale {
    double upper;  // the input range's upper limit must not exceed it
    double lower;  // its lower limit must not be below it
};

std::optional<FullScale> fullScaleOf(std::uint32_t type) {
    using namespace sensor;
    switch (type) {
    case kVoltage10mV: return FullScale{10.0, -10.0};
    case kVoltage100mV: return FullScale{100.0, -100.0};
    case kVoltage1V: return FullScale{1000.0, -1000.0};
    case kVoltage10V: return FullScale{10000.0, -10000.0};
    case kCurrentLoop500Ohm:
    case kCurrentLoop350Ohm:
    case kCurrentLoop47Ohm: return FullScale{20.0, 4.0};
    default: return std::nullopt;
    }
}

}  // namespace

double preScaleFactor(std::uint32_t type, double afterUpper, double afterLower, double beforeUpper,
                      double beforeLower) {
    if (const auto limits = fullScaleOf(type)) {
        // Written as "not within" so that a NaN limit is refused as well.
        if (!(beforeUpper <= limits->upper) || !(beforeLower >= limits->lower)) {
            showErrorBox(kFullScaleText, kFullScaleCaption);
            return 0.0;
        }
    }
    if (type < sensor::kVoltage10mV || type > sensor::kLastKnown) return 1.0;
    const double inputSpan = beforeUpper - beforeLower;
    // An empty input range has no factor; 0.0 maps every value to afterLower,
    // as after a refused range, instead of an infinite or NaN factor.
    if (inputSpan == 0.0) return 0.0;
    const double factor = (afterUpper - afterLower) / inputSpan;
    return std::isfinite(factor) ? factor : 0.0;
}

std::uint32_t alarmState(std::uint32_t mode, double value, double upper, double lower) {
    switch (mode) {
    case 1: return value > upper ? 1u : 0u;
    case 2: return value < lower ? 1u : 0u;
    case 3: return lower < value && value < upper ? 1u : 0u;
    case 4: return value > upper || value < lower ? 1u : 0u;
    case 5:
        if (value > upper) return 1u;
        return value > lower ? 2u : 0u;
    default: return 0u;  // "Off" and unknown modes
    }
}

}  // namespace quelt::scaling
