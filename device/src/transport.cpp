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

namespace quelt::device {

namespace {

using platform::IoStatus;
using std::chrono::milliseconds;

constexpr const char* kConnectCaption = "Error";
constexpr milliseconds kEchoTimeout{1000};
constexpr milliseconds kConnectTimeout{10000};
constexpr int kPositionStart = 1;
constexpr int kPositionSync = 2;
constexpr int kPositionSend = 5;
constexpr int kPositionReceive = 15;

TransportState& transport() { return driverState().transport; }

void showLinkBox(const std::string& text, const char* caption) {
    if (transport().messageStop == 1) {
        logSilencedBox(text, caption);
        return;
    }
    platform::showMessage(text, caption);
}

void showConnectBox(const std::string& text, bool always = false) {
    if (!always && transport().messageStop == 1) {
        logSilencedBox(text, kConnectCaption);
        return;
    }
    platform::showMessage(text, kConnectCaption);
}

// Offset of a lost-connection error within its group of three positions.
int lossOffset(int error) {
    if (error == ECONNRESET) return 0;
    if (error == ECONNABORTED || error == EPIPE || error == 0) return 1;
    return 2;
}

void vReportDisconnect(uint8_t card, int position, int error) {
    TransportState& t = transport();
    ++t.disconnectCount;
    ++t.commErrorCount;
    ++t.retryCount;
    t.links[card].linkDown = 1;
    showLinkBox(fmt::format("CARDID={} is terminated. Non blocking error (send / recv) "
                            "(Occurrence position:{}) error code{}",
                            card, position, error),
                "Disconnected");
    t.transactionBusy = 0;
}

void reportReadFailure(uint8_t reg, uint8_t card, int error, const char* caption) {
    TransportState& t = transport();
    t.links[card].linkDown = 1;
    showLinkBox(fmt::format("CARDID={} is terminated. Communication error can not be recovered "
                            "(during reading)(address:{}) error code{}",
                            card, reg, error),
                caption);
    ++t.commErrorCount;
    t.transactionBusy = 0;
}

void vReportReceiveTimeout(uint8_t reg, uint8_t card, int error) {
    reportReadFailure(reg, card, error, "Receive timeout error");
}

void vReportServerMismatch(uint8_t reg, uint8_t card, int error) {
    reportReadFailure(reg, card, error, "Receive server mismatch");
}

// Gives the link up after too many 1 ms waits (no box).
int giveUp(uint8_t card, int retries) {
    TransportState& t = transport();
    t.retryCount += retries;
    t.links[card].linkDown = 1;
    t.transactionBusy = 0;
    return 0;
}

void sendSyncUnchecked(uint8_t card) {
    std::size_t sent = 0;
    transport().links[card].socket.sendSome(&kSyncByte, 1, sent);
}

// Sends every byte, waiting 1 ms whenever the socket has no room. position
// is the first of the three disconnect positions of the caller's step.
int bSendBytes(uint8_t card, const uint8_t* data, std::size_t length, int position) {
    CardLink& link = transport().links[card];
    std::size_t sent = 0;
    for (int w = 0;;) {
        std::size_t n = 0;
        const IoStatus st = link.socket.sendSome(data + sent, length - sent, n);
        if (st == IoStatus::ok) {
            sent += n;
            if (sent >= length) return 1;
        } else if (st == IoStatus::closed) {
            vReportDisconnect(card, position + lossOffset(0), 0);
            return 0;
        } else if (st == IoStatus::error) {
            const int error = link.socket.lastError();
            if (platform::isConnectionLossError(error)) {
                vReportDisconnect(card, position + lossOffset(error), error);
                return 0;
            }
            sendSyncUnchecked(card);
            ++transport().retryCount;
        }
        if (w > kWaitLimit) return giveUp(card, 1);
        platform::sleepMs(1);
        ++w;
    }
}

int bBeginTransaction(uint8_t card) {
    TransportState& t = transport();
    CardLink& link = t.links[card];
    if (link.linkDown == 1) return 0;
    if (t.transactionBusy == 1) {
        vReportDisconnect(card, kPositionStart, 0);
        return 0;
    }
    t.transactionBusy = 1;
    if (link.syncCountdown != 0) {
        --link.syncCountdown;
        return 1;
    }
    link.syncCountdown = 16;
    return bSendBytes(card, &kSyncByte, 1, kPositionSync);
}

// 0 done, 1 link given up, 2 read again.
int ReceiveBytes(uint8_t card, std::size_t length, uint8_t* buffer, int limit) {
    TransportState& t = transport();
    CardLink& link = t.links[card];
    link.lastWaits = 0;
    std::size_t got = 0;
    for (int w = 0;;) {
        std::size_t n = 0;
        const IoStatus st = link.socket.receiveSome(buffer + got, length - got, n, milliseconds(0));
        if (st == IoStatus::ok) {
            got += n;
            if (got >= length) {
                ++link.receiveCount;
                link.totalWaits += w;
                link.lastWaits = w;
                if (w > link.maxWaits) link.maxWaits = w;
                return 0;
            }
        } else if (st == IoStatus::closed) {
            // The unit closed its end: the link is lost, not a read to retry.
            vReportDisconnect(card, kPositionReceive + lossOffset(0), 0);
            return 1;
        } else if (st == IoStatus::error) {
            const int error = link.socket.lastError();
            if (platform::isConnectionLossError(error)) {
                vReportDisconnect(card, kPositionReceive + lossOffset(error), error);
                return 1;
            }
            ++t.retryCount;
            return 2;
        }
        if (w > limit) {
            giveUp(card, 2);
            return 1;
        }
        platform::sleepMs(1);
        ++w;
    }
}

int bWaitReadable(uint8_t reg, uint8_t card) {
    TransportState& t = transport();
    CardLink& link = t.links[card];
    const IoStatus st = link.socket.waitReadable(t.replyTimeout);
    // A close by the unit noted while stale bytes were discarded is a lost
    // link: the receive that follows reports it as one.
    if (st == IoStatus::ok || st == IoStatus::closed) return 1;
    if (st == IoStatus::timeout) {
        vReportReceiveTimeout(reg, card, link.socket.lastError());
        return 0;
    }
    vReportServerMismatch(reg, card, link.socket.lastError());
    return 0;
}

// Sends the command and receives the fixed-length reply, with up to three
// receive attempts. Bytes still pending from an earlier reply are thrown
// away before each command, so a late reply is never taken for this one.
int readFrame(uint8_t card, uint8_t command, uint8_t reg, std::size_t length, uint8_t* dest) {
    if (!isValidCard(card)) return 0;
    if (!bBeginTransaction(card)) return 0;
    TransportState& t = transport();
    CardLink& link = t.links[card];
    link.socket.discardPending();
    if (!bSendBytes(card, &command, 1, kPositionSend)) return 0;
    for (int attempts = 0;;) {
        if (!bWaitReadable(reg, card)) return 0;
        const int r = ReceiveBytes(card, length, dest, kWaitLimit);
        if (r == 0) break;
        if (r == 1) return 0;
        if (++attempts == 3) {
            t.transactionBusy = 0;
            link.linkDown = 1;
            return 0;
        }
        sendSyncUnchecked(card);
        link.socket.discardPending();
        if (!bSendBytes(card, &command, 1, kPositionSend)) return 0;
    }
    t.transactionBusy = 0;
    return 1;
}

uint32_t wordAt(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

std::array<uint8_t, 6> encodeWriteFrame(uint8_t reg, uint32_t value) {
    const uint8_t high = static_cast<uint8_t>(0xC0 | ((value >> 31) & 1) << 3 | ((value >> 23) & 1) << 2 |
                                              ((value >> 15) & 1) << 1 | ((value >> 7) & 1));
    return {high,
            static_cast<uint8_t>(value & 0x7F),
            static_cast<uint8_t>((value >> 8) & 0x7F),
            static_cast<uint8_t>((value >> 16) & 0x7F),
            static_cast<uint8_t>((value >> 24) & 0x7F),
            static_cast<uint8_t>(reg & 0x1F)};
}

void setReplyTimeout(milliseconds timeout) { transport().replyTimeout = timeout; }

int bConnectUnit(uint8_t card, const ConnectTarget& target) {
    if (!isValidCard(card)) return 0;
    TransportState& t = transport();
    CardLink& link = t.links[card];
    link.syncCountdown = 0;

    // Values outside 0-255 or 1-65535 would wrap into another address.
    const bool octetsValid = target.ip1 >= 0 && target.ip1 <= 255 && target.ip2 >= 0 &&
                             target.ip2 <= 255 && target.ip3 >= 0 && target.ip3 <= 255 &&
                             target.ip4 >= 0 && target.ip4 <= 255;
    if (!octetsValid) {
        showConnectBox(fmt::format("The IP address of CARDID={} is invalid ({}.{}.{}.{})", card,
                                   target.ip1, target.ip2, target.ip3, target.ip4),
                       true);
        return 0;
    }
    if (target.port < 0 || target.port > 65535) {
        showConnectBox(fmt::format("The port number of CARDID={} is invalid ({})", card, target.port),
                       true);
        return 0;
    }

    const std::array<uint8_t, 4> octets{static_cast<uint8_t>(target.ip1), static_cast<uint8_t>(target.ip2),
                                        static_cast<uint8_t>(target.ip3), static_cast<uint8_t>(target.ip4)};
    static constexpr char kEchoData[] = "ICMP SEND DATA";
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(kEchoData), sizeof kEchoData - 1);
    std::string why;
    const platform::EchoResult echo = platform::currentEchoProber().echo(octets, payload, kEchoTimeout, &why);
    // An echo that cannot be sent at all (no ping socket allowed here) does
    // not prove the unit unreachable; the connect below decides.
    if (echo == platform::EchoResult::noReply) {
        showConnectBox("The specified IP address does not respond.");
        return 0;
    }
    if (target.port == 0) {
        showConnectBox(fmt::format("The port number of CARDID={} is not registered (0)", card), true);
        return 0;
    }
    if (target.ip1 == 0 && target.ip2 == 0 && target.ip3 == 0 && target.ip4 == 0) {
        showConnectBox(fmt::format("The IP address of CARDID={} is not registered (0.0.0.0)です", card), true);
        return 0;
    }

    platform::Ipv4Endpoint endpoint;
    platform::makeEndpoint(target.ip1, target.ip2, target.ip3, target.ip4, target.port, endpoint);
    link.socket.close();
    if (link.socket.connect(endpoint, kConnectTimeout) != IoStatus::ok) {
        const int error = link.socket.lastError();
        link.socket.close();
        showConnectBox(fmt::format("Winsock initialization failed.(3) Error code[{}]", error));
        return 0;
    }
    link.endpoint = target;
    link.linkDown = 0;
    link.receiveCount = 0;
    link.totalWaits = 0;
    link.maxWaits = 0;
    return 1;
}

int bCloseUnitSocket(uint8_t card) {
    if (!isValidCard(card)) return 1;
    TransportState& t = transport();
    CardLink& link = t.links[card];
    link.syncCountdown = 0;
    link.linkDown = 1;
    link.socket.close();
    t.transactionBusy = 0;
    return 1;
}

int bWriteRegisterFrame(uint8_t reg, uint32_t value, uint8_t card) {
    if (!isValidCard(card)) return 0;
    if (!bBeginTransaction(card)) return 0;
    transport().links[card].socket.discardPending();
    const std::array<uint8_t, 6> frame = encodeWriteFrame(reg, value);
    if (!bSendBytes(card, frame.data(), frame.size(), kPositionSend)) return 0;
    transport().transactionBusy = 0;
    return 1;
}

int bReadRegisterFrame(uint8_t reg, uint32_t* value, uint8_t card) {
    uint8_t reply[4];
    if (!readFrame(card, static_cast<uint8_t>(kReadCommand | (reg & 0x1F)), reg, sizeof reply, reply)) return 0;
    if (value) *value = wordAt(reply);
    return 1;
}

int bReadBurstFrame(uint8_t reg, std::span<uint32_t, kBurstWords> words, uint8_t card) {
    uint8_t* buffer = transport().receiveBuffer.data();
    if (!readFrame(card, static_cast<uint8_t>(kReadCommand | (reg & 0x1F)), reg, kBurstBytes, buffer)) return 0;
    for (std::size_t i = 0; i < kBurstWords; ++i) words[i] = wordAt(buffer + 4 * i);
    return 1;
}

int bReadSnapshotFrame(std::span<uint32_t, kSnapshotWords> words, uint8_t card) {
    uint8_t* buffer = transport().receiveBuffer.data();
    if (!readFrame(card, kSnapshotCommand, 31, kSnapshotBytes, buffer)) return 0;
    for (std::size_t i = 0; i < kSnapshotWords; ++i) words[i] = wordAt(buffer + 4 * i);
    return 1;
}

int bWriteRegister(uint8_t reg, uint32_t value, uint8_t card) {
    if (bWriteRegisterFrame(reg, value, card)) return 1;
    recordLinkFailure(card);
    return 0;
}

int bReadRegister(uint8_t reg, uint32_t* value, uint8_t card) {
    if (bReadRegisterFrame(reg, value, card)) return 1;
    recordLinkFailure(card);
    return 0;
}

} // namespace quelt::device

using namespace quelt::device;

extern "C" void vUART_MONIT(int* last, double* typical, int* max, uint8_t card) noexcept {
    CardLink empty;
    const CardLink& link = isValidCard(card) ? driverState().transport.links[card] : empty;
    if (last) *last = link.lastWaits;
    // No completed receive yet: nothing to average, report 0.0.
    if (typical)
        *typical = link.receiveCount == 0 ? 0.0
                                          : static_cast<double>(link.totalWaits) / link.receiveCount;
    if (max) *max = link.maxWaits;
}
