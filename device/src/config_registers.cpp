// Configuration registers: packing and the run/stop write sequence.
#include "config_registers.h"

#include <quelt/sensor_types.h>

#include "errors.h"
#include "transport.h"

namespace quelt::device {
namespace {

// Going unsigned before masking and shifting makes negative fields wrap modulo 2^32: u(-1) & 0xF
// is 15.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// high x 2^16 + low 16 bits, modulo 2^32.
uint32_t halves(int32_t high, int32_t low) { return (u(high) << 16) + (u(low) & 0xFFFFu); }

// Each field is cut to its width before the shift, so an oversized value cannot spill into its
// neighbour. Nibbles 0 and 1 with runFlag 1 and the rest 0 give 0x110.
uint32_t register5(const UnitRecord& r) {
    uint32_t v = (u(r.reg5Nibble0) & 0xF) | (u(r.reg5Nibble1) & 0xF) << 4 | (u(r.runFlag) & 1) << 8 |
                 (u(r.reg5Bits9to12) & 0xF) << 9 | (u(r.reg5Bits13to16) & 0xF) << 13 | (u(r.infrasoundMode) & 1) << 17 |
                 (u(r.hardwareLpf) & 1) << 18 | (u(r.reg5Bits19to30) & 0xFFF) << 19;
    if (r.reg5Bits19to30 != 0) v |= 1u << 31;
    return v;
}

uint32_t register7(const UnitRecord& r) {
    uint32_t v = 0;
    for (int i = 0; i < kCounterChannels; ++i) v |= (u(r.counterReset[i]) & 1) << i;
    v |= (u(r.reg7Bit4) & 1) << 4 | (u(r.reg7Bit5) & 1) << 5 | (u(r.reg7Bit6) & 1) << 6 | (u(r.reg7Bit7) & 1) << 7;
    v |= (u(r.reg7Bits8to9) & 3) << 8 | (u(r.reg7Bits10to11) & 3) << 10 | (u(r.reg7Bits12to13) & 3) << 12 |
         (u(r.reg7Bits14to15) & 3) << 14;
    // Counter i fills the three bits from 16 + 3 * i, so counter 2 starts at bit 22; a code above
    // 7 would run into the next field.
    for (int i = 0; i < kCounterChannels; ++i)
        v |= counterModeCode(r.sensorType[kAnalogueChannels + i]) << (16 + 3 * i);
    v |= (u(r.reg7Bit28) & 1) << 28;
    return v;
}

// Four bits per channel, channel 0 lowest: codes 4 and 8 on channels 0 and 1, with 0 elsewhere,
// give 0x84.
uint32_t register13(const UnitRecord& r) {
    uint32_t v = 0;
    for (int k = 0; k < kAnalogueChannels; ++k) v |= inputRangeCode(r.sensorType[k]) << (4 * k);
    return v;
}

}  // namespace

// The code is the type's distance from kEncoder4x, so the numbering of the counter types decides
// what the unit receives.
uint32_t counterModeCode(uint32_t sensorType) {
    if (sensor::isCounterMode(sensorType)) return sensorType - sensor::kEncoder4x;
    return 6;
}

uint32_t inputRangeCode(uint32_t t) {
    using namespace sensor;
    // Odd codes are the thermocouples on the wide range, even ones the narrow.
    if (t >= kThermocoupleK && t <= kThermocoupleBNarrow) return (t % 2 == 1) ? 4 : 6;
    switch (t) {
    case kVoltage100mV: return 4;
    case kVoltage10mV: return 6;
    case kPt100:
    case kJPt100: return 3;
    case kVoltage1V:
    case kCurrentLoop47Ohm: return 2;
    case kVoltage4096mV:
    case kAccelerometer:
    case kSoundLevel:
    case kBarometer:
    case kInfrasoundHighBand: return 8;
    default: return 0;
    }
}

uint32_t configRegisterValue(const UnitRecord& r, uint8_t reg) {
    switch (reg) {
    case reg::kClockDivider: return unit::clockDividerRegister(u(r.clockDivider));
    // The low half is cut to 16 bits before the addition, so a negative one does not borrow from
    // the high half: high 1 and low -1 give 0x1FFFF.
    case reg::kHeader2: return halves(r.reg2High, r.reg2Low);
    case reg::kHeader3: return halves(r.reg3High, r.reg3Low);
    case reg::kHeader4: return halves(r.reg4High, r.reg4Low);
    case reg::kMode: return register5(r);
    case reg::kHeader6: return halves(r.reg6High, r.reg6Low);
    case reg::kCounterControl: return register7(r);
    case reg::kHeader8: return u(r.reg8);
    case reg::kHeader9: return halves(r.reg9High, r.reg9Low);
    case reg::kHeader10: return halves(r.reg10High, r.reg10Low);
    case reg::kHeader11: return (u(r.reg11High8) << 24) + (u(r.reg11Low12) & 0xFFFu);
    case reg::kInputRange: return register13(r);
    // Inverted: a selection of 1 writes 0, other values write 1.
    case reg::kAutoZero: return r.reg14Select == 1 ? 0 : 1;
    default: return 0;
    }
}

bool writeConfiguration(const UnitRecord& rec, uint8_t card) {
    DriverState& s = driverState();
    if (!isValidCard(card) || !s.cardOpen[card]) return false;
    const UnitRecord copy = rec;  // rec may be the scratch record or a slot
    // Stored before the first write, so the slot holds this record even when registers fail.
    s.slots[card] = copy;
    std::array<bool, kConfigWriteOrder.size()> ok{};
    for (std::size_t i = 0; i < kConfigWriteOrder.size(); ++i) {
        const uint8_t reg = kConfigWriteOrder[i];
        ok[i] = writeRegister(reg, configRegisterValue(copy, reg), card);
    }
    // Failures are reported only after the last write, so no box comes between two registers.
    bool result = true;
    for (bool done : ok) {
        if (done) continue;
        showErrorCode(ErrorCode::registerWrite);
        result = false;
    }
    return result;
}

bool configureCard(const UnitRecord& rec, uint8_t card) {
    if (rec.runFlag == 1) return writeConfiguration(rec, card);
    if (rec.runFlag != 0) return true;
    // Only the register 5 nibbles differ from rec. Each pass also stores its record in the slot,
    // so the order matters: the second leaves rec there, not the stop copy.
    UnitRecord stopCopy = rec;
    stopCopy.reg5Nibble0 = 0;
    stopCopy.reg5Nibble1 = 1;
    const bool first = writeConfiguration(stopCopy, card);
    // Kept apart from the final && so that rec is still written when the stop copy failed.
    const bool second = writeConfiguration(rec, card);
    return first && second;
}

}  // namespace quelt::device
