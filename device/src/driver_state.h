// The library state of Quelt3: one object per process, created when the
// library is loaded and released when it is unloaded (the sampling timer is
// stopped first, so no tick reaches released state). Every entry point
// reaches it through driverState(); nothing else in the library keeps state.
// All device work runs on the caller's thread; only the timer's pending flag
// is shared with the timer thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <quelt/platform/c_boundary.h>
#include <quelt/platform/periodic_timer.h>
#include <quelt/platform/tcp.h>
#include <quelt/unit_protocol.h>

#include "Quelt3.h"
#include "identity_memory.h"
#include "words.h"

namespace quelt::device {

// The system's sizes (QueltApi.h) and the unit's register map and replies
// (quelt/unit_protocol.h), reachable under this namespace.
using quelt::kBankRows;
using quelt::kCards;
using quelt::kChannels;
using quelt::kSnapshotValues;
using unit::kBankReplyWords;
using unit::kSnapshotReplyWords;
namespace reg = unit::reg;

inline constexpr std::size_t kBankReplyBytes = kBankReplyWords * 4;          // 4108
inline constexpr std::size_t kSnapshotReplyBytes = kSnapshotReplyWords * 4;  // 44
// How the library names itself in a diagnostic line on stderr.
inline constexpr std::string_view kLogComponent = "Quelt3";

// Per-card state exists for cards 0-3 only; callers check before indexing.
constexpr bool isValidCard(uint8_t card) { return card < kCards; }
// The record store maps every card ID above 3 to slot 3.
constexpr std::size_t recordSlot(uint8_t card) { return card < kCards ? card : kCards - 1; }

// Port and four octets of one unit (ip1 is the most significant octet).
struct ConnectTarget {
    int32_t port = 0;
    int32_t ip1 = 0;
    int32_t ip2 = 0;
    int32_t ip3 = 0;
    int32_t ip4 = 0;
};

// Transport state of one card.
struct CardLink {
    platform::TcpConnection socket;
    ConnectTarget endpoint;
    bool linkDown = true;       // no usable link
    int32_t syncCountdown = 0;  // transactions left before the next sync byte
    int32_t receiveCount = 0;   // statistics since the connect
    int32_t totalWaits = 0;
    int32_t lastWaits = 0;
    int32_t maxWaits = 0;
};

struct TransportState {
    std::array<CardLink, kCards> links;
    bool transactionBusy = false;
    std::chrono::milliseconds replyTimeout{10000};
    // Never reset; read by vQueltErrorReport.
    int32_t disconnectCount = 0;
    int32_t commErrorCount = 0;
    int32_t retryCount = 0;
    std::array<uint8_t, 8192> receiveBuffer{};
};

// Last accepted infrasound counters 0 and 1 of each card.
struct CounterHistory {
    std::array<std::uint32_t, kCards> last0{};
    std::array<std::uint32_t, kCards> last1{};
};

struct DriverState {
    DriverState();
    ~DriverState();
    DriverState(const DriverState&) = delete;
    DriverState& operator=(const DriverState&) = delete;

    std::array<bool, kCards> cardOpen{};
    int32_t messageCount = 0;    // coded error boxes shown since load
    bool boxesSilenced = false;  // vQueltErrorMessageStop(1)
    // One flag per card, cleared when the card is opened: set after a failed
    // register or burst transaction, so a close sends no stop configuration
    // down a broken link. Set it through recordLinkFailure().
    std::array<bool, kCards> linkFailed{};
    std::array<int16_t, kCards> autoZeroValue{};
    std::array<std::array<int32_t, 16>, kCards> autoZeroSamples{};
    std::array<bool, kCards> autoZeroDone{};
    uint8_t loadStatus = 0;  // last system load: 0 ok, 1 file error, 2 a card failed
    std::array<bool, kCards> bootOk{};
    std::array<int32_t, kCards> counter0Offset{};
    std::array<int32_t, kCards> counter0ZeroRequest{};
    std::array<bool, kCards> variantUnit{};  // identification read kVariantIdentification
    CounterHistory counterHistory;
    IdentitySettings identity;  // where the identity-memory operations connect

    // Record store: four card slots and the scratch record that operations
    // load a slot into, work on and store back (valid during one call only).
    std::array<UnitRecord, kCards> slots{};
    UnitRecord scratch{};
    std::array<uint32_t, kBankReplyWords> burstWords{};

    TransportState transport;

    // Sampling timer (its pending flag lives in the timer: timer.pending()).
    bool timerRunning = false;
    platform::PeriodicTimer timer;
};

// The one library state of the process.
DriverState& driverState();

// Slot of a card in the record store (card IDs above 3 give slot 3).
inline UnitRecord& recordOf(uint8_t card) { return driverState().slots[recordSlot(card)]; }

// Marks that a transaction with the card failed (ignored for IDs above 3).
void recordLinkFailure(uint8_t card);

// Replaces the state with a new one, as at library load (the old one closes
// its sockets and stops its timer on the way out). Tests use it to start each
// case from a freshly loaded library.
void resetDriverStateForTesting();

}  // namespace quelt::device
