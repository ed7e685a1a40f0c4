// Process-wide switch that keeps tests, benchmarks and the demo on this
// machine: while it is on, any connect or ICMP echo to an address outside
// 127.0.0.0/8 is refused before a packet leaves, and the refusal is printed
// to stderr so a mistaken test fails loudly instead of reaching a real unit.
#pragma once

#include <array>
#include <cstdint>

namespace quelt::platform {

// True while the guard is on. The environment variable QUELT_LOOPBACK_ONLY=1
// also turns it on for the whole process (the demo runner sets it).
bool loopbackGuardActive();

// Turns the guard on or off; returns the previous setting.
bool setLoopbackGuard(bool on);

// Whether the address lies in 127.0.0.0/8 (octets most significant first).
constexpr bool isLoopbackAddress(const std::array<std::uint8_t, 4>& octets) { return octets[0] == 127; }

// Asks whether traffic to the address may go out. With the guard off this is
// always true. With the guard on and a non-loopback address it prints
// "loopback guard: refused <what> to a.b.c.d" to stderr and returns false.
bool loopbackGuardAllows(const std::array<std::uint8_t, 4>& octets, const char* what);

// Turns the guard on for its lifetime (tests create one first thing).
class ScopedLoopbackGuard {
public:
    ScopedLoopbackGuard() : previous_(setLoopbackGuard(true)) {}
    ~ScopedLoopbackGuard() { setLoopbackGuard(previous_); }
    ScopedLoopbackGuard(const ScopedLoopbackGuard&) = delete;
    ScopedLoopbackGuard& operator=(const ScopedLoopbackGuard&) = delete;

private:
    bool previous_;
};

}  // namespace quelt::platform
