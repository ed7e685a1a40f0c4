// Acquisition reads: state kept beside the library state.
#pragma once

namespace quelt::device {

// Forgets the last accepted infrasound counter values of every card, as at
// library load (tests start each case from a freshly loaded library).
void resetCounterHistoryForTesting();

} // namespace quelt::device
