/*
 * Wraps IPv4 TCP sockets so that each wait has a deadline and results come back as an IoStatus
 * with the errno kept in lastError_. The sockets are non-blocking: an operation tries the system
 * call first and, when it would block, waits in pollUntil and tries again. Deadlines are computed
 * once per call from effectiveTimeout, which applies a process-wide ceiling. TcpListener hands
 * accepted descriptors to TcpConnection; both own their descriptor, use -1 for closed, and pass it
 * on when moved. Connecting and listening first ask the loopback guard.
 */
#include "quelt/platform/tcp.h"

#include "quelt/platform/loopback_guard.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <fmt/format.h>

namespace quelt::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Zero means that no ceiling applies.
std::atomic<std::int64_t> g_ceilingMs{0};

// Callers take the deadline once, before their loop, so retries and partial transfers share one
// time budget instead of starting it anew.
Clock::time_point deadlineAfter(milliseconds timeout) { return Clock::now() + effectiveTimeout(timeout); }

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Round up so a sub-millisecond remainder still waits instead of spinning.
    return static_cast<int>(std::min<std::int64_t>(left + 1, 1 << 30));
}

// Polls one descriptor until the deadline, retrying EINTR with the time that
// is left. Returns revents, 0 on time-out, -1 on error (errno set).
int pollUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, remainingMs(deadline));
        // These bits can include POLLERR, POLLHUP or POLLNVAL, which poll reports without being
        // asked, so a positive result does not prove that the descriptor is ready for the wanted
        // operation.
        if (n > 0) return p.revents;
        if (n == 0) {
            // The clock decides, not poll: its wait is capped, so it can return 0 well before a
            // distant deadline.
            if (Clock::now() >= deadline) return 0;
            continue;
        }
        if (errno != EINTR) return -1;
    }
}

sockaddr_in toSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    std::uint32_t host = (std::uint32_t{endpoint.octets[0]} << 24) | (std::uint32_t{endpoint.octets[1]} << 16) |
                         (std::uint32_t{endpoint.octets[2]} << 8) | endpoint.octets[3];
    address.sin_addr.s_addr = htonl(host);
    return address;
}

// Turns off Nagle's algorithm, so small writes go out without waiting for earlier data to be
// acknowledged. A failure is ignored, as the connection works without it.
void setNoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void setNonBlocking(int fd) {
    // The current flags are read first so that setting O_NONBLOCK does not clear the others.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

const char* toString(IoStatus status) {
    switch (status) {
    case IoStatus::ok: return "ok";
    case IoStatus::timeout: return "timeout";
    case IoStatus::closed: return "closed";
    case IoStatus::error: return "error";
    }
    return "?";
}

// Tells a lost or unreachable connection from other errors. ETIMEDOUT is not in the list, so a
// time-out recorded in lastError_ gives false here.
bool isConnectionLossError(int error) {
    switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EHOSTUNREACH:
    case ENOTCONN: return true;
    default: return false;
    }
}

std::string Ipv4Endpoint::toString() const {
    return fmt::format("{}.{}.{}.{}:{}", octets[0], octets[1], octets[2], octets[3], port);
}

// Checks everything before writing, so out is unchanged on false. Octets run from 0 to 255 and
// ports from 1 to 65535; port 0 is refused here although listen can take it.
bool makeEndpoint(int ip1, int ip2, int ip3, int ip4, int port, Ipv4Endpoint& out) {
    for (int octet : {ip1, ip2, ip3, ip4})
        if (octet < 0 || octet > 255) return false;
    if (port < 1 || port > 65535) return false;
    out.octets = {static_cast<std::uint8_t>(ip1), static_cast<std::uint8_t>(ip2), static_cast<std::uint8_t>(ip3),
                  static_cast<std::uint8_t>(ip4)};
    out.port = static_cast<std::uint16_t>(port);
    return true;
}

// Returns the ceiling that was in force, so a caller can restore it later. A negative value is
// stored as 0, which switches the ceiling off.
milliseconds setTimeoutCeiling(milliseconds ceiling) {
    return milliseconds(g_ceilingMs.exchange(std::max<std::int64_t>(ceiling.count(), 0)));
}

milliseconds timeoutCeiling() { return milliseconds(g_ceilingMs.load()); }

// With a ceiling of 200 ms, a request for 5000 ms becomes 200 and one for 50 stays 50; with no
// ceiling, 5000 stays. A negative request becomes 0, meaning a single try without waiting.
milliseconds effectiveTimeout(milliseconds requested) {
    milliseconds ceiling = timeoutCeiling();
    if (requested.count() < 0) requested = milliseconds(0);
    if (ceiling.count() > 0 && requested > ceiling) return ceiling;
    return requested;
}

