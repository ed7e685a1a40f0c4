// The library state object.
#include "driver_state.h"

#include <optional>

#include "records.h"

namespace quelt::device {

DriverState::DriverState() {
    for (UnitRecord& slot : slots) fillFactoryDefaults(slot);
}

DriverState::~DriverState() {
    // The timer goes first: no tick may run into state that is being released.
    timer.stop();
    for (CardLink& link : transport.links) link.socket.close();
}

namespace {

std::optional<DriverState>& stateHolder() {
    static std::optional<DriverState> state{std::in_place};
    return state;
}

// Create the state when the library is loaded, as the unit records must hold
// their factory defaults before the first call.
[[maybe_unused]] const bool kCreatedAtLoad = (stateHolder(), true);

}  // namespace

DriverState& driverState() { return *stateHolder(); }

void recordLinkFailure(uint8_t card) {
    if (isValidCard(card)) driverState().linkFailed[card] = true;
}

void resetDriverStateForTesting() {
    std::optional<DriverState>& state = stateHolder();
    state.reset();
    state.emplace();
}

}  // namespace quelt::device
