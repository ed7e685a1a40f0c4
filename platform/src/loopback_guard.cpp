/*
 * Decides whether traffic may leave the loopback range, as asked for by a switch in the program or
 * by the environment.
 */
#include "quelt/platform/loopback_guard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quelt::platform {
namespace {

std::atomic<bool> g_guard{false};

bool environmentAsksForGuard() {
    // Read once, on first use; later changes to the variable have no effect. Only the exact value
    // 1 counts.
    static const bool asked = [] {
        const char* value = std::getenv("QUELT_LOOPBACK_ONLY");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return asked;
}

}  // namespace

bool loopbackGuardActive() { return g_guard.load() || environmentAsksForGuard(); }

// Returns the previous switch, for restoring it later. Passing false does not lift a guard set by
// the environment.
bool setLoopbackGuard(bool on) { return g_guard.exchange(on); }

// Only gives the answer and reports a refusal; the caller must hold back the traffic on false.
bool loopbackGuardAllows(const std::array<std::uint8_t, 4>& octets, const char* what) {
    if (!loopbackGuardActive() || isLoopbackAddress(octets)) return true;
    std::fprintf(stderr, "loopback guard: refused %s to %u.%u.%u.%u (only 127.0.0.0/8 is allowed)\n",
                 what ? what : "traffic", octets[0], octets[1], octets[2], octets[3]);
    return false;
}

}  // namespace quelt::platform
