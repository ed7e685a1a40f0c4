/*
 * Converts raw counts to engineering values by looking up a rule for the type code and running it
 * down one shared path. The rules are built at compile time, so a conversion only indexes a table,
 * with plain analogue as the rule for codes past its end. `convert` takes the base value from the
 * type's group, applies the sensor's own conversion, tests for burn-out and scales last, though
 * thermometers return unscaled. The cold-junction temperature is the only mutable state; a new
 * value takes effect in later thermocouple conversions on all channels.
 */
#include "conversion.h"

#include <atomic>

#include "segments.h"

#include "quelt/sensor_types.h"

namespace quelt::scaling {
namespace {

// The sampling timer thread may store it while the user-interface thread
// converts; relaxed atomics cost nothing here and keep that defined.
std::atomic<double> g_coldJunction{0.0};

// A thermocouple table returns 1/16.384 or 1/32.768 degree per unit.
constexpr double kDivisor16 = 16.383998322278572;  // 1 / 0.0610351625
constexpr double kDivisor32 = 32.767996644557144;  // 1 / 0.03051758125
// Count at which the resistance thermometers read 0 degrees.
constexpr double kResistanceOffset = 6553.5993;

enum class Group { Analogue, Unsigned16, Count };
enum class Kind { Plain, Thermocouple, Resistance, Linear, SoundLevel };
// The side of the limit that signals an open sensor; a value exactly on the limit is not flagged.
enum class Burnout { Never, Below, Above };

// The defaults describe a plain analogue input, so each builder below sets just the fields that
// differ. A field that the type's kind does not use is ignored: `gain`, for example, has no effect
// on linear types.
struct TypeRule {
    Group group = Group::Analogue;
    Kind kind = Kind::Plain;
    bool tenthCounts = false;  // the ten times more sensitive thermocouple range
    double gain = 1.0;
    TableId table = TableId::K;
    double divisor = 1.0;  // table divisor, or the shunt of a current loop
    double factor = 1.0;   // millivolts per count of the linear types
    Burnout burnout = Burnout::Never;
    double burnoutLimit = 0.0;
};

// The -350.0 limit is compared with the temperature after the cold junction is added, not with the
// bare table result.
constexpr TypeRule thermocouple(TableId table, double gain, double divisor, bool tenth) {
    TypeRule r;
    r.kind = Kind::Thermocouple;
    r.tenthCounts = tenth;
    r.gain = gain;
    r.table = table;
    r.divisor = divisor;
    r.burnout = Burnout::Below;
    r.burnoutLimit = -350.0;
    return r;
}

constexpr TypeRule resistance(TableId table, double burnoutAbove) {
    TypeRule r;
    r.kind = Kind::Resistance;
    r.gain = 1.2724;
    r.table = table;
    r.divisor = kDivisor32;
    r.burnout = Burnout::Above;
    r.burnoutLimit = burnoutAbove;
    return r;
}

// Millivolts divided by the shunt in ohms give milliamperes: 10000 counts on the 500 ohm loop are
// 3051.76 mV, or 6.10 mA. Voltage inputs pass a shunt of 1.0 and stay in millivolts. The loop
// limit of 3.0 is therefore in mA.
constexpr TypeRule linear(double factor, double shunt, bool loop) {
    TypeRule r;
    r.kind = Kind::Linear;
    r.factor = factor;
    r.divisor = shunt;
    if (loop) {
        r.burnout = Burnout::Below;
        r.burnoutLimit = 3.0;
    }
    return r;
}

constexpr TypeRule ofGroup(Group group, Kind kind = Kind::Plain) {
    TypeRule r;
    r.group = group;
    r.kind = kind;
    return r;
}

constexpr TypeRule ruleOf(std::uint32_t type) {
    using namespace sensor;
    switch (type) {
    case kThermocoupleK:
    // Both codes share one rule; the comparison sets `tenthCounts` for the narrow code alone.
    case kThermocoupleKNarrow: return thermocouple(TableId::K, 1.2497598, kDivisor16, type == kThermocoupleKNarrow);
    case kThermocoupleJ:
    case kThermocoupleJNarrow: return thermocouple(TableId::J, 1.2497598, kDivisor32, type == kThermocoupleJNarrow);
    case kThermocoupleE:
    case kThermocoupleENarrow: return thermocouple(TableId::E, 1.2497598, kDivisor32, type == kThermocoupleENarrow);
    case kThermocoupleT:
    case kThermocoupleTNarrow: return thermocouple(TableId::T, 2.3895704, kDivisor32, type == kThermocoupleTNarrow);
    case kThermocoupleR:
    case kThermocoupleRNarrow: return thermocouple(TableId::R, 4.55, kDivisor16, type == kThermocoupleRNarrow);
    case kThermocoupleS:
    case kThermocoupleSNarrow: return thermocouple(TableId::S, 4.55, kDivisor16, type == kThermocoupleSNarrow);
    case kThermocoupleN:
    case kThermocoupleNNarrow: return thermocouple(TableId::N, 2.0, kDivisor16, type == kThermocoupleNNarrow);
    case kThermocoupleB:
    case kThermocoupleBNarrow: return thermocouple(TableId::B, 2.0, kDivisor16, type == kThermocoupleBNarrow);
    case kPt100: return resistance(TableId::Pt100, 800.0);
    case kJPt100: return resistance(TableId::JPt100, 600.0);
    case kVoltage10mV: return linear(0.0003051758125, 1.0, false);
    case kVoltage100mV: return linear(0.003051758125, 1.0, false);
    case kVoltage1V: return linear(0.03051758125, 1.0, false);
    case kVoltage10V: return linear(0.3051758125, 1.0, false);
    case kCurrentLoop500Ohm: return linear(0.3051758125, 500.0, true);
    case kCurrentLoop350Ohm: return linear(0.3051758125, 350.0, true);
    case kCurrentLoop47Ohm: return linear(0.03051758125, 47.0, true);
    case kVoltage4096mV:
    case kAccelerometer:
    case kBarometer:
    case kInfrasoundHighBand: return ofGroup(Group::Unsigned16);
    case kSoundLevel: return ofGroup(Group::Unsigned16, Kind::SoundLevel);
    case kInfrasoundLowBand:
    case kPqz24Temperature: return ofGroup(Group::Count);
    default:
        if (isCount(type)) return ofGroup(Group::Count);
        return ofGroup(Group::Analogue);  // 0, 52 and above
    }
}

// One more than the last code, because the table is indexed directly by type and includes code 0.
constexpr std::uint32_t kKnownTypes = sensor::kLastKnown + 1;

struct RuleTable {
    TypeRule rules[kKnownTypes];
    constexpr RuleTable() : rules{} {
        for (std::uint32_t t = 0; t < kKnownTypes; ++t) rules[t] = ruleOf(t);
    }
};
constexpr RuleTable kRules;
constexpr TypeRule kBeyondKnown = ofGroup(Group::Analogue);

// The bound check must come before the indexing, since callers may pass any 32-bit code.
const TypeRule& rule(std::uint32_t type) { return type < kKnownTypes ? kRules.rules[type] : kBeyondKnown; }

// Count types use all 32 bits and ignore every coefficient; the other groups keep the low 16 bits.
// Auto-zero applies to the analogue group only.
double baseValue(Variant variant, const TypeRule& r, std::uint32_t raw, const ChannelCoefficients& c) {
    switch (r.group) {
    case Group::Count: return static_cast<double>(raw);
    case Group::Unsigned16: {
        double v = static_cast<double>(raw & 0xFFFFu);
        if (variant == Variant::Fast) return v;
        // Zero is added before the span multiplies: count 16 with zero 5 and span 2 gives 42, not
        // 37.
        v = v + c.zeroCoef;
        if (c.spanCoef != 0.0) v = v * c.spanCoef;
        return v;
    }
    case Group::Analogue: break;
    }
    // Offset binary: 0x8000 is zero, 0x0000 the most negative count.
    const std::int32_t sample = static_cast<std::int32_t>(raw & 0xFFFFu) - 0x8000;
    // Raw 0x8064 is 100 counts; auto-zero 60 and a zero coefficient of -40 bring it to 0.
    double v = static_cast<double>(sample) - static_cast<double>(c.autoZero) + c.zeroCoef;
    if (c.spanCoef != 0.0) v = v * c.spanCoef;
    // Comes after the coefficients, so those are in narrow-range counts. 30000 narrow counts
    // become 3000 and then share the wide range's gain and table.
    if (r.tenthCounts) v = v * 0.1;
    return v;
}

// Comparisons with NaN are false, so a NaN value is never reported as burn-out.
bool burnedOut(const TypeRule& r, double v) {
    switch (r.burnout) {
    case Burnout::Below: return v < r.burnoutLimit;
    case Burnout::Above: return v > r.burnoutLimit;
    case Burnout::Never: break;
    }
    return false;
}

}  // namespace

Converted convert(Variant variant, std::uint32_t raw, std::uint32_t type, const ChannelCoefficients& c) {
    const TypeRule& r = rule(type);
    double v = baseValue(variant, r, raw, c);
    bool thermometer = false;
    switch (r.kind) {
    case Kind::Thermocouple:
        v = v * r.gain;
        // The cold junction is in degrees, so it is added after the divisor has turned table units
        // into degrees.
        v = linearise(table(r.table), v) / r.divisor + g_coldJunction.load(std::memory_order_relaxed);
        thermometer = true;
        break;
    case Kind::Resistance:
        // The offset is in counts and must come off before the gain, so that 6553.5993 counts
        // enter the table as 0.
        v = v - kResistanceOffset;
        v = v * r.gain;
        v = linearise(table(r.table), v) / r.divisor;
        thermometer = true;
        break;
    case Kind::Linear: v = v * r.factor / r.divisor; break;
    case Kind::Plain:
    case Kind::SoundLevel: break;
    }
    // Tested before the final scaling, so the limits hold in the sensor's own unit whatever the
    // channel's scaling. The flag does not alter the value.
    const int burnout = variant == Variant::Full && burnedOut(r, v) ? 1 : 0;
    // Temperatures skip the linear scaling: `preScale`, `beforeLower` and `afterLower` have no
    // effect on them.
    if (thermometer) return {v, burnout};
    if (variant == Variant::Full && r.kind == Kind::SoundLevel) {
        return {v * 0.0625 / 54.114 + 40.0, burnout};
    }
    // With `beforeLower` 4, `preScale` 6.25 and `afterLower` 0, a 12 mA reading becomes 50.
    return {(v - c.beforeLower) * c.preScale + c.afterLower, burnout};
}

double coldJunctionTemperature() { return g_coldJunction.load(std::memory_order_relaxed); }

// The relaxed store makes the value itself free of tearing but does not order any other data
// between the threads.
void setColdJunctionTemperature(double celsius) { g_coldJunction.store(celsius, std::memory_order_relaxed); }

}  // namespace quelt::scaling
