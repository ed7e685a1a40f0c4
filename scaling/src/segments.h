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

// Defined with the tables; reached inline, as every conversion looks one up.
extern const Table kTables[kTableCount];

inline const Table& table(TableId id) { return kTables[static_cast<std::size_t>(id)]; }

// Inline: they run for every converted value and thousands of times in one
// calibration search.

// One segment's form at x.
inline double evaluateSegment(const Segment& s, double x) {
    const double a = s.s3 * x;
    const double t1 = (a * a) * a;
    const double b = s.s2 * x;
    const double t2 = (b * b) * s.sigma;
    const double t3 = s.c1 * x;
    switch (s.form) {
    case Form::Cubic: return (t1 + (t2 + t3)) + s.k;
    case Form::Divided: return ((t2 + t3) + t1) / s.gm + s.k;
    case Form::Multiplied: return (t1 + (t2 + t3)) * s.gm;
    }
    return t1 + (t2 + t3);
}

// The segment that x falls into: a value on a bound belongs to the segment
// above it.
inline const Segment& selectSegment(const Table& table, double x) {
    const std::span<const Segment> segments = table.segments;
    // Bounds ascend, so the segment's index is the number of bounds at or
    // below x. Counted without branches: readings jump between segments from
    // one channel to the next, and mispredicted branches would cost more than
    // the dozen comparisons. Comparisons with NaN are false: NaN stays on the
    // first segment.
    std::size_t i = 0;
    for (std::size_t j = 1; j < segments.size(); ++j) i += x >= segments[j].from ? 1u : 0u;
    return segments[i];
}

// The table's value for the running value v (the input factor applied first).
inline double linearise(const Table& table, double v) {
    const double x = v * table.inputFactor;  // exact when the factor is 1.0
    return evaluateSegment(selectSegment(table, x), x);
}

}  // namespace quelt::scaling
