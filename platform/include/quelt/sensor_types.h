// The sensor type codes of a channel (UnitRecord::sensorType), named once for
// the libraries that act on them: the device library (channel defaults,
// input ranges, counter modes, selection order) and the signal conditioning
// library (conversion, full-scale checks).
#pragma once

#include <cstdint>

namespace quelt::sensor {

inline constexpr std::uint32_t kUnused = 0;

// Thermocouples; each even code is the type below it on the unit's second,
// narrower input range.
inline constexpr std::uint32_t kThermocoupleK = 1;
inline constexpr std::uint32_t kThermocoupleKNarrow = 2;
inline constexpr std::uint32_t kThermocoupleJ = 3;
inline constexpr std::uint32_t kThermocoupleJNarrow = 4;
inline constexpr std::uint32_t kThermocoupleE = 5;
inline constexpr std::uint32_t kThermocoupleENarrow = 6;
inline constexpr std::uint32_t kThermocoupleT = 7;
inline constexpr std::uint32_t kThermocoupleTNarrow = 8;
inline constexpr std::uint32_t kThermocoupleR = 9;
inline constexpr std::uint32_t kThermocoupleRNarrow = 10;
inline constexpr std::uint32_t kThermocoupleS = 11;
inline constexpr std::uint32_t kThermocoupleSNarrow = 12;
inline constexpr std::uint32_t kThermocoupleN = 13;
inline constexpr std::uint32_t kThermocoupleNNarrow = 14;
inline constexpr std::uint32_t kThermocoupleB = 15;
inline constexpr std::uint32_t kThermocoupleBNarrow = 16;

inline constexpr std::uint32_t kPt100 = 17;
inline constexpr std::uint32_t kJPt100 = 18;

// Voltage inputs, values in mV.
inline constexpr std::uint32_t kVoltage10mV = 19;
inline constexpr std::uint32_t kVoltage100mV = 20;
inline constexpr std::uint32_t kVoltage1V = 21;
inline constexpr std::uint32_t kVoltage10V = 22;

// 4-20 mA current loops by their shunt.
inline constexpr std::uint32_t kCurrentLoop500Ohm = 23;
inline constexpr std::uint32_t kCurrentLoop350Ohm = 24;
inline constexpr std::uint32_t kCurrentLoop47Ohm = 25;

inline constexpr std::uint32_t kVoltage4096mV = 26;

// Counter inputs: encoders and up/down counters, without and with the Z input.
inline constexpr std::uint32_t kEncoder4x = 27;
inline constexpr std::uint32_t kEncoder4xZ = 28;
inline constexpr std::uint32_t kEncoder2x = 29;
inline constexpr std::uint32_t kEncoder2xZ = 30;
inline constexpr std::uint32_t kEncoder1x = 31;
inline constexpr std::uint32_t kEncoder1xZ = 32;
inline constexpr std::uint32_t kUpDownCounter = 33;
inline constexpr std::uint32_t kUpDownCounterZ = 34;
// 35, 39 and 40 have no type of their own and take the counter defaults.
inline constexpr std::uint32_t kSpareCounter35 = 35;
inline constexpr std::uint32_t kSpareCounter39 = 39;
inline constexpr std::uint32_t kSpareCounter40 = 40;

// The PQZ21 sensor. Infrasound DC on counter input 0, AC on counter input 1,
// each with a wide, middle and narrow input window.
inline constexpr std::uint32_t kInfrasoundDcWide = 36;
inline constexpr std::uint32_t kPqz21Temperature = 37;
inline constexpr std::uint32_t kPqz21TemperatureSame = 38;  // the defaults of 37
inline constexpr std::uint32_t kInfrasoundAcWide = 41;
inline constexpr std::uint32_t kInfrasoundAcMiddle = 42;
inline constexpr std::uint32_t kInfrasoundAcNarrow = 43;
inline constexpr std::uint32_t kInfrasoundDcMiddle = 44;
inline constexpr std::uint32_t kInfrasoundDcNarrow = 45;
inline constexpr std::uint32_t kAccelerometer = 46;
inline constexpr std::uint32_t kSoundLevel = 47;
inline constexpr std::uint32_t kBarometer = 48;

// The PQZ24 sensor.
inline constexpr std::uint32_t kInfrasoundHighBand = 49;
inline constexpr std::uint32_t kInfrasoundLowBand = 50;
inline constexpr std::uint32_t kPqz24Temperature = 51;

inline constexpr std::uint32_t kLastKnown = kPqz24Temperature;

// The encoder and up/down counters: their counter mode is code - kEncoder4x.
constexpr bool isCounterMode(std::uint32_t type) { return type >= kEncoder4x && type <= kUpDownCounterZ; }

// Types whose raw value is a count (every counter input type).
constexpr bool isCount(std::uint32_t type) {
    return (type >= kEncoder4x && type <= kInfrasoundDcNarrow) || type == kInfrasoundLowBand ||
           type == kPqz24Temperature;
}

// The counter-based infrasound types: their values and default output ranges
// scale with the record's infrasoundGain.
constexpr bool takesInfrasoundGain(std::uint32_t type) {
    return type == kInfrasoundDcWide || (type >= kInfrasoundAcWide && type <= kInfrasoundDcNarrow);
}

}  // namespace quelt::sensor
