// Opening, closing and reopening a card on top of the transport.
#include "config_registers.h"
#include "driver_state.h"
#include "records.h"
#include "transport.h"

namespace {
constexpr uint32_t kCodeOpenFailed = 257;
} // namespace

using namespace quelt::device;

extern "C" {

// The operating-system gate of the original has no meaning here: Linux is
// the platform this library is built for.
int bQueltOpen(uint8_t card, UnitAddressTable table) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (!isValidCard(card)) return 0;
        DriverState& s = driverState();
        s.cardOpen[card] = 0;
        const ConnectTarget target{table.port[card], table.ip1[card], table.ip2[card], table.ip3[card],
                                   table.ip4[card]};
        if (!bConnectUnit(card, target)) {
            vShowErrorCode(kCodeOpenFailed);
            return 0;
        }
        s.linkFailed[card] = 0;
        uint32_t identification = 0;
        if (!bReadRegister(30, &identification, card)) {
            bCloseUnitSocket(card);
            vShowErrorCode(kCodeOpenFailed);
            return 0;
        }
        s.variantUnit[card] = identification == kVariantUnitId ? 1 : 0;
        s.cardOpen[card] = 1;
        return 1;
    });
}

int bQueltClose(uint8_t card) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (!isValidCard(card)) return 0;
        DriverState& s = driverState();
        if (s.cardOpen[card] == 0) return 0;
        s.scratch = s.slots[card];
        if (s.linkFailed[card] == 0) {
            s.scratch.runFlag = 0;
            bQueltConfigration(&s.scratch, card);
        }
        s.cardOpen[card] = 0;
        bCloseUnitSocket(card);
        return 1;
    });
}

int bQueltRetryOpen(UnitAddressTable table, uint8_t card) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (!isValidCard(card)) return 0;
        if (table.inUse[card] == 0) return 0;
        if (!bQueltOpen(card, table)) return 0;
        DriverState& s = driverState();
        s.scratch = s.slots[card];
        const int configured = bQueltConfigration(&s.scratch, card);
        recomputePreScale(s.scratch);
        s.slots[card] = s.scratch;
        if (configured == 0) {
            bQueltClose(card);
            return 0;
        }
        return 1;
    });
}

int bQueltBootStatus(uint8_t card, uint8_t* loadStatus) noexcept {
    const DriverState& s = driverState();
    if (loadStatus) *loadStatus = s.loadStatus;
    return isValidCard(card) ? s.bootOk[card] : 0;
}

} // extern "C"
