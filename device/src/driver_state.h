// The library state of Quelt3: one object per process, created when the
// library is loaded and released when it is unloaded (the sampling timer is
// stopped first, so no tick reaches released state). Every export reaches it
// through driverState(). All device work runs on the caller's thread; only
// the timer's pending flag is shared with the timer thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <quelt/platform/c_boundary.h>
#include <quelt/platform/log.h>
#include <quelt/platform/periodic_timer.h>
#include <quelt/platform/tcp.h>

#include "Quelt3.h"

namespace quelt::device {

// The system's sizes (QueltApi.h), reachable where the exports use this namespace.
using quelt::kCards;
using quelt::kChannels;
inline constexpr std::size_t kBurstWords = 1027;
inline constexpr std::size_t kSnapshotWords = 11;
inline constexpr std::size_t kBurstBytes = kBurstWords * 4;       // 4108
inline constexpr std::size_t kSnapshotBytes = kSnapshotWords * 4; // 44
inline constexpr uint32_t kVariantUnitId = 0x5A7E0001u;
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
    int32_t linkDown = 1;       // 1 = no usable link
    int32_t syncCountdown = 0;  // transactions left before the next sync byte
    int32_t receiveCount = 0;   // statistics since the connect
    int32_t totalWaits = 0;
    int32_t lastWaits = 0;
    int32_t maxWaits = 0;
};

struct TransportState {
    std::array<CardLink, kCards> links;
    int32_t transactionBusy = 0;
    int32_t messageStop = 0;  // the transport's copy of the silence switch
    std::chrono::milliseconds replyTimeout{10000};
    // Never reset; read by vQueltErrorReport.
    int32_t disconnectCount = 0;
    int32_t commErrorCount = 0;
    int32_t retryCount = 0;
    std::array<uint8_t, 8192> receiveBuffer{};
};

struct DriverState {
    DriverState();
    ~DriverState();
    DriverState(const DriverState&) = delete;
    DriverState& operator=(const DriverState&) = delete;

    std::array<int32_t, kCards> cardOpen{};
    int32_t messageCount = 0;   // coded error boxes shown since load
    int32_t messageStop = 0;    // the library's copy of the silence switch
    // One flag per card, cleared when the card is opened: 1 after a failed
    // register or burst transaction, so a close sends no stop configuration
    // down a broken link. Set it through recordLinkFailure().
    std::array<int32_t, kCards> linkFailed{};
    std::array<int16_t, kCards> autoZeroValue{};
    std::array<std::array<int32_t, 16>, kCards> autoZeroSamples{};
    std::array<int32_t, kCards> autoZeroDone{};
    uint8_t loadStatus = 0;     // last system load: 0 ok, 1 file error, 2 a card failed
    std::array<int32_t, kCards> bootOk{};
    std::array<int32_t, kCards> counter0Offset{};
    std::array<int32_t, kCards> counter0ZeroRequest{};
    std::array<int32_t, kCards> variantUnit{};  // identification read 0x5A7E0001

    // Record store: four card slots and the scratch record that operations
    // load a slot into, work on and store back (valid during one call only).
    std::array<UnitRecord, kCards> slots{};
    UnitRecord scratch{};
    std::array<uint32_t, kBurstWords> burstWords{};

    TransportState transport;

    // Sampling timer (its pending flag lives in the timer: timer.pending()).
    uint32_t timerId = 0;  // 0 = no timer running
    platform::PeriodicTimer timer;
};

// The one library state of the process.
DriverState& driverState();

// Slot of a card in the record store (card IDs above 3 give slot 3).
inline UnitRecord& recordOf(uint8_t card) { return driverState().slots[recordSlot(card)]; }

// Marks that a transaction with the card failed (ignored for IDs above 3).
void recordLinkFailure(uint8_t card);

// Coded error box: beep, then "Quelt-API error detect type1" with the code's
// text, counted in messageCount; nothing for codes 0 and 257. While silenced
// the box is not shown and not counted, but leaves a line on stderr.
void vShowErrorCode(uint32_t code);

// The line a box silenced by vQueltErrorMessageStop leaves on stderr, so the
// failure is not lost without a trace.
void logSilencedBox(std::string_view text, std::string_view caption);

// Text of a coded error (empty for codes without a box).
const char* errorCodeText(uint32_t code);

inline constexpr const char* kErrorCaption = "Quelt-API error detect type1";

// Brings the whole state back to its values at load (closes sockets, stops
// the timer, factory defaults in the four slots). Tests use it to start each
// case from a freshly loaded library.
void resetDriverStateForTesting();

} // namespace quelt::device
