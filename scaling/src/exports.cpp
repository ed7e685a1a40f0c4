// C entry points of libQueltScp.so. The library keeps only the cold-junction
// temperature and the two search step counters, all static.
#include "QueltScp.h"

#include "calibration_search.h"
#include "conversion.h"
#include "range_alarm.h"

using namespace quelt::scaling;

extern "C" {

// A null `burnout` just drops the flag. The value is returned even when the flag is 1, so the
// caller has to look at both.
double dQueltLinear(uint32_t raw, uint32_t type, int* burnout, double zeroCoef, double spanCoef, int16_t autoZero,
                    double preScale, double beforeLower, double afterLower) noexcept {
    // The braces fill `ChannelCoefficients` by position. Most fields are doubles, so a swapped
    // pair would still compile and silently give wrong values.
    const Converted result =
        convert(Variant::Full, raw, type, {zeroCoef, spanCoef, autoZero, preScale, beforeLower, afterLower});
    if (burnout) *burnout = result.burnout;
    return result.value;
}

double dQueltLinearFast(uint32_t raw, uint32_t type, double zeroCoef, double spanCoef, int16_t autoZero,
                        double preScale, double beforeLower, double afterLower) noexcept {
    return convert(Variant::Fast, raw, type, {zeroCoef, spanCoef, autoZero, preScale, beforeLower, afterLower}).value;
}

void vQueltColdJunctionCompensator(double t) noexcept { setColdJunctionTemperature(t); }

// Returns 1 with the coefficient in `*zeroOut`, or 0 with it untouched. A null `zeroOut` returns 0
// before any search starts, and so without a message box.
int bQueltZeroAdjust(uint32_t type, double target, uint32_t raw, double spanCoef, double* zeroOut, int16_t autoZero,
                     double preScale, double beforeLower, double afterLower) noexcept {
    if (!zeroOut) return 0;
    return search(SearchKind::Zero, type, target, raw, {0.0, spanCoef, autoZero, preScale, beforeLower, afterLower},
                  zeroOut)
               ? 1
               : 0;
}

int bQueltSpanAdjust(uint32_t type, double target, uint32_t raw, double zeroCoef, double* spanOut, int16_t autoZero,
                     double preScale, double beforeLower, double afterLower) noexcept {
    if (!spanOut) return 0;
    // The given zero coefficient stays fixed here, while the span slot is filled with 1.0.
    return search(SearchKind::Span, type, target, raw, {zeroCoef, 1.0, autoZero, preScale, beforeLower, afterLower},
                  spanOut)
               ? 1
               : 0;
}

// The result is meant as `preScale` for the conversions. An input range beyond full scale shows a
// message box and yields 0.0, which maps every value to `afterLower`.
double dQueltPreScall(uint32_t type, double afterUpper, double afterLower, double beforeUpper,
                      double beforeLower) noexcept {
    return preScaleFactor(type, afterUpper, afterLower, beforeUpper, beforeLower);
}

// Mode 5 has two levels: 1 above `upper`, 2 above `lower` up to and including `upper`. Other modes
// return 0 or 1.
uint32_t dwQueltAlarm(uint32_t mode, double value, double upper, double lower) noexcept {
    return alarmState(mode, value, upper, lower);
}

}  // extern "C"
