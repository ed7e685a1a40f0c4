// The register protocol on the wire: connect, sync byte, write frames,
// register, burst and snapshot reads, and the reports of a lost link.
#include "transport.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include <quelt/platform/clock.h>
#include <quelt/platform/icmp.h>
#include <quelt/platform/messages.h>

#include "errors.h"

namespace quelt::device {

namespace {

using platform::IoStatus;
using std::chrono::milliseconds;

constexpr const char* kConnectCaption = "Error";
constexpr milliseconds kEchoTimeout{1000};
constexpr milliseconds kConnectTimeout{10000};
// These values go into the disconnect box as the occurrence position. The sync, send and receive
// steps each own three numbers, because lossOffset adds 0, 1 or 2: sync reports 2-4, command or
// frame bytes 5-7, receives 15-17. Position 1 stands alone for a transaction begun while another
// was open.
constexpr int kPositionStart = 1;
constexpr int kPositionSync = 2;
constexpr int kPositionSend = 5;
constexpr int kPositionReceive = 15;

TransportState& transport() { return driverState().transport; }

// While boxes are silenced the text goes to the log instead, so callers can report unconditionally
// and need not test the flag themselves.
void showLinkBox(const std::string& text, const char* caption) {
    if (driverState().boxesSilenced) {
        logSilencedBox(text, caption);
        return;
    }
    platform::showMessage(text, caption);
}

// With always set the box appears even while boxes are silenced. connectUnit uses this for bad or
// unregistered addresses and ports, which are settings errors, but not for a unit that fails to
// answer.
void showConnectBox(const std::string& text, bool always = false) {
    if (!always && driverState().boxesSilenced) {
        logSilencedBox(text, kConnectCaption);
        return;
    }
    platform::showMessage(text, kConnectCaption);
}

// Offset of a lost-connection error within its group of three positions.
int lossOffset(int error) {
    if (error == ECONNRESET) return 0;
    // Error 0 belongs here because an orderly close by the unit has no error code: callers pass 0
    // for IoStatus::closed. A close during a receive is thus reported as position 15 + 1 = 16.
    if (error == ECONNABORTED || error == EPIPE || error == 0) return 1;
    return 2;
}

// Ends the current transaction as a lost link. Besides marking the card down it must clear
// transactionBusy, which is shared by all cards; left set, it would make the next transaction of
// another card fail too. Callers therefore just return false afterwards.
void reportDisconnect(uint8_t card, int position, int error) {
    TransportState& t = transport();
    ++t.disconnectCount;
    ++t.commErrorCount;
    ++t.retryCount;
    t.links[card].linkDown = true;
    showLinkBox(fmt::format("CARDID={} is terminated. Non blocking error (send / recv) "
                            "(Occurrence position:{}) error code{}",
                            card, position, error),
                "Disconnected");
    t.transactionBusy = false;
}

// Common end of a read whose reply never became readable. It counts as a communication error but,
// unlike reportDisconnect, raises neither the disconnect nor the retry counter.
void reportReadFailure(uint8_t reg, uint8_t card, int error, const char* caption) {
    TransportState& t = transport();
    t.links[card].linkDown = true;
    showLinkBox(fmt::format("CARDID={} is terminated. Communication error can not be recovered "
                            "(during reading)(address:{}) error code{}",
                            card, reg, error),
                caption);
    ++t.commErrorCount;
    t.transactionBusy = false;
}

void reportReceiveTimeout(uint8_t reg, uint8_t card, int error) {
    reportReadFailure(reg, card, error, "Receive timeout error");
}

void reportServerMismatch(uint8_t reg, uint8_t card, int error) {
    reportReadFailure(reg, card, error, "Receive server mismatch");
}

// Gives the link up after too many 1 ms waits (no box).
void giveUp(uint8_t card, int retries) {
    TransportState& t = transport();
    // The caller chooses the weight of the failure in the retry counter: 1 for a stalled send, 2
    // for a stalled receive.
    t.retryCount += retries;
    t.links[card].linkDown = true;
    t.transactionBusy = false;
}

// The result is ignored on purpose of the callers' flow: this byte only precedes a repeated
// attempt, and a broken link shows up in the checked send or receive that follows. syncCountdown
// stays as it is.
void sendSyncUnchecked(uint8_t card) {
    std::size_t sent = 0;
    transport().links[card].socket.sendSome(&unit::kSyncByte, 1, sent);
}

// Sends every byte, waiting 1 ms whenever the socket has no room. position
// is the first of the three disconnect positions of the caller's step.
bool sendBytes(uint8_t card, const uint8_t* data, std::size_t length, int position) {
    CardLink& link = transport().links[card];
    std::size_t sent = 0;
    // w counts the waits of the whole send and is not reset when some bytes get through. The limit
    // is tested before each sleep, so with kWaitLimit 250 the loop sleeps 251 times and then gives
    // the link up.
    for (int w = 0;;) {
        std::size_t n = 0;
        const IoStatus st = link.socket.sendSome(data + sent, length - sent, n);
        if (st == IoStatus::ok) {
            // A partial send is normal for a stream socket; the next round continues at data +
            // sent.
            sent += n;
            if (sent >= length) return true;
        } else if (st == IoStatus::closed) {
            reportDisconnect(card, position + lossOffset(0), 0);
            return false;
        } else if (st == IoStatus::error) {
            const int error = link.socket.lastError();
            // Only errors that mean a lost connection end the send here. Others are counted as a
            // retry and the loop goes on, still bounded by the wait limit.
            if (platform::isConnectionLossError(error)) {
                reportDisconnect(card, position + lossOffset(error), error);
                return false;
            }
            sendSyncUnchecked(card);
            ++transport().retryCount;
        }
        if (w > kWaitLimit) {
            giveUp(card, 1);
            return false;
        }
        platform::sleepMs(1);
        ++w;
    }
}

// Opens a transaction on the card and sends the sync byte when it is due. After true the caller
// owns transactionBusy and must clear it on success; the failure paths of sendBytes, receiveBytes
// and waitReadable clear it themselves.
bool beginTransaction(uint8_t card) {
    TransportState& t = transport();
    CardLink& link = t.links[card];
    if (link.linkDown) return false;
    // Transactions must not overlap, even on different cards. One begun while another is open
    // counts as a lost link of the card that asked, at position 1 with error 0.
    if (t.transactionBusy) {
        reportDisconnect(card, kPositionStart, 0);
        return false;
    }
    t.transactionBusy = true;
    // A countdown of 0 means a sync byte is due. It then restarts at 16, so the next 16
    // transactions go without one and every 17th transaction carries it. connectUnit sets it to 0,
    // which makes the first transaction on a new connection start with a sync byte.
    if (link.syncCountdown != 0) {
        --link.syncCountdown;
        return true;
    }
    link.syncCountdown = 16;
    return sendBytes(card, &unit::kSyncByte, 1, kPositionSync);
}

// linkGivenUp means the link is already marked down and the transaction closed, so the caller only
// returns. readAgain leaves the transaction open, and the caller has to repeat the command or
// close it.
enum class Receive { done, linkGivenUp, readAgain };

Receive receiveBytes(uint8_t card, std::size_t length, uint8_t* buffer, int limit) {
    TransportState& t = transport();
    CardLink& link = t.links[card];
    // Cleared first, so a receive that does not complete leaves 0 here and not the waits of an
    // earlier one.
    link.lastWaits = 0;
    std::size_t got = 0;
    for (int w = 0;;) {
        std::size_t n = 0;
        // The zero time-out makes this a poll: the long wait for the first bytes has already
        // happened in waitReadable, and the 1 ms sleeps below only bridge gaps between pieces of
        // one reply.
        const IoStatus st = link.socket.receiveSome(buffer + got, length - got, n, milliseconds(0));
        if (st == IoStatus::ok) {
            got += n;
            if (got >= length) {
                // Only complete receives enter the statistics, so totalWaits and receiveCount stay
                // in step for the mean in linkStatistics.
                ++link.receiveCount;
                link.totalWaits += w;
                link.lastWaits = w;
                if (w > link.maxWaits) link.maxWaits = w;
                return Receive::done;
            }
        } else if (st == IoStatus::closed) {
            // The unit closed its end: the link is lost, not a read to retry.
            reportDisconnect(card, kPositionReceive + lossOffset(0), 0);
            return Receive::linkGivenUp;
        } else if (st == IoStatus::error) {
            const int error = link.socket.lastError();
            if (platform::isConnectionLossError(error)) {
                reportDisconnect(card, kPositionReceive + lossOffset(error), error);
                return Receive::linkGivenUp;
            }
            ++t.retryCount;
            // The bytes received so far are abandoned; the next call starts again at the beginning
            // of the buffer.
            return Receive::readAgain;
        }
        if (w > limit) {
            giveUp(card, 2);
            return Receive::linkGivenUp;
        }
        platform::sleepMs(1);
        ++w;
    }
}

// Waits for the first bytes of a reply, up to the reply time-out. On false the failure has been
// reported and the transaction closed.
bool waitReadable(uint8_t reg, uint8_t card) {
    TransportState& t = transport();
    CardLink& link = t.links[card];
    const IoStatus st = link.socket.waitReadable(t.replyTimeout);
    // A close by the unit noted while stale bytes were discarded is a lost
    // link: the receive that follows reports it as one.
    if (st == IoStatus::ok || st == IoStatus::closed) return true;
    if (st == IoStatus::timeout) {
        reportReceiveTimeout(reg, card, link.socket.lastError());
        return false;
    }
    reportServerMismatch(reg, card, link.socket.lastError());
    return false;
}

// Sends the command and receives the fixed-length reply, with up to three
// receive attempts. Bytes still pending from an earlier reply are thrown
// away before each command, so a late reply is never taken for this one.
bool readFrame(uint8_t card, uint8_t command, uint8_t reg, std::size_t length, uint8_t* dest) {
    if (!isValidCard(card)) return false;
    if (!beginTransaction(card)) return false;
    TransportState& t = transport();
    CardLink& link = t.links[card];
    // This must come before the command is sent. Afterwards it could throw away the start of the
    // reply being waited for.
    link.socket.discardPending();
    if (!sendBytes(card, &command, 1, kPositionSend)) return false;
    // Only readAgain comes back round this loop. The command is sent at most three times, and the
    // third failed receive takes the link down.
    for (int attempts = 0;;) {
        if (!waitReadable(reg, card)) return false;
        const Receive r = receiveBytes(card, length, dest, kWaitLimit);
        if (r == Receive::done) break;
        if (r == Receive::linkGivenUp) return false;
        if (++attempts == 3) {
            t.transactionBusy = false;
            link.linkDown = true;
            return false;
        }
        sendSyncUnchecked(card);
        // The rest of a half-read reply would otherwise be taken for the start of the repeated one
        // and shift every word. The sync byte goes out first, then the command again.
        link.socket.discardPending();
        if (!sendBytes(card, &command, 1, kPositionSend)) return false;
    }
    t.transactionBusy = false;
    return true;
}

// Only the low five bits of the register number fit in the command byte, so register 33 would read
// register 1.
uint8_t readCommandOf(uint8_t reg) { return static_cast<uint8_t>(unit::kReadCommand | (reg & 0x1F)); }

// Words arrive low byte first: 78 56 34 12 gives 0x12345678. Each byte is widened to unsigned
// before its shift, since shifting a promoted int by 24 could reach the sign bit.
uint32_t wordAt(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::array<uint8_t, 6> encodeWriteFrame(uint8_t reg, uint32_t value) {
    // Value bytes travel with seven bits each, and their top bits are gathered in bits 3-0 of this
    // first byte. It is therefore the only byte of the frame with bit 7 set. Value 0x80FF0001 for
    // register 16 has the top bits of its two upper bytes set and becomes CC 01 00 7F 00 10.
    const uint8_t high = static_cast<uint8_t>(0xC0 | ((value >> 31) & 1) << 3 | ((value >> 23) & 1) << 2 |
                                              ((value >> 15) & 1) << 1 | ((value >> 7) & 1));
    return {high,
            static_cast<uint8_t>(value & 0x7F),
            static_cast<uint8_t>((value >> 8) & 0x7F),
            static_cast<uint8_t>((value >> 16) & 0x7F),
            static_cast<uint8_t>((value >> 24) & 0x7F),
            static_cast<uint8_t>(reg & 0x1F)};
}

// One time-out serves all cards.
void setReplyTimeout(milliseconds timeout) { transport().replyTimeout = timeout; }

bool connectUnit(uint8_t card, const ConnectTarget& target) {
    if (!isValidCard(card)) return false;
    TransportState& t = transport();
    CardLink& link = t.links[card];
    link.syncCountdown = 0;

    // Values outside 0-255 or 1-65535 would wrap into another address.
    const bool octetsValid = target.ip1 >= 0 && target.ip1 <= 255 && target.ip2 >= 0 && target.ip2 <= 255 &&
                             target.ip3 >= 0 && target.ip3 <= 255 && target.ip4 >= 0 && target.ip4 <= 255;
    if (!octetsValid) {
        showConnectBox(fmt::format("The IP address of CARDID={} is invalid ({}.{}.{}.{})", card, target.ip1, target.ip2,
                                   target.ip3, target.ip4),
                       true);
        return false;
    }
    // Port 0 passes this range check; it is treated as not registered further down, after the
    // echo.
    if (target.port < 0 || target.port > 65535) {
        showConnectBox(fmt::format("The port number of CARDID={} is invalid ({})", card, target.port), true);
        return false;
    }

    const std::array<uint8_t, 4> octets{static_cast<uint8_t>(target.ip1), static_cast<uint8_t>(target.ip2),
                                        static_cast<uint8_t>(target.ip3), static_cast<uint8_t>(target.ip4)};
    static constexpr char kEchoData[] = "ICMP SEND DATA";
    // The terminating zero is left out, so 14 bytes are sent.
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(kEchoData), sizeof kEchoData - 1);
    std::string why;
    const platform::EchoResult echo = platform::currentEchoProber().echo(octets, payload, kEchoTimeout, &why);
    // An echo that cannot be sent at all (no ping socket allowed here) does
    // not prove the unit unreachable; the connect below decides.
    if (echo == platform::EchoResult::noReply) {
        showConnectBox("The specified IP address does not respond.");
        return false;
    }
    if (target.port == 0) {
        showConnectBox(fmt::format("The port number of CARDID={} is not registered (0)", card), true);
        return false;
    }
    if (target.ip1 == 0 && target.ip2 == 0 && target.ip3 == 0 && target.ip4 == 0) {
        showConnectBox(fmt::format("The IP address of CARDID={} is not registered (0.0.0.0)です", card), true);
        return false;
    }

    platform::Ipv4Endpoint endpoint;
    platform::makeEndpoint(target.ip1, target.ip2, target.ip3, target.ip4, target.port, endpoint);
    // An earlier connection of this card is dropped only here, once all checks have passed. The
    // checks above return without touching the socket.
    link.socket.close();
    if (link.socket.connect(endpoint, kConnectTimeout) != IoStatus::ok) {
        // The error is fetched before close, which could otherwise replace it.
        const int error = link.socket.lastError();
        link.socket.close();
        showConnectBox(fmt::format("Winsock initialization failed.(3) Error code[{}]", error));
        return false;
    }
    // The link is marked up only after the connect succeeded; until linkDown is false,
    // beginTransaction refuses the card.
    link.endpoint = target;
    link.linkDown = false;
    link.receiveCount = 0;
    link.totalWaits = 0;
    link.maxWaits = 0;
    return true;
}

void closeUnitSocket(uint8_t card) {
    if (!isValidCard(card)) return;
    TransportState& t = transport();
    CardLink& link = t.links[card];
    link.syncCountdown = 0;
    link.linkDown = true;
    link.socket.close();
    // A transaction cut short by the close must not block the other cards, which share this flag.
    t.transactionBusy = false;
}

// The unit's answer is not awaited: true means that the socket accepted all six bytes, not that
// the register has changed.
bool writeRegisterFrame(uint8_t reg, uint32_t value, uint8_t card) {
    if (!isValidCard(card)) return false;
    if (!beginTransaction(card)) return false;
    transport().links[card].socket.discardPending();
    const std::array<uint8_t, 6> frame = encodeWriteFrame(reg, value);
    if (!sendBytes(card, frame.data(), frame.size(), kPositionSend)) return false;
    transport().transactionBusy = false;
    return true;
}

bool readRegisterFrame(uint8_t reg, uint32_t* value, uint8_t card) {
    uint8_t reply[4];
    if (!readFrame(card, readCommandOf(reg), reg, sizeof reply, reply)) return false;
    // The reply is collected in a local buffer, so the caller's value changes only after all four
    // bytes have arrived. A null value performs the read and drops the result.
    if (value) *value = wordAt(reply);
    return true;
}

bool readBankFrame(uint8_t reg, std::span<uint32_t, kBankReplyWords> words, uint8_t card) {
    // The receive buffer is shared by all cards and by both burst reads. This works because
    // transactions run one at a time and the words are copied out before returning.
    uint8_t* buffer = transport().receiveBuffer.data();
    if (!readFrame(card, readCommandOf(reg), reg, kBankReplyBytes, buffer)) return false;
    for (std::size_t i = 0; i < kBankReplyWords; ++i) words[i] = wordAt(buffer + 4 * i);
    return true;
}

bool readSnapshotFrame(std::span<uint32_t, kSnapshotReplyWords> words, uint8_t card) {
    uint8_t* buffer = transport().receiveBuffer.data();
    // The snapshot has its own command byte; the register number passed here serves only the error
    // texts.
    if (!readFrame(card, unit::kSnapshotCommand, reg::kSnapshot, kSnapshotReplyBytes, buffer)) return false;
    for (std::size_t i = 0; i < kSnapshotReplyWords; ++i) words[i] = wordAt(buffer + 4 * i);
    return true;
}

bool writeRegister(uint8_t reg, uint32_t value, uint8_t card) {
    if (writeRegisterFrame(reg, value, card)) return true;
    recordLinkFailure(card);
    return false;
}

bool readRegister(uint8_t reg, uint32_t* value, uint8_t card) {
    if (readRegisterFrame(reg, value, card)) return true;
    recordLinkFailure(card);
    return false;
}

LinkStatistics linkStatistics(uint8_t card) {
    if (!isValidCard(card)) return {};
    // Receives that took 0, 2 and 4 waits give a mean of 2.0 and a maximum of 4.
    const CardLink& link = transport().links[card];
    // No completed receive yet: nothing to average, report 0.0.
    const double typical = link.receiveCount == 0 ? 0.0 : static_cast<double>(link.totalWaits) / link.receiveCount;
    return {link.lastWaits, typical, link.maxWaits};
}

}  // namespace quelt::device
