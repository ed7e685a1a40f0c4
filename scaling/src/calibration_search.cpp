/*
 * Searches for the zero or span coefficient that makes one raw count convert to a target value.
 * search picks a plan with a start value and three step sizes, and a Walk moves the coefficient
 * towards the target in ever finer steps, converting after each one. Steps are counted in
 * file-level counters, one per kind, against a shared limit. A failed search shows a message box
 * and leaves the output untouched.
 */
#include "calibration_search.h"

#include <cmath>

#include "boxes.h"

namespace quelt::scaling {
namespace {

std::uint32_t g_zeroStepCount = 0;
std::uint32_t g_spanStepCount = 0;
std::uint32_t g_stepLimit = kDefaultStepLimit;

struct SearchPlan {
    double start;
    double steps[3];
    std::uint32_t* counter;
    const char* caption;
    bool checksBurnout;
};

SearchPlan planOf(SearchKind kind) {
    if (kind == SearchKind::Zero) {
        return {0.0, {1.0, 0.01, 0.0001}, &g_zeroStepCount, kZeroCaption, false};
    }
    return {1.0, {0.1, 0.005, 0.00005}, &g_spanStepCount, kSpanCaption, true};
}

enum class Outcome { Done, Burnout, TimeOut };

class Walk {
public:
    // Keeps a reference to plan, which must outlive the walk.
    Walk(SearchKind kind, const SearchPlan& plan, std::uint32_t type, double target, std::uint32_t raw,
         const ChannelCoefficients& fixed)
        : kind_(kind), plan_(plan), type_(type), target_(target), raw_(raw), coefficients_(fixed) {}

    Outcome run(double& c) {
        c = plan_.start;
        // c carries over between passes. If the value equalled c and the target were 2.345, a zero
        // search would go up to 3, down to about 2.34, then up to about 2.345.
        for (double step : plan_.steps) {
            const Outcome outcome = pass(c, step);
            if (outcome != Outcome::Done) return outcome;
        }
        return Outcome::Done;
    }

private:
    Converted evaluate(double c) {
        if (kind_ == SearchKind::Zero) {
            coefficients_.zeroCoef = c;
        } else {
            coefficients_.spanCoef = c;
        }
        return convert(Variant::Full, raw_, type_, coefficients_);
    }

    // Before every step; false once the limit is reached.
    bool takeStep() {
        // The counter is reset per search, not per pass, so the limit covers all three step sizes
        // together.
        if (*plan_.counter >= g_stepLimit) return false;
        ++*plan_.counter;
        return true;
    }

    Outcome pass(double& c, double step) {
        const Converted first = evaluate(c);
        if (plan_.checksBurnout && first.burnout == 1) return Outcome::Burnout;
        double y = first.value;
        // NaN never reaches the target: the walk would end only at the step
        // limit, and without this a NaN first value would end as "found".
        if (std::isnan(y) || std::isnan(target_)) return Outcome::TimeOut;
        // Relies on the value rising with c: below the target it steps up, above it steps down,
        // and it stops at the first value that reaches or crosses it. An exact match takes no
        // step.
        if (y < target_) {
            do {
                if (!takeStep()) return Outcome::TimeOut;
                c = c + step;
                y = evaluate(c).value;
                if (std::isnan(y)) return Outcome::TimeOut;
            } while (!(y >= target_));
        } else if (y > target_) {
            do {
                if (!takeStep()) return Outcome::TimeOut;
                c = c - step;
                y = evaluate(c).value;
                if (std::isnan(y)) return Outcome::TimeOut;
            } while (!(y <= target_));
        }
        return Outcome::Done;
    }

    SearchKind kind_;
    const SearchPlan& plan_;
    std::uint32_t type_;
    double target_;
    std::uint32_t raw_;
    ChannelCoefficients coefficients_;
};

}  // namespace

bool search(SearchKind kind, std::uint32_t type, double target, std::uint32_t raw, const ChannelCoefficients& fixed,
            double* found) {
    const SearchPlan plan = planOf(kind);
    *plan.counter = 0;
    ChannelCoefficients coefficients = fixed;
    if (kind == SearchKind::Zero && coefficients.spanCoef == 0.0) coefficients.spanCoef = 1.0;
    double c = plan.start;
    switch (Walk(kind, plan, type, target, raw, coefficients).run(c)) {
    case Outcome::Done: *found = c; return true;
    case Outcome::Burnout: showErrorBox(kBurnoutText, plan.caption); return false;
    case Outcome::TimeOut: showErrorBox(kTimeOutText, plan.caption); return false;
    }
    return false;
}

// Gives the steps of the latest search of that kind, since the counter is reset only when the next
// one starts.
std::uint32_t stepCount(SearchKind kind) { return kind == SearchKind::Zero ? g_zeroStepCount : g_spanStepCount; }

void setStepLimitForTesting(std::uint32_t limit) { g_stepLimit = limit; }

}  // namespace quelt::scaling
