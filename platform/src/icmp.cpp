/*
 * Sends one ICMP echo request to an IPv4 address and waits for the matching reply, behind an
 * interface that can be swapped for a scripted prober. The real prober asks the loopback guard,
 * opens a ping socket or else a raw one, builds and sends the packet, then reads until a reply
 * matches or the deadline passes. The scripted one sends nothing: it records each request and
 * gives a preset answer. The prober in use is held in an atomic pointer, null meaning the real
 * one.
 */
#include "quelt/platform/icmp.h"

#include "quelt/platform/loopback_guard.h"
#include "quelt/platform/tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fmt/format.h>

namespace quelt::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The Internet checksum: the one's complement of the sum of big-endian 16-bit words, with carries
// folded back in and an odd last byte taken as a high byte. Bytes 08 00 00 00 12 34 00 01 add up
// to 0x1A35 and give 0xE5CA.
std::uint16_t checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += (std::uint32_t{data[i]} << 8) | data[i + 1];
    if (length & 1) sum += std::uint32_t{data[length - 1]} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Closes the descriptor on every way out of echo. Copying is forbidden because two owners would
// close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Shared by all threads, so that probes running side by side carry different numbers; it wraps to
// 0 after 65535.
std::atomic<std::uint16_t> g_sequence{1};

void setWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

}  // namespace

const char* toString(EchoResult result) {
    switch (result) {
    case EchoResult::reply: return "reply";
    case EchoResult::noReply: return "no reply";
    case EchoResult::error: return "error";
    }
    return "?";
}

EchoResult SystemEchoProber::echo(const std::array<std::uint8_t, 4>& target, std::span<const std::uint8_t> payload,
                                  std::chrono::milliseconds timeout, std::string* why) {
    // Asked before a socket exists, so a refused target gets no traffic.
    if (!loopbackGuardAllows(target, "ICMP echo")) {
        setWhy(why, "the loopback guard refused the target");
        return EchoResult::error;
    }
    // The packet buffer below holds 8 header bytes and 1024 of payload.
    if (payload.size() > 1024) {
        setWhy(why, "echo payload too long");
        return EchoResult::error;
    }
    // An unprivileged ping socket first; the kernel then owns the identifier.
    bool raw = false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Kept for the message, as the second socket call overwrites errno.
    int pingError = errno;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0) {
        int rawError = errno;
        setWhy(why, fmt::format("no ICMP socket allowed (ping socket: {}; raw socket: {}); "
                                "allow ping sockets with sysctl net.ipv4.ping_group_range",
                                std::strerror(pingError), std::strerror(rawError)));
        return EchoResult::error;
    }
    Socket socket(fd);

    // Only the low 16 bits fit the field: process 70000 sends 4464. It matters on the raw socket,
    // where replies are matched by it.
    const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid() & 0xFFFF);
    const std::uint16_t sequence = g_sequence.fetch_add(1);
    std::uint8_t packet[8 + 1024] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    if (!payload.empty()) std::memcpy(packet + 8, payload.data(), payload.size());
    std::size_t length = 8 + payload.size();
    // Computed last, over header and payload, while the checksum bytes are still zero as the
    // algorithm requires.
    std::uint16_t sum = checksum(packet, length);
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl((std::uint32_t{target[0]} << 24) | (std::uint32_t{target[1]} << 16) |
                                    (std::uint32_t{target[2]} << 8) | target[3]);
    ssize_t sent;
    do {
        sent = ::sendto(fd, packet, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        setWhy(why, fmt::format("echo request not sent: {}", std::strerror(errno)));
        return EchoResult::error;
    }

    // One deadline covers the whole wait, so unrelated packets cannot prolong it. Clock is the
    // real steady clock here, so a clock installed through setClock has no effect on it.
    auto deadline = Clock::now() + effectiveTimeout(timeout);
    std::uint8_t reply[2048];
    for (;;) {
        // Truncated to whole milliseconds: with less than one left the wait is over.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return EchoResult::noReply;
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? EchoResult::noReply : EchoResult::error;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // Data reported by poll can be gone by the time it is read; without MSG_DONTWAIT the call
        // could then block past the deadline.
        ssize_t got =
            ::recvfrom(fd, reply, sizeof reply, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            setWhy(why, fmt::format("echo reply not received: {}", std::strerror(errno)));
            return EchoResult::error;
        }
        const std::uint8_t* icmp = reply;
        std::size_t icmpLength = static_cast<std::size_t>(got);
        if (raw) {
            // A raw socket hands over the IP header and every ICMP packet of the host.
            if (icmpLength < 20) continue;
            // The low four bits count 32-bit words: a first byte of 0x45 means 5 * 4 = 20 bytes,
            // and options make it longer.
            std::size_t headerLength = (reply[0] & 0x0F) * 4u;
            if (icmpLength < headerLength + 8) continue;
            icmp += headerLength;
            icmpLength -= headerLength;
            if (from.sin_addr.s_addr != address.sin_addr.s_addr) continue;
            std::uint16_t id = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
            if (id != identifier) continue;
        }
        // On loopback a raw socket also receives the request itself, with the same identifier and
        // sequence; the type tells it from the reply.
        if (icmpLength < 8 || icmp[0] != ICMP_ECHOREPLY) continue;
        std::uint16_t seq = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
        // Probes from other threads share the process identifier, so the sequence decides whose
        // reply this is.
        if (seq != sequence) continue;
        return EchoResult::reply;
    }
}

// Answers at once, whatever the timeout. The payload is copied because the span need not outlive
// the call.
EchoResult ScriptedEchoProber::echo(const std::array<std::uint8_t, 4>& target, std::span<const std::uint8_t> payload,
                                    std::chrono::milliseconds timeout, std::string* why) {
    std::lock_guard lock(mutex_);
    requests_.push_back({target, std::vector<std::uint8_t>(payload.begin(), payload.end()), timeout});
    if (answer_ == EchoResult::error && why) *why = "scripted echo error";
    return answer_;
}

void ScriptedEchoProber::setAnswer(EchoResult answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

// Returns a copy made under the lock, so the caller can inspect it while other threads go on
// probing.
std::vector<ScriptedEchoProber::Request> ScriptedEchoProber::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

namespace {
SystemEchoProber g_systemProber;
std::atomic<EchoProber*> g_prober{nullptr};
}  // namespace

EchoProber& currentEchoProber() {
    EchoProber* prober = g_prober.load();
    return prober ? *prober : g_systemProber;
}

// Never returns null: with nothing installed it hands back the system prober, which can be passed
// in again to restore the same behaviour. The prober is not owned and must outlive its use.
EchoProber* setEchoProber(EchoProber* prober) {
    EchoProber* previous = g_prober.exchange(prober);
    return previous ? previous : &g_systemProber;
}

}  // namespace quelt::platform
