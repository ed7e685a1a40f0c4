// Snapshot and bank reads, the status register and the last-bank control.
// A read that fails writes nothing: the caller never gets stale words as new.
#include "acquisition.h"

#include <array>
#include <span>

#include "driver_state.h"
#include "transport.h"
#include "words.h"

#include "QueltScp.h"

namespace quelt::device {
namespace {

constexpr std::uint8_t kStatusRegister = 12;
constexpr std::uint8_t kLastBankRegister = 16;
constexpr std::uint8_t kBurstRegister = 0;
constexpr std::uint32_t kStatusReadError = 560;
constexpr std::uint32_t kLastBankWriteError = 561;

// Last accepted infrasound counters 0 and 1 per card; the offset of counter 0
// is part of the library state.
struct CounterHistory {
    std::array<std::uint32_t, kCards> last0{};
    std::array<std::uint32_t, kCards> last1{};
};
CounterHistory g_history;

bool isOpen(std::uint8_t card) { return isValidCard(card) && driverState().cardOpen[card] == 1; }

bool correctsCounters(std::uint8_t card, const UnitRecord& rec) {
    return (rec.infrasoundMode & 1) != 0 && driverState().variantUnit[card] == 0;
}

void correct(std::uint8_t card, std::uint32_t& counter0, std::uint32_t& counter1, bool zeroRequest) {
    counter0 = correctCounter0(counter0, zeroRequest, driverState().counter0Offset[card], g_history.last0[card]);
    counter1 = correctCounter1(counter1, g_history.last1[card]);
}

int supplyLevel(std::uint8_t card, const UnitRecord& rec, std::uint32_t analog4, std::int32_t dayByte) {
    return supplyLevelOf(driverState().variantUnit[card] != 0, (rec.infrasoundMode & 1) != 0, analog4, dayByte);
}

} // namespace

void resetCounterHistoryForTesting() { g_history = CounterHistory{}; }

} // namespace quelt::device

using namespace quelt::device;

extern "C" {

int bQueltBlockRead(uint32_t values[13], GpsTime* gps, double* boardTemperature, int* supplyLevelOut, uint8_t card,
                    int zeroRequest) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (!isOpen(card) || !values || !gps || !boardTemperature || !supplyLevelOut) return 0;
        std::array<std::uint32_t, kSnapshotReplyWords> words{};
        if (bReadSnapshotFrame(std::span<std::uint32_t, kSnapshotReplyWords>(words), card) != 1) return 0;

        DriverState& state = driverState();
        state.counter0ZeroRequest[card] = zeroRequest;
        snapshotValuesOf(words.data(), values);
        *boardTemperature = boardTemperatureOf(words[8]);
        *gps = gpsTimeOf(words[9], words[10]);
        const UnitRecord& rec = recordOf(card);
        *supplyLevelOut = supplyLevel(card, rec, values[4], gps->day);
        if (correctsCounters(card, rec)) correct(card, values[8], values[9], zeroRequest == 1);
        return 1;
    });
}

int bQueltBufferRead(uint32_t analog[128][8], uint32_t counters[128][4], int* digitalInputs, GpsTime* gps,
                     int* supplyLevelOut, double* boardTemperature, uint8_t card, int zeroRequest) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (!isOpen(card) || !analog || !counters || !digitalInputs || !gps || !supplyLevelOut || !boardTemperature) {
            return 0;
        }
        DriverState& state = driverState();
        auto& words = state.burstWords;
        if (bReadBurstFrame(kBurstRegister, std::span<std::uint32_t, kBankReplyWords>(words), card) != 1) {
            recordLinkFailure(card);
            return 0;
        }
        state.counter0ZeroRequest[card] = zeroRequest;
        const std::uint32_t* tail = words.data() + kBankTailWord;
        *boardTemperature = boardTemperatureOf(tail[0]);
        vQueltColdJunctionCompensator(*boardTemperature);
        *digitalInputs = static_cast<int>(digitalInputsOf(tail[0]));
        *gps = gpsTimeOf(tail[1], tail[2]);

        const UnitRecord& rec = recordOf(card);
        bankRowsOf(words.data(), analog, counters);
        if (correctsCounters(card, rec)) {
            for (std::size_t r = 0; r < kBankRows; ++r) correct(card, counters[r][0], counters[r][1], zeroRequest == 1);
        }
        *supplyLevelOut = supplyLevel(card, rec, analog[0][4], gps->day);
        return 1;
    });
}

int bQueltIrqStatus(IrqStatus* status, uint8_t card) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (!isOpen(card) || !status) return 0;
        std::uint32_t value = 0;
        if (bReadRegister(kStatusRegister, &value, card) != 1) {
            vShowErrorCode(kStatusReadError);
            return 0;
        }
        *status = irqStatusOf(value);
        return 1;
    });
}

int bQueltLastBankCtrl(int enable, uint32_t bankStatus, uint8_t card) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (!isOpen(card)) return 0;
        if (bWriteRegister(kLastBankRegister, lastBankControlValue(enable, bankStatus), card) != 1) {
            vShowErrorCode(kLastBankWriteError);
            return 0;
        }
        return 1;
    });
}

} // extern "C"
