// The sampling timer: the platform's periodic timer thread calls the
// caller's post callback, at most one sampling message pending at a time.
#include "driver_state.h"

using namespace quelt::device;

extern "C" {

void vStartTimerIRQ(uint32_t periodMs, QueltSamplingPost post, void* context) noexcept {
    quelt::platform::guarded(kLogComponent, [&] {
        DriverState& s = driverState();
        if (s.timerId != 0 || post == nullptr) return;
        s.timerPoster.set(post, context);
        if (s.timer.start(periodMs, &s.timerPoster)) s.timerId = 1;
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
