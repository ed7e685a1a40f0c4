/* QueltScp: signal conditioning of the unit's raw counts.
 *
 * Turns the raw count of one channel into its engineering value (degrees
 * Celsius for thermocouples and resistance thermometers, millivolts and
 * milliamperes for the voltage and current inputs, a linearly scaled value for
 * everything else), reports an open sensor, computes a channel's scaling
 * factor, evaluates alarm modes and searches zero and span coefficients.
 *
 * No dependency on any GUI toolkit; the only outside call is the message box
 * of the platform layer. Pure arithmetic on doubles plus one remembered value,
 * the cold-junction temperature, which every thermocouple conversion adds.
 * Every type code is accepted (unknown codes take the plain analogue path),
 * and every mode code (unknown modes never alarm). */
#ifndef QUELT_SCP_H
#define QUELT_SCP_H

#include <stdint.h>

#include "QueltApi.h"

QUELT_BEGIN_DECLS

/* The arithmetic below is defined on IEEE 754 doubles and 32-bit codes. */
QUELT_RECORD_ASSERT(sizeof(double) == 8, "the conversions are defined on 64-bit doubles");
QUELT_RECORD_ASSERT(sizeof(int) == 4, "flags and results are 32-bit ints");

/* Converts one raw count (analogue: offset binary in the low 16 bits; counter:
 * the whole word) of sensor type `type` to its engineering value. Writes 1 to
 * *burnout when an open sensor is detected, else 0 (nothing when burnout is
 * NULL). zeroCoef is added to the count and spanCoef multiplies it (0.0: no
 * multiplication); autoZero is subtracted from analogue counts. Types other
 * than the thermometers are then scaled: (v - beforeLower) * preScale + afterLower. */
QUELT_API double dQueltLinear(uint32_t raw, uint32_t type, int* burnout, double zeroCoef, double spanCoef,
                              int16_t autoZero, double preScale, double beforeLower, double afterLower) QUELT_NOEXCEPT;

/* dQueltLinear without the burn-out output; the unsigned 16-bit types take the
 * count without coefficients, and the sound level meter is scaled like the
 * other types instead of its own formula. */
QUELT_API double dQueltLinearFast(uint32_t raw, uint32_t type, double zeroCoef, double spanCoef, int16_t autoZero,
                                  double preScale, double beforeLower, double afterLower) QUELT_NOEXCEPT;

/* Stores the cold-junction temperature (degrees Celsius) that every later
 * thermocouple conversion adds; 0.0 until the first call. */
QUELT_API void vQueltColdJunctionCompensator(double t) QUELT_NOEXCEPT;

/* Searches the zero coefficient that makes `raw` convert to `target` with the
 * given span coefficient (0.0 taken as 1.0). 1: found and written to *zeroOut;
 * 0: the search gave up after its message box (*zeroOut untouched). */
QUELT_API int bQueltZeroAdjust(uint32_t type, double target, uint32_t raw, double spanCoef, double* zeroOut,
                               int16_t autoZero, double preScale, double beforeLower, double afterLower) QUELT_NOEXCEPT;

/* Searches the span coefficient that makes `raw` convert to `target` with the
 * given zero coefficient. 1: found and written to *spanOut; 0: burn-out or the
 * search gave up, after its message box (*spanOut untouched). */
QUELT_API int bQueltSpanAdjust(uint32_t type, double target, uint32_t raw, double zeroCoef, double* spanOut,
                               int16_t autoZero, double preScale, double beforeLower, double afterLower) QUELT_NOEXCEPT;

/* The scaling factor (afterUpper - afterLower) / (beforeUpper - beforeLower)
 * of the voltage, current, counter and sensor types (19 to 51); 1.0 for the
 * others. 0.0 after the full-scale message for an input range outside the
 * voltage and current ranges, and 0.0 (no message) when the input range is
 * empty or the factor is not a finite number. */
QUELT_API double dQueltPreScall(uint32_t type, double afterUpper, double afterLower, double beforeUpper,
                                double beforeLower) QUELT_NOEXCEPT;

/* Alarm state of `value` under `mode`: 0 none, 1 alarm, 2 the lower stage of
 * the two-step mode. A NaN value never alarms. */
QUELT_API uint32_t dwQueltAlarm(uint32_t mode, double value, double upper, double lower) QUELT_NOEXCEPT;

QUELT_END_DECLS

#endif /* QUELT_SCP_H */
