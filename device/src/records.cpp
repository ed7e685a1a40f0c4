// Record store: factory defaults and the take-over of a caller's channel
// settings.
#include "records.h"

#include <cstring>

#include "QueltScp.h"
#include "quelt/sensor_types.h"
#include "config_registers.h"
#include "driver_state.h"

namespace quelt::device {

void fillFactoryDefaults(UnitRecord& rec) {
    // Must come first: it gives 0 to every field not named below, among them scaleOn, alarmMode,
    // zeroCoef and zeroPosition. A new field whose default is not zero needs its own line after
    // this one.
    std::memset(&rec, 0, sizeof rec);
    rec.clockDivider = 0xBFFF;
    rec.reg5Nibble0 = 1;
    rec.reg11Low12 = 10;
    rec.infrasoundGain = 2.0;
    rec.reg7Bit28 = 1;
    rec.reg7Bits8to9 = 1;
    rec.reg7Bits10to11 = 1;
    rec.reg7Bits12to13 = 1;
    rec.reg7Bits14to15 = 1;
    rec.hardwareLpf = 1;
    for (std::size_t k = 0; k < kChannels; ++k) {
        const bool analogue = k < kAnalogueChannels;
        // This is 2^32 - 2, one below the largest 32-bit count.
        const double counterTop = 4294967294.0;
        rec.sensorType[k] = analogue ? sensor::kVoltage10V : sensor::kUpDownCounter;
        rec.gainPosition[k] = analogue ? 9000.0 : 1.0;
        rec.spanCoef[k] = 1.0;
        rec.afterUpper[k] = analogue ? 10000.0 : counterTop;
        rec.afterLower[k] = analogue ? -10000.0 : 0.0;
        rec.beforeUpper[k] = analogue ? 10000.0 : counterTop;
        rec.beforeLower[k] = analogue ? -10000.0 : 0.0;
        rec.alarmUpper[k] = analogue ? 9000.0 : counterTop;
        rec.alarmLower[k] = analogue ? -9000.0 : 0.0;
        rec.preScale[k] = 1.0;
    }
}

namespace {

double preScaleOf(const UnitRecord& rec, std::size_t k) {
    // With scaling off the factor is a neutral 1.0 and the ranges are not looked at.
    if (rec.scaleOn[k] == 0) return 1.0;
    return dQueltPreScall(rec.sensorType[k], rec.afterUpper[k], rec.afterLower[k], rec.beforeUpper[k],
                          rec.beforeLower[k]);
}

}  // namespace

void recomputePreScale(UnitRecord& rec) {
    for (std::size_t k = 0; k < kChannels; ++k) rec.preScale[k] = preScaleOf(rec, k);
}

bool setupChannels(const UnitRecord& src, bool withCoefficients, uint8_t card) {
    DriverState& s = driverState();
    if (!isValidCard(card)) return false;
    UnitRecord& w = s.scratch;
    // Starts from the stored record, so fields outside the channel settings, such as clockDivider,
    // survive. The slot itself is replaced only after the loop, when all channels are complete.
    w = s.slots[card];
    for (std::size_t k = 0; k < kChannels; ++k) {
        w.sensorType[k] = src.sensorType[k];
        w.zeroPosition[k] = src.zeroPosition[k];
        w.gainPosition[k] = src.gainPosition[k];
        if (withCoefficients) {
            w.zeroCoef[k] = src.zeroCoef[k];
            w.spanCoef[k] = src.spanCoef[k];
        }
        w.scaleOn[k] = src.scaleOn[k];
        w.afterUpper[k] = src.afterUpper[k];
        w.afterLower[k] = src.afterLower[k];
        w.beforeUpper[k] = src.beforeUpper[k];
        w.beforeLower[k] = src.beforeLower[k];
        // Has to follow the copies of the type, the switch and the four ranges, because preScaleOf
        // reads them from w. Placed earlier, it would compute the factor from the card's previous
        // settings.
        w.preScale[k] = preScaleOf(w, k);
        w.alarmMode[k] = src.alarmMode[k];
        w.alarmUpper[k] = src.alarmUpper[k];
        w.alarmLower[k] = src.alarmLower[k];
    }
    s.slots[card] = w;
    // A card whose unit is down keeps the settings all the same: the retry
    // that reopens it writes its record to the unit.
    if (!s.cardOpen[card]) return false;
    return writeConfiguration(w, card);
}

}  // namespace quelt::device
