// The sampling timer: the platform's periodic timer thread calls the
// caller's post callback, at most one sampling message pending at a time.
#include "driver_state.h"

using namespace quelt::device;

extern "C" {

void vStartTimerIRQ(uint32_t periodMs, QueltSamplingPost post, void* context) noexcept {
    quelt::platform::guarded(kLogComponent, [&] {
        DriverState& s = driverState();
        if (s.timerId != 0 || post == nullptr) return;
        // Hands each sampling tick to the caller's callback.
        if (s.timer.start(periodMs, [post, context] { post(context); })) s.timerId = 1;
    });
}

void vStopMtimerIRQ(void) noexcept {
    quelt::platform::guarded(kLogComponent, [&] {
        DriverState& s = driverState();
        if (s.timerId == 0) return;
        s.timer.stop();
        s.timer.rearm();
        s.timerId = 0;
    });
}

void vReserMtimerIRQ(void) noexcept { driverState().timer.rearm(); }

} // extern "C"