// ---------------------------------------------------------------------------

TcpConnection::TcpConnection(int connectedFd) : fd_(connectedFd) {
    if (fd_ >= 0) {
        setNonBlocking(fd_);
        setNoDelay(fd_);
    }
}

TcpConnection::~TcpConnection() { close(); }

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lastError_(other.lastError_), peerClosed_(other.peerClosed_) {}

// Closes its own connection before taking over the other's, which would otherwise leak; the other
// is left closed.
TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        lastError_ = other.lastError_;
        peerClosed_ = other.peerClosed_;
    }
    return *this;
}

// Any existing connection is closed first, even if the new attempt then fails. fd_ is set only
// once the connection stands, so after a failure the object is closed and lastError_ holds the
// reason.
IoStatus TcpConnection::connect(const Ipv4Endpoint& target, milliseconds timeout) {
    close();
    lastError_ = 0;
    peerClosed_ = false;
    if (target.port == 0) {
        lastError_ = EINVAL;
        return IoStatus::error;
    }
    if (!loopbackGuardAllows(target.octets, "TCP connect")) {
        lastError_ = EACCES;
        return IoStatus::error;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        lastError_ = errno;
        return IoStatus::error;
    }
    setNoDelay(fd);
    sockaddr_in address = toSockaddr(target);
    auto deadline = deadlineAfter(timeout);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno != EINPROGRESS) {
        lastError_ = errno;
        ::close(fd);
        return IoStatus::error;
    }
    // A negative rc here means EINPROGRESS: the handshake is under way and the socket turns
    // writable when it ends, well or badly.
    if (rc < 0) {
        int revents = pollUntil(fd, POLLOUT, deadline);
        if (revents == 0) {
            lastError_ = ETIMEDOUT;
            ::close(fd);
            return IoStatus::timeout;
        }
        if (revents < 0) {
            lastError_ = errno;
            ::close(fd);
            return IoStatus::error;
        }
        // Writable alone does not mean connected; SO_ERROR holds the outcome, with 0 for success
        // and, for example, ECONNREFUSED for a refusal.
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) < 0) soError = errno;
        if (soError != 0) {
            lastError_ = soError;
            ::close(fd);
            return IoStatus::error;
        }
    }
    fd_ = fd;
    return IoStatus::ok;
}

// Makes one non-blocking send and may take only part of the data. Here timeout means that the
// socket's send buffer is full and nothing was taken; the waiting is left to sendAll.
IoStatus TcpConnection::sendSome(const void* data, std::size_t length, std::size_t& sent) {
    sent = 0;
    if (fd_ < 0) return IoStatus::closed;
    if (length == 0) return IoStatus::ok;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a broken connection into EPIPE; without it SIGPIPE would
        // by default end the process.
        ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent = static_cast<std::size_t>(n);
            lastError_ = 0;
            return IoStatus::ok;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IoStatus::timeout;
        lastError_ = n < 0 ? errno : EIO;
        return IoStatus::error;
    }
}

// On failure part of the data may already be sent, and sentOut tells how much: if 6 of 10 bytes go
// out before the deadline, it gets 6 and the result is timeout. A length of 0 gives ok even on a
// closed connection, since the loop never runs.
IoStatus TcpConnection::sendAll(const void* data, std::size_t length, milliseconds timeout, std::size_t* sentOut) {
    auto deadline = deadlineAfter(timeout);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    IoStatus result = IoStatus::ok;
    while (done < length) {
        std::size_t sent = 0;
        result = sendSome(bytes + done, length - done, sent);
        if (result == IoStatus::ok) {
            done += sent;
            continue;
        }
        if (result != IoStatus::timeout) break;
        int revents = pollUntil(fd_, POLLOUT, deadline);
        if (revents == 0) {
            lastError_ = ETIMEDOUT;
            break;
        }
        if (revents < 0) {
            lastError_ = errno;
            result = IoStatus::error;
            break;
        }
    }
    if (sentOut) *sentOut = done;
    return done == length ? IoStatus::ok : result;
}

IoStatus TcpConnection::waitReadable(milliseconds timeout) {
    if (fd_ < 0 || peerClosed_) return IoStatus::closed;
    int revents = pollUntil(fd_, POLLIN, deadlineAfter(timeout));
    if (revents == 0) return IoStatus::timeout;
    if (revents < 0) {
        lastError_ = errno;
        return IoStatus::error;
    }
    // POLLHUP or POLLERR: the receive that follows tells which.
    return IoStatus::ok;
}

