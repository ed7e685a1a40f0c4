// Piecewise-cubic linearisation: one table per sensor, a chain of segments
// on the table's input, each evaluating one of three cubic forms. The order
// of every addition is fixed, so results match the stored calibration values
// to the last bit; the library is built without contraction into fused
// multiply-adds for the same reason.
#pragma once

#include <cstddef>
#include <span>

namespace quelt::scaling {

enum class Form {
    Cubic,       // t1 + (t2 + t3), then + k
    Divided,     // ((t2 + t3) + t1) / g, then + k
    Multiplied,  // (t1 + (t2 + t3)) * m, no constant
};

// One segment covers [from, next segment's from). The first segment's
// `from` is minus infinity.
struct Segment {
    double from;
    Form form;
    double k;      // constant (unused by Multiplied)
    double c1;     // linear factor
    double s2;     // square scale, applied to x before squaring
    double sigma;  // square sign, +1 or -1
    double s3;     // cube scale, applied to x before cubing
    double gm;     // divisor g (Divided) or multiplier m (Multiplied)
};

struct Table {
    const char* name;
    double inputFactor;  // the table's input is v * inputFactor (1.0: v itself)
    std::span<const Segment> segments;
};

enum class TableId { K, J, E, T, R, S, N, B, Pt100, JPt100 };
inline constexpr std::size_t kTableCount = 10;

const Table& table(TableId id);

// One segment's form at x.
double evaluateSegment(const Segment& segment, double x);

// The segment that x falls into: a value on a bound belongs to the segment
// above it. NaN takes the first segment (its value is NaN whatever the segment).
const Segment& selectSegment(const Table& table, double x);

// The table's value for the running value v (the input factor applied first).
double linearise(const Table& table, double v);

} // namespace quelt::scaling
