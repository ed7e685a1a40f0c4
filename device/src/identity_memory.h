// Where the identity-memory operations connect. The unit's factory set-up
// uses fixed private addresses; they are settings so that tests and the demo
// can point them at a unit played on this machine.
#pragma once

#include <array>
#include <cstdint>

namespace quelt::device {

struct IdentitySettings {
    std::array<std::uint8_t, 4> factoryAddress{192, 168, 10, 200};
    std::array<std::uint8_t, 4> secondAddress{192, 168, 10, 201};
    std::uint16_t factoryPort = 9010;
};

IdentitySettings identitySettings();
void setIdentitySettings(const IdentitySettings& settings);

}  // namespace quelt::device
