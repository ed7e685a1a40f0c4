// Sensor types: the channel defaults a type brings and the order in which
// the operator steps through the types of a channel.
#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "driver_state.h"
#include "records.h"

namespace quelt::device {
namespace {

constexpr double kCounterTop = 4294967294.0;

struct TypeDefaults {
    double gainPosition;
    double afterUpper;
    double afterLower;
    double beforeUpper;
    double beforeLower;
    double alarmUpper;
    std::optional<double> alarmLower = {};
    std::optional<double> zeroPosition = {};
    bool scaleOn = false;
    bool outputTimesGain = false;  // output range scales with infrasoundGain
};

constexpr TypeDefaults kCounterRow{1, kCounterTop, 0, kCounterTop, 0, kCounterTop};

TypeDefaults defaultsOf(uint32_t type) {
    switch (type) {
    case 1: return {1100, 1400, -240, 1400, -240, 1120};
    case 2: return {220, 250, 0, 1400, -240, 100};
    case 3: return {1000, 1200, -200, 1200, -200, 960};
    case 4: return {170, 190, 0, 1200, -200, 100};
    case 5: return {800, 1000, -200, 1000, -200, 800};
    case 6: return {140, 155, 0, 1000, -200, 100};
    case 7: return {300, 400, -200, 400, -200, 320};
    case 8: return {195, 215, 0, 400, -200, 100};
    case 9: case 11: return {1400, 1760, -50, 1760, -50, 1410};
    case 10: return {885, 955, 0, 1760, -50, 300};
    case 12: return {950, 1040, 0, 1760, -50, 1410};
    case 13: return {1000, 1300, -200, 1300, -200, 1040};
    case 14: return {290, 320, 0, 1300, -200, 100};
    case 15: return {1400, 1800, 200, 1800, 200, 1440, 200, 600};
    case 16: return {1400, 1495, 0, 1800, 200, 500, 200};
    case 17: return {600, 800, 0, 800, 0, 640};
    case 18: return {400, 500, 0, 500, 0, 400};
    case 19: return {9, 10, -10, 10, -10, 9, -9};
    case 20: return {90, 100, -100, 100, -100, 90, -90};
    case 21: return {900, 1000, -1000, 1000, -1000, 900, -900};
    case 22: return {9000, 10000, -10000, 10000, -10000, 9000, -9000};
    case 23: case 24: case 25: return {20, 20, 4, 20, 4, 19, 5, 4};
    case 26: return {65535, 4096, 0, 65535, 0, 58982, 6554, {}, true};
    case 27: case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 35:
    case 39: case 40:
        return kCounterRow;
    case 36: case 41: return {1, 378536, -378536, 18874368, 14680064, kCounterTop, {}, {}, true, true};
    case 37: case 38: return {1, 81.92, 0, 2097152, 0, kCounterTop, {}, {}, true};
    case 42: case 44: return {1, 5000, -5000, 16804916, 16749516, kCounterTop, {}, {}, true, true};
    case 43: case 45: return {1, 500, -500, 16779986, 16774446, kCounterTop, {}, {}, true, true};
    case 46: return {3000, 3347, 0, 65535, 0, 1000, {}, {}, true};
    case 47: return {100, 110, 10, 39999, 0, 100, {}, {}, true};
    case 48: return {100, 115, 15, 65535, 2789, 100, {}, {}, true};
    case 49: return {3000, 71050, -71050, 65535, 0, 50000, {}, {}, true};
    case 50: return {1, 1048575.9995, 0, kCounterTop, 0, 2000, {}, {}, true};
    case 51: return {1, 42949672.94, 0, kCounterTop, 0, 65, {}, {}, true};
    default:  // 0 and every code above 51
        return {9000, 10000, -10000, 10000, -10000, 10000, -10000};
    }
}

// Selection lists; the extended part starts at the given index.
constexpr std::array<uint32_t, 31> kAnalogueList{0,  1,  3,  5,  7,  9,  11, 13, 15, 2,  4,
                                                 6,  8,  10, 12, 14, 16, 17, 18, 19, 20, 21,
                                                 22, 23, 24, 25, 26, 46, 47, 48, 49};
constexpr std::size_t kAnalogueBasic = 27;
constexpr std::array<uint32_t, 18> kCounterList{0,  27, 28, 29, 30, 31, 32, 33, 34,
                                                36, 44, 45, 37, 41, 42, 43, 50, 51};
constexpr std::size_t kCounterBasic = 9;

} // namespace

void applySensorTypeDefaults(UnitRecord& rec, uint32_t type, uint8_t channel) {
    if (channel >= kChannels) return;
    const TypeDefaults d = defaultsOf(type);
    const double g = d.outputTimesGain ? rec.infrasoundGain : 1.0;
    rec.sensorType[channel] = type;
    rec.scaleOn[channel] = d.scaleOn ? 1 : 0;
    rec.alarmMode[channel] = 0;
    rec.zeroCoef[channel] = 0.0;
    rec.zeroPosition[channel] = d.zeroPosition.value_or(0.0);
    rec.spanCoef[channel] = 1.0;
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
    if (it == full.end()) return analogue ? 22 : 33;
    const std::size_t index = static_cast<std::size_t>(it - full.begin());
    const std::size_t size = extended ? full.size() : basic;
    if (index >= size) return up ? 0 : full[basic - 1];  // extended type, list not extended
    if (up) return full[(index + 1) % size];
    return full[(index + size - 1) % size];
}

bool storeSensorTypeDefaults(uint32_t type, uint8_t card, uint8_t channel) {
    // A channel outside 0-11 has no entry to change: refused, nothing stored.
    if (channel >= kChannels) return false;
    DriverState& s = driverState();
    s.scratch = recordOf(card);
    applySensorTypeDefaults(s.scratch, type, channel);
    recordOf(card) = s.scratch;
    return true;
}

} // namespace quelt::device
