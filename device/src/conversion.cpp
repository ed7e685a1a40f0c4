// Conversion of a channel's raw count with the card's stored settings, the
// zero and span calibration of a channel, and the auto-zero measurement.
#include <array>
#include <cstring>

#include "conversion.h"

#include "acquisition.h"
#include "driver_state.h"
#include "transport.h"
#include "words.h"

#include "QueltScp.h"
#include "quelt/platform/clock.h"
#include "quelt/sensor_types.h"

namespace quelt::device {
namespace {

constexpr int kCalibrationReads = 16;
constexpr std::int64_t kAutoZeroSettlingMs = 500;
constexpr std::uint32_t kOffsetBinaryZero = 0x8000u;

// Mean raw word of a channel over 16 snapshots; false when any read failed,
// so a calibration never runs on words left over from an earlier read.
bool meanOfSnapshots(std::uint8_t card, std::uint8_t channel, std::uint32_t& mean) {
    std::uint32_t sum = 0;
    std::uint32_t values[kSnapshotValues] = {};
    GpsTime gps{};
    double boardTemperature = 0.0;
    int supply = 0;
    for (int i = 0; i < kCalibrationReads; ++i) {
        if (!readSnapshot(card, values, gps, boardTemperature, supply, 0)) return false;
        sum += values[channel];  // wraps at 2^32 as the unit's own tools do
    }
    vQueltColdJunctionCompensator(boardTemperature);
    mean = sum >> 4;
    return true;
}

}  // namespace

bool calibrate(std::uint8_t card, std::uint8_t channel, Coefficient which) {
    if (!isValidCard(card) || channel >= kChannels) return false;
    UnitRecord rec = recordOf(card);
    std::uint32_t raw = 0;
    if (!meanOfSnapshots(card, channel, raw)) return false;
    const std::int16_t autoZero = driverState().autoZeroValue[card];
    double result = 0.0;
    int found = 0;
    if (which == Coefficient::Zero) {
        found =
            bQueltZeroAdjust(rec.sensorType[channel], rec.zeroPosition[channel], raw, rec.spanCoef[channel], &result,
                             autoZero, rec.preScale[channel], rec.beforeLower[channel], rec.afterLower[channel]);
        if (found == 1) rec.zeroCoef[channel] = result;
    } else {
        found =
            bQueltSpanAdjust(rec.sensorType[channel], rec.gainPosition[channel], raw, rec.zeroCoef[channel], &result,
                             autoZero, rec.preScale[channel], rec.beforeLower[channel], rec.afterLower[channel]);
        if (found == 1) rec.spanCoef[channel] = result;
    }
    if (found == 1) recordOf(card) = rec;
    return found == 1;
}

namespace {

// Reads the window's new words; false when a snapshot read failed.
bool sampleAutoZero(std::uint8_t card, bool first, std::array<std::int32_t, 16>& window) {
    std::uint32_t values[kSnapshotValues] = {};
    GpsTime gps{};
    double boardTemperature = 0.0;
    int supply = 0;
    std::array<std::int32_t, 16> next = window;
    if (first) {
        for (std::size_t i = 0; i < 16; ++i) {
            if (!readSnapshot(card, values, gps, boardTemperature, supply, 0)) return false;
            next[i] = static_cast<std::int32_t>(values[0]);
        }
    } else {
        std::memmove(next.data() + 4, next.data(), 12 * sizeof(std::int32_t));
        if (!readSnapshot(card, values, gps, boardTemperature, supply, 0)) return false;
        for (std::size_t i = 0; i < 4; ++i) next[i] = static_cast<std::int32_t>(values[i]);
    }
    window = next;
    return true;
}

}  // namespace

double convertRaw(std::uint32_t raw, double coldJunction, int* burnout, int* alarm, std::uint8_t card,
                  std::uint8_t channel) {
    if (channel >= kChannels) {
        if (alarm) *alarm = 0;
        return 0.0;
    }
    // Read in place: called for every channel of every row, and nothing
    // changes the record during the call.
    const UnitRecord& rec = recordOf(card);
    const std::int16_t autoZero = driverState().autoZeroValue[recordSlot(card)];
    const std::uint32_t type = rec.sensorType[channel];
    int ignoredBurnout = 0;
    int* burnoutOut = burnout ? burnout : &ignoredBurnout;

    double value = 0.0;
    if (sensor::isCount(type) && rec.scaleOn[channel] == 0) {
        value = static_cast<double>(raw);
    } else {
        if (!sensor::isCount(type)) vQueltColdJunctionCompensator(coldJunction);
        value = dQueltLinear(raw, type, burnoutOut, rec.zeroCoef[channel], rec.spanCoef[channel], autoZero,
                             rec.preScale[channel], rec.beforeLower[channel], rec.afterLower[channel]);
    }
    const std::uint32_t state = dwQueltAlarm(static_cast<std::uint32_t>(rec.alarmMode[channel]), value,
                                             rec.alarmUpper[channel], rec.alarmLower[channel]);
    if (alarm) *alarm = static_cast<int>(state);
    return sensor::takesInfrasoundGain(type) ? value * rec.infrasoundGain : value;
}

void clearCoefficients(std::uint8_t card, std::uint8_t channel) {
    if (channel >= kChannels) return;
    UnitRecord rec = recordOf(card);
    rec.zeroCoef[channel] = 0.0;
    rec.spanCoef[channel] = 1.0;
    recordOf(card) = rec;
}

bool measureAutoZero(std::uint8_t card) {
    if (!isValidCard(card)) return false;
    DriverState& state = driverState();
    const bool first = !state.autoZeroDone[card];
    if (first) {
        // Until a full window has been read, every position stands for no
        // offset (0x8000 in offset binary). A sliding update after a first
        // measurement that failed then averages its own readings with zeros,
        // instead of taking unread positions as full negative scale.
        state.autoZeroSamples[card].fill(static_cast<std::int32_t>(kOffsetBinaryZero));
    }
    state.autoZeroDone[card] = true;

    std::uint32_t inputRanges = 0;
    if (!readRegister(reg::kInputRange, &inputRanges, card)) return false;
    if (!writeRegister(reg::kInputRange, 0, card)) return false;
    if (!writeRegister(reg::kAutoZero, 0, card)) return false;
    platform::sleepMs(kAutoZeroSettlingMs);

    // A failed reading leaves the window and the value as they were; the
    // inputs are still switched back.
    const bool sampled = sampleAutoZero(card, first, state.autoZeroSamples[card]);
    if (sampled) {
        std::uint32_t window[16];
        for (std::size_t i = 0; i < 16; ++i) window[i] = static_cast<std::uint32_t>(state.autoZeroSamples[card][i]);
        state.autoZeroValue[card] = autoZeroValueOf(window);
    }
    if (!writeRegister(reg::kAutoZero, 1, card)) return false;
    if (!writeRegister(reg::kInputRange, inputRanges, card)) return false;
    return sampled;
}

}  // namespace quelt::device
