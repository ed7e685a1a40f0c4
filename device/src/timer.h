// The sampling timer of vStartTimerIRQ, vStopMtimerIRQ and vReserMtimerIRQ.
#pragma once

#include <cstdint>

#include "Quelt3.h"

namespace quelt::device {

// A running timer keeps its period and target; a null post starts nothing.
void startSamplingTimer(uint32_t periodMs, QueltSamplingPost post, void* context);
// After it returns, post is never called again.
void stopSamplingTimer();
// Allows the next sampling message.
void rearmSamplingTimer();

}  // namespace quelt::device
