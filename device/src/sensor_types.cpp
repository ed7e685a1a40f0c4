// Sensor types: the channel defaults a type brings and the order in which
// the operator steps through the types of a channel.
#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "driver_state.h"
#include "records.h"

#include "quelt/sensor_types.h"

namespace quelt::device {
namespace {

constexpr double kCounterTop = 4294967294.0;

// The rows in defaultsOf fill these fields by position, so reordering them or inserting one in the
// middle would silently shift the values of every row.
struct TypeDefaults {
    double gainPosition;
    double afterUpper;
    double afterLower;
    double beforeUpper;
    double beforeLower;
    double alarmUpper;
    // Empty means that the row gives no value, and applySensorTypeDefaults then stores 0.0. The
    // same holds for zeroPosition.
    std::optional<double> alarmLower = {};
    std::optional<double> zeroPosition = {};
    bool scaleOn = false;
    bool outputTimesGain = false;  // output range scales with infrasoundGain
};

constexpr TypeDefaults kCounterRow{1, kCounterTop, 0, kCounterTop, 0, kCounterTop};

TypeDefaults defaultsOf(uint32_t type) {
    using namespace sensor;
    switch (type) {
    case kThermocoupleK: return {1100, 1400, -240, 1400, -240, 1120};
    case kThermocoupleKNarrow: return {220, 250, 0, 1400, -240, 100};
    case kThermocoupleJ: return {1000, 1200, -200, 1200, -200, 960};
    case kThermocoupleJNarrow: return {170, 190, 0, 1200, -200, 100};
    case kThermocoupleE: return {800, 1000, -200, 1000, -200, 800};
    case kThermocoupleENarrow: return {140, 155, 0, 1000, -200, 100};
    case kThermocoupleT: return {300, 400, -200, 400, -200, 320};
    case kThermocoupleTNarrow: return {195, 215, 0, 400, -200, 100};
    case kThermocoupleR:
    case kThermocoupleS: return {1400, 1760, -50, 1760, -50, 1410};
    case kThermocoupleRNarrow: return {885, 955, 0, 1760, -50, 300};
    case kThermocoupleSNarrow: return {950, 1040, 0, 1760, -50, 1410};
    case kThermocoupleN: return {1000, 1300, -200, 1300, -200, 1040};
    case kThermocoupleNNarrow: return {290, 320, 0, 1300, -200, 100};
    // A row with both optional values: the alarm runs from 200 to 1440 and the zero position is
    // 600. The narrow row below stops after its lower alarm limit of 200, so its zero position
    // becomes 0.
    case kThermocoupleB: return {1400, 1800, 200, 1800, 200, 1440, 200, 600};
    case kThermocoupleBNarrow: return {1400, 1495, 0, 1800, 200, 500, 200};
    case kPt100: return {600, 800, 0, 800, 0, 640};
    case kJPt100: return {400, 500, 0, 500, 0, 400};
    case kVoltage10mV: return {9, 10, -10, 10, -10, 9, -9};
    case kVoltage100mV: return {90, 100, -100, 100, -100, 90, -90};
    case kVoltage1V: return {900, 1000, -1000, 1000, -1000, 900, -900};
    case kVoltage10V: return {9000, 10000, -10000, 10000, -10000, 9000, -9000};
    case kCurrentLoop500Ohm:
    case kCurrentLoop350Ohm:
    // A 4 to 20 range does not start at 0, so the zero position is given as 4; the alarm limits 5
    // and 19 lie just inside the range.
    case kCurrentLoop47Ohm: return {20, 20, 4, 20, 4, 19, 5, 4};
    // Maps 0 to 65535 onto 0 to 4096. The alarm limits are about 10% and 90% of the range before
    // scaling, not of the range after it. The empty braces hold the place of zeroPosition so that
    // true lands on scaleOn.
    case kVoltage4096mV: return {65535, 4096, 0, 65535, 0, 58982, 6554, {}, true};
    case kEncoder4x:
    case kEncoder4xZ:
    case kEncoder2x:
    case kEncoder2xZ:
    case kEncoder1x:
    case kEncoder1xZ:
    case kUpDownCounter:
    case kUpDownCounterZ:
    case kSpareCounter35:
    case kSpareCounter39:
    case kSpareCounter40: return kCounterRow;
    case kInfrasoundDcWide:
    // The wide, middle and narrow infrasound rows are all centred on 16777216, which maps to 0,
    // and share one slope of about 0.1805: 10000/55400 for the middle row, 1000/5540 for the
    // narrow one. Changing one end alone would shift the zero.
    case kInfrasoundAcWide: return {1, 378536, -378536, 18874368, 14680064, kCounterTop, {}, {}, true, true};
    case kPqz21Temperature:
    case kPqz21TemperatureSame: return {1, 81.92, 0, 2097152, 0, kCounterTop, {}, {}, true};
    case kInfrasoundAcMiddle:
    case kInfrasoundDcMiddle: return {1, 5000, -5000, 16804916, 16749516, kCounterTop, {}, {}, true, true};
    case kInfrasoundAcNarrow:
    case kInfrasoundDcNarrow: return {1, 500, -500, 16779986, 16774446, kCounterTop, {}, {}, true, true};
    case kAccelerometer: return {3000, 3347, 0, 65535, 0, 1000, {}, {}, true};
    case kSoundLevel: return {100, 110, 10, 39999, 0, 100, {}, {}, true};
    case kBarometer: return {100, 115, 15, 65535, 2789, 100, {}, {}, true};
    case kInfrasoundHighBand: return {3000, 71050, -71050, 65535, 0, 50000, {}, {}, true};
    // The upper end is kCounterTop / 4096, so the scaling amounts to a division by 4096. In the
    // row below it is kCounterTop / 100.
    case kInfrasoundLowBand: return {1, 1048575.9995, 0, kCounterTop, 0, 2000, {}, {}, true};
    case kPqz24Temperature: return {1, 42949672.94, 0, kCounterTop, 0, 65, {}, {}, true};
    default:  // kUnused and every code above kLastKnown
        // Same ranges as kVoltage10V, but with the alarm limits at the full ±10000 instead of
        // ±9000.
        return {9000, 10000, -10000, 10000, -10000, 10000, -10000};
    }
}

// Selection lists; the extended part starts at the given index.
using namespace sensor;
constexpr std::array<uint32_t, 31> kAnalogueList{
    kUnused, kThermocoupleK, kThermocoupleJ, kThermocoupleE, kThermocoupleT, kThermocoupleR, kThermocoupleS,
    kThermocoupleN, kThermocoupleB, kThermocoupleKNarrow, kThermocoupleJNarrow, kThermocoupleENarrow,
    kThermocoupleTNarrow, kThermocoupleRNarrow, kThermocoupleSNarrow, kThermocoupleNNarrow, kThermocoupleBNarrow,
    kPt100, kJPt100, kVoltage10mV, kVoltage100mV, kVoltage1V, kVoltage10V, kCurrentLoop500Ohm, kCurrentLoop350Ohm,
    kCurrentLoop47Ohm, kVoltage4096mV,
    // extended
    kAccelerometer, kSoundLevel, kBarometer, kInfrasoundHighBand};
// Number of entries before the extended part, which makes kVoltage4096mV at index 26 the last
// basic type. It has to change whenever a basic type is added or removed, or the split falls in
// the wrong place.
constexpr std::size_t kAnalogueBasic = 27;
constexpr std::array<uint32_t, 18> kCounterList{
    kUnused, kEncoder4x, kEncoder4xZ, kEncoder2x, kEncoder2xZ, kEncoder1x, kEncoder1xZ, kUpDownCounter, kUpDownCounterZ,
    // extended
    kInfrasoundDcWide, kInfrasoundDcMiddle, kInfrasoundDcNarrow, kPqz21Temperature, kInfrasoundAcWide,
    kInfrasoundAcMiddle, kInfrasoundAcNarrow, kInfrasoundLowBand, kPqz24Temperature};
// The same split for the counter list: kUnused, six encoder types and two up/down counters.
constexpr std::size_t kCounterBasic = 9;

}  // namespace

void applySensorTypeDefaults(UnitRecord& rec, uint32_t type, uint8_t channel) {
    if (channel >= kChannels) return;
    const TypeDefaults d = defaultsOf(type);
    // Read from the record, so infrasoundGain must hold its final value before the type is
    // applied. With the factory gain of 2.0, kInfrasoundDcMiddle gets an output range of ±10000
    // instead of ±5000; the range before scaling is not multiplied.
    const double g = d.outputTimesGain ? rec.infrasoundGain : 1.0;
    rec.sensorType[channel] = type;
    rec.scaleOn[channel] = d.scaleOn ? 1 : 0;
    rec.alarmMode[channel] = 0;
    rec.zeroCoef[channel] = 0.0;
    rec.zeroPosition[channel] = d.zeroPosition.value_or(0.0);
    rec.spanCoef[channel] = 1.0;
    // A neutral start value; the factor that matches the ranges comes from recomputePreScale or
    // setupChannels.
    rec.preScale[channel] = 1.0;
    rec.alarmLower[channel] = d.alarmLower.value_or(0.0);
    rec.gainPosition[channel] = d.gainPosition;
    rec.afterUpper[channel] = d.afterUpper * g;
    rec.afterLower[channel] = d.afterLower * g;
    rec.beforeUpper[channel] = d.beforeUpper;
    rec.beforeLower[channel] = d.beforeLower;
    rec.alarmUpper[channel] = d.alarmUpper;
}

uint32_t nextSensorType(uint32_t current, uint32_t channel, bool extended, bool up) {
    const bool analogue = channel < kAnalogueChannels;
    const std::span<const uint32_t> full =
        analogue ? std::span<const uint32_t>(kAnalogueList) : std::span<const uint32_t>(kCounterList);
    const std::size_t basic = analogue ? kAnalogueBasic : kCounterBasic;
    const auto it = std::find(full.begin(), full.end(), current);
    // Also reached by types that have defaults but no place in the list, such as kSpareCounter35,
    // and by a type from the other kind of channel. Stepping then restarts at a common type in
    // either direction.
    if (it == full.end()) return analogue ? kVoltage10V : kUpDownCounter;
    const std::size_t index = static_cast<std::size_t>(it - full.begin());
    const std::size_t size = extended ? full.size() : basic;
    // Without this test the modulo below would land on an unrelated basic type. From kBarometer
    // with the basic list, down gives kVoltage4096mV and up gives 0.
    if (index >= size) return up ? 0 : full[basic - 1];  // extended type, list not extended
    if (up) return full[(index + 1) % size];
    // Adding size before subtracting keeps the unsigned index from wrapping below zero: index 0 in
    // a list of 27 gives 26, the last entry.
    return full[(index + size - 1) % size];
}

bool storeSensorTypeDefaults(uint32_t type, uint8_t card, uint8_t channel) {
    // A channel outside 0-11 has no entry to change: refused, nothing stored.
    if (channel >= kChannels) return false;
    DriverState& s = driverState();
    // The defaults are applied to a copy because they depend on the record's own infrasoundGain
    // and touch one channel only; all other fields return unchanged.
    s.scratch = recordOf(card);
    applySensorTypeDefaults(s.scratch, type, channel);
    recordOf(card) = s.scratch;
    return true;
}

}  // namespace quelt::device
