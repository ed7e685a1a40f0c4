// The Error figure of the status line, apart from the tick so that its
// counting can be checked without driving the device library into faults.
#pragma once

#include <array>

namespace quelt::logger {

// The five counts of vQueltErrorReport, in its order.
using ErrorCounts = std::array<int, 5>;

// The sum of the counts less 3, never below 0, as the status line has always
// shown it. Summed wide, so counts near the int limit add up instead of
// wrapping.
inline long long errorFigure(const ErrorCounts& counts) {
    long long sum = -3;
    for (int c : counts) sum += c;
    return sum < 0 ? 0 : sum;
}

}  // namespace quelt::logger
