// The sampling timer: the platform's periodic timer thread calls the
// caller's post callback, at most one sampling message pending at a time.
#include "timer.h"

#include "driver_state.h"

namespace quelt::device {

void startSamplingTimer(uint32_t periodMs, QueltSamplingPost post, void* context) {
    DriverState& s = driverState();
    if (s.timerRunning || post == nullptr) return;
    // Hands each sampling tick to the caller's callback.
    if (s.timer.start(periodMs, [post, context] { post(context); })) s.timerRunning = true;
}

void stopSamplingTimer() {
    DriverState& s = driverState();
    if (!s.timerRunning) return;
    s.timer.stop();
    s.timer.rearm();
    s.timerRunning = false;
}

void rearmSamplingTimer() { driverState().timer.rearm(); }

}  // namespace quelt::device
