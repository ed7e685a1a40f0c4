#include "segments.h"

namespace quelt::scaling {

double evaluateSegment(const Segment& s, double x) {
    const double a = s.s3 * x;
    const double t1 = (a * a) * a;
    const double b = s.s2 * x;
    const double t2 = (b * b) * s.sigma;
    const double t3 = s.c1 * x;
    switch (s.form) {
    case Form::Cubic:
        return (t1 + (t2 + t3)) + s.k;
    case Form::Divided:
        return ((t2 + t3) + t1) / s.gm + s.k;
    case Form::Multiplied:
        return (t1 + (t2 + t3)) * s.gm;
    }
    return t1 + (t2 + t3);
}

const Segment& selectSegment(const Table& table, double x) {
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

double linearise(const Table& table, double v) {
    const double x = v * table.inputFactor;  // exact when the factor is 1.0
    return evaluateSegment(selectSegment(table, x), x);
}

} // namespace quelt::scaling
