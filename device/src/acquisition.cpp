// Snapshot and bank reads, the status register and the last-bank control.
// A read that fails writes nothing: the caller never gets stale words as new.
#include "acquisition.h"

#include <array>
#include <span>

#include "driver_state.h"
#include "errors.h"
#include "transport.h"
#include "words.h"

#include "QueltScp.h"

namespace quelt::device {
namespace {

// The ID is checked first because it then indexes cardOpen.
bool isOpen(std::uint8_t card) { return isValidCard(card) && driverState().cardOpen[card]; }

// Only bit 0 of infrasoundMode counts, so 1 and 3 turn the correction on and 2 does not. A variant
// unit's counters are left as read.
bool correctsCounters(std::uint8_t card, const UnitRecord& rec) {
    return (rec.infrasoundMode & 1) != 0 && !driverState().variantUnit[card];
}

// Replaces both counters in place. The history is kept per card and shared by snapshots and banks,
// so readings must pass through here in the order they are taken, and each one only once.
void correct(std::uint8_t card, std::uint32_t& counter0, std::uint32_t& counter1, bool zeroRequest) {
    DriverState& state = driverState();
    CounterHistory& history = state.counterHistory;
    counter0 = correctCounter0(counter0, zeroRequest, state.counter0Offset[card], history.last0[card]);
    counter1 = correctCounter1(counter1, history.last1[card]);
}

int supplyLevel(std::uint8_t card, const UnitRecord& rec, std::uint32_t analog4, std::int32_t dayByte) {
    return supplyLevelOf(driverState().variantUnit[card], (rec.infrasoundMode & 1) != 0, analog4, dayByte);
}

}  // namespace

// Clears the history alone; the zero offsets in counter0Offset stay.
void resetCounterHistoryForTesting() { driverState().counterHistory = CounterHistory{}; }

bool readSnapshot(std::uint8_t card, std::uint32_t values[kSnapshotValues], GpsTime& gps, double& boardTemperature,
                  int& supplyLevelOut, int zeroRequest) {
    if (!isOpen(card)) return false;
    // The reply goes into a local array first, so a failed transaction leaves the caller's outputs
    // as they were.
    std::array<std::uint32_t, kSnapshotReplyWords> words{};
    if (!readSnapshotFrame(std::span<std::uint32_t, kSnapshotReplyWords>(words), card)) return false;

    DriverState& state = driverState();
    // Stored only after a good reply, and as passed in. The correction below takes exactly 1 as a
    // request, so a 2 is stored but zeroes nothing.
    state.counter0ZeroRequest[card] = zeroRequest;
    snapshotValuesOf(words.data(), values);
    boardTemperature = boardTemperatureOf(words[8]);
    gps = gpsTimeOf(words[9], words[10]);
    const UnitRecord& rec = recordOf(card);
    // Needs analogue sample 4 and the day byte, so the samples and the GPS time must be unpacked
    // before this.
    supplyLevelOut = supplyLevel(card, rec, values[4], gps.day);
    // Values 8 and 9 are counters 0 and 1; counters 2 and 3 are passed on uncorrected.
    if (correctsCounters(card, rec)) correct(card, values[8], values[9], zeroRequest == 1);
    return true;
}

bool readBank(std::uint8_t card, std::uint32_t analog[kBankRows][8], std::uint32_t counters[kBankRows][4],
              int& digitalInputs, GpsTime& gps, int& supplyLevelOut, double& boardTemperature, int zeroRequest) {
    if (!isOpen(card)) return false;
    DriverState& state = driverState();
    // One buffer in the driver state serves the banks of all cards. Its words must be unpacked
    // before the next bank read reuses it.
    auto& words = state.burstWords;
    if (!readBankFrame(reg::kBurst, std::span<std::uint32_t, kBankReplyWords>(words), card)) {
        // Unlike the snapshot, a failed bank read is recorded here as a link failure of the card.
        recordLinkFailure(card);
        return false;
    }
    state.counter0ZeroRequest[card] = zeroRequest;
    // The words after the rows: the first holds both board temperature and digital inputs, the
    // next two the GPS time.
    const std::uint32_t* tail = words.data() + kBankTailWord;
    boardTemperature = boardTemperatureOf(tail[0]);
    // The bank path also passes the board temperature on to the cold-junction compensation; a
    // snapshot only returns it to the caller.
    vQueltColdJunctionCompensator(boardTemperature);
    digitalInputs = static_cast<int>(digitalInputsOf(tail[0]));
    gps = gpsTimeOf(tail[1], tail[2]);

    const UnitRecord& rec = recordOf(card);
    bankRowsOf(words.data(), analog, counters);
    if (correctsCounters(card, rec)) {
        // Rows run in ascending order because each is corrected against the history left by the
        // row before; row 0 continues from the card's previous read. A zero request is passed with
        // all the rows.
        for (std::size_t r = 0; r < kBankRows; ++r) correct(card, counters[r][0], counters[r][1], zeroRequest == 1);
    }
    // Row 0 alone decides the supply level reported for the whole bank.
    supplyLevelOut = supplyLevel(card, rec, analog[0][4], gps.day);
    return true;
}

bool readIrqStatus(std::uint8_t card, IrqStatus& status) {
    if (!isOpen(card)) return false;
    // Read into a local so that status changes only after success.
    std::uint32_t value = 0;
    if (!readRegister(reg::kStatus, &value, card)) {
        showErrorCode(ErrorCode::statusRead);
        return false;
    }
    status = irqStatusOf(value);
    return true;
}

// bankStatus should come from a preceding readIrqStatus, since the control value is built from it.
bool controlLastBank(std::uint8_t card, bool enable, std::uint32_t bankStatus) {
    if (!isOpen(card)) return false;
    if (!writeRegister(reg::kLastBank, lastBankControlValue(enable, bankStatus), card)) {
        showErrorCode(ErrorCode::lastBankWrite);
        return false;
    }
    return true;
}

}  // namespace quelt::device
