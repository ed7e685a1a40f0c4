// Opening, closing and reopening a card on top of the transport.
#include "connection.h"

#include "config_registers.h"
#include "driver_state.h"
#include "errors.h"
#include "records.h"
#include "transport.h"

namespace quelt::device {

// The operating-system gate of the original has no meaning here: Linux is
// the platform this library is built for.
bool openCard(uint8_t card, const UnitAddressTable& table) {
    if (!isValidCard(card)) return false;
    DriverState& s = driverState();
    // Cleared first, so a reopen that fails leaves the card closed and writeConfiguration refuses
    // it.
    s.cardOpen[card] = false;
    const ConnectTarget target{table.port[card], table.ip1[card], table.ip2[card], table.ip3[card], table.ip4[card]};
    if (!connectUnit(card, target)) {
        showErrorCode(ErrorCode::openFailed);
        return false;
    }
    // Reset before the identification read, since a failure mark from the earlier connection does
    // not apply to this one.
    s.linkFailed[card] = false;
    uint32_t identification = 0;
    if (!readRegister(reg::kIdentification, &identification, card)) {
        // Closed directly: closeCard would return early, as cardOpen is still false.
        closeUnitSocket(card);
        showErrorCode(ErrorCode::openFailed);
        return false;
    }
    s.variantUnit[card] = identification == unit::kVariantIdentification;
    s.cardOpen[card] = true;
    return true;
}

bool closeCard(uint8_t card) {
    if (!isValidCard(card)) return false;
    DriverState& s = driverState();
    if (!s.cardOpen[card]) return false;
    s.scratch = s.slots[card];
    if (!s.linkFailed[card]) {
        s.scratch.runFlag = 0;
        // Must run while cardOpen is still true, or writeConfiguration would refuse. Its result is
        // ignored, so the card closes even when the stop fails; the slot then holds runFlag 0.
        configureCard(s.scratch, card);
    }
    s.cardOpen[card] = false;
    closeUnitSocket(card);
    return true;
}

bool retryOpen(const UnitAddressTable& table, uint8_t card) {
    if (!isValidCard(card)) return false;
    if (table.inUse[card] == 0) return false;
    if (!openCard(card, table)) return false;
    DriverState& s = driverState();
    s.scratch = s.slots[card];
    const bool configured = configureCard(s.scratch, card);
    recomputePreScale(s.scratch);
    // Configuring stored the record without the new pre-scale, so it is stored again here, before
    // a possible closeCard reloads scratch from the slot.
    s.slots[card] = s.scratch;
    if (!configured) {
        closeCard(card);
        return false;
    }
    return true;
}

uint8_t lastLoadStatus() { return driverState().loadStatus; }

bool bootSucceeded(uint8_t card) { return isValidCard(card) && driverState().bootOk[card]; }

void silenceBoxes(bool silenced) { driverState().boxesSilenced = silenced; }

ErrorCounts errorCounts() {
    const DriverState& s = driverState();
    return {s.messageCount, s.transport.disconnectCount, s.transport.commErrorCount, s.transport.retryCount};
}

}  // namespace quelt::device
