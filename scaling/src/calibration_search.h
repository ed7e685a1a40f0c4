// Zero and span calibration: a stepped walk of one coefficient, in three
// passes of finer steps, until the raw count converts to the target.
#pragma once

#include <cstdint>

#include "conversion.h"

namespace quelt::scaling {

enum class SearchKind { Zero, Span };

inline constexpr const char* kTimeOutText = "Time out";
inline constexpr const char* kBurnoutText = "Detect burn out";
inline constexpr const char* kZeroCaption = "Zero calibration error";
inline constexpr const char* kSpanCaption = "Span calibration error";

inline constexpr std::uint32_t kDefaultStepLimit = 4294967295u;

// Runs one search; `fixed` holds the coefficient that is not searched (and
// autoZero and the scaling). True with *found set on success; false after the
// search's message box, *found untouched.
bool search(SearchKind kind, std::uint32_t type, double target, std::uint32_t raw, const ChannelCoefficients& fixed,
            double* found);

// Steps taken by the last search of each kind.
std::uint32_t stepCount(SearchKind kind);

// Tests lower the step limit so the give-up path runs in microseconds.
// Hidden from the library's exports.
void setStepLimitForTesting(std::uint32_t limit);

}  // namespace quelt::scaling