// Returns as soon as some bytes arrive, not when the buffer is full. The receive comes before the
// look at the clock, so a timeout of 0 still picks up data that is already waiting.
IoStatus TcpConnection::receiveSome(void* buffer, std::size_t length, std::size_t& got, milliseconds timeout) {
    got = 0;
    if (fd_ < 0 || peerClosed_) return IoStatus::closed;
    if (length == 0) return IoStatus::ok;
    auto deadline = deadlineAfter(timeout);
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, length, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            lastError_ = 0;
            return IoStatus::ok;
        }
        if (n == 0) {
            // Remembered so that later receives return closed at once. Sending is not blocked by
            // it, because the peer may have shut down only its own direction.
            peerClosed_ = true;
            return IoStatus::closed;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lastError_ = errno;
            return IoStatus::error;
        }
        if (Clock::now() >= deadline) return IoStatus::timeout;
        int revents = pollUntil(fd_, POLLIN, deadline);
        if (revents == 0) return IoStatus::timeout;
        if (revents < 0) {
            lastError_ = errno;
            return IoStatus::error;
        }
    }
}

// Bytes that came before a failure have left the stream and are counted in gotOut: if 8 are wanted
// and the peer closes after 3, it gets 3 and the result is closed. A caller that wants to resume
// must keep them.
IoStatus TcpConnection::receiveExact(void* buffer, std::size_t length, milliseconds timeout, std::size_t* gotOut) {
    auto deadline = deadlineAfter(timeout);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    IoStatus result = IoStatus::ok;
    while (done < length) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        // Once the deadline has passed, the next receive still runs with 0 ms and takes what is
        // already buffered.
        if (left.count() < 0) left = milliseconds(0);
        std::size_t got = 0;
        // The deadline already obeys the ceiling; do not shorten it twice.
        result = receiveSome(bytes + done, length - done, got, left);
        if (result != IoStatus::ok) break;
        done += got;
    }
    if (gotOut) *gotOut = done;
    return done == length ? IoStatus::ok : result;
}

// Empties the receive buffer without waiting and returns the number of bytes dropped. Data still
// on its way is not covered and will show up in a later receive.
std::size_t TcpConnection::discardPending() {
    if (fd_ < 0 || peerClosed_) return 0;
    std::size_t dropped = 0;
    std::uint8_t scratch[4096];
    for (;;) {
        ssize_t n = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            peerClosed_ = true;
            break;
        }
        if (errno == EINTR) continue;
        break;  // EAGAIN (nothing left) or an error the next receive reports
    }
    return dropped;
}

// Keeps lastError_, so the reason for a failure can still be read after closing.
void TcpConnection::close() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
    peerClosed_ = false;
}

void TcpConnection::abort() {
    if (fd_ < 0) return;
    // Lingering switched on with a time of 0 makes close drop unsent data and reset the connection
    // instead of ending it in the normal way.
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    fd_ = -1;
    peerClosed_ = false;
}

// ---------------------------------------------------------------------------

TcpListener::~TcpListener() { close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lastError_(other.lastError_), local_(other.local_) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        lastError_ = other.lastError_;
        local_ = other.local_;
    }
    return *this;
}

IoStatus TcpListener::listen(const Ipv4Endpoint& local, int backlog) {
    close();
    lastError_ = 0;
    if (!loopbackGuardAllows(local.octets, "TCP listen")) {
        lastError_ = EACCES;
        return IoStatus::error;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        lastError_ = errno;
        return IoStatus::error;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = toSockaddr(local);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 || ::listen(fd, backlog) < 0) {
        lastError_ = errno;
        ::close(fd);
        return IoStatus::error;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    local_ = local;
    // Port 0 in the request lets the system choose, so the real port is read back from the socket.
    local_.port = ntohs(bound.sin_port);
    fd_ = fd;
    return IoStatus::ok;
}

IoStatus TcpListener::accept(TcpConnection& connection, milliseconds timeout) {
    if (fd_ < 0) return IoStatus::closed;
    auto deadline = deadlineAfter(timeout);
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // The move assignment closes whatever this object held before. On a time-out or error
            // it is left as it was.
            connection = TcpConnection(fd);
            return IoStatus::ok;
        }
        // ECONNABORTED means that a waiting client gave up before it was accepted; the listener
        // itself is fine and goes on to the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lastError_ = errno;
            return IoStatus::error;
        }
        int revents = pollUntil(fd_, POLLIN, deadline);
        if (revents == 0) return IoStatus::timeout;
        if (revents < 0) {
            lastError_ = errno;
            return IoStatus::error;
        }
    }
}

void TcpListener::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quelt::platform
