// TCP client (and a small listener) over POSIX sockets for the units'
// register protocol: non-blocking connect with a time-out, poll-based
// send and receive with time-outs, TCP_NODELAY, MSG_NOSIGNAL, EINTR retried.
// A peer that closes its end (recv() == 0) is a lost link, never "no data".
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quelt::platform {

// Outcome of a socket operation.
//  ok       the operation completed (for the *Some calls: at least one byte)
//  timeout  nothing (more) happened within the time-out
//  closed   the peer closed its end (FIN) or the connection is not open
//  error    a socket error; lastError() holds its errno (ECONNRESET for a
//           reset, ECONNREFUSED for a refused connect, EACCES when the
//           loopback guard refused the target, EINVAL for a bad endpoint)
enum class IoStatus { ok, timeout, closed, error };

const char* toString(IoStatus status);

// True for the errno values that mean the connection itself is gone
// (reset, aborted, broken pipe, network down or unreachable).
bool isConnectionLossError(int error);

struct Ipv4Endpoint {
    std::array<std::uint8_t, 4> octets{};  // most significant first
    std::uint16_t port = 0;

    // "a.b.c.d:port"
    std::string toString() const;
    bool operator==(const Ipv4Endpoint&) const = default;
};

// Builds an endpoint from the int fields of the card-address table; false
// (and out untouched) when an octet lies outside 0-255 or the port outside
// 1-65535.
bool makeEndpoint(int ip1, int ip2, int ip3, int ip4, int port, Ipv4Endpoint& out);

// Process-wide ceiling on every wait of this layer (connect, send, receive,
// poll). Zero means no ceiling. Tests set a short one so that code which
// waits 10 s for a silent unit gives up after, say, 200 ms. Returns the
// previous ceiling.
std::chrono::milliseconds setTimeoutCeiling(std::chrono::milliseconds ceiling);
std::chrono::milliseconds timeoutCeiling();
// The time-out actually used for a requested one (the smaller of the two).
std::chrono::milliseconds effectiveTimeout(std::chrono::milliseconds requested);

class ScopedTimeoutCeiling {
public:
    explicit ScopedTimeoutCeiling(std::chrono::milliseconds ceiling) : previous_(setTimeoutCeiling(ceiling)) {}
    ~ScopedTimeoutCeiling() { setTimeoutCeiling(previous_); }
    ScopedTimeoutCeiling(const ScopedTimeoutCeiling&) = delete;
    ScopedTimeoutCeiling& operator=(const ScopedTimeoutCeiling&) = delete;

private:
    std::chrono::milliseconds previous_;
};

// One TCP connection. Move-only; the destructor closes it. Not thread-safe:
// one thread uses a connection at a time.
class TcpConnection {
public:
    TcpConnection() = default;
    // Takes over a connected socket (the listener hands these out); it is
    // switched to non-blocking with TCP_NODELAY.
    explicit TcpConnection(int connectedFd);
    ~TcpConnection();
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Connects, waiting at most timeout for the handshake. Closes any
    // previous connection first. The target passes the loopback guard
    // before any socket is created. Afterwards the socket is non-blocking
    // with TCP_NODELAY. ok, timeout, or error (lastError(): ECONNREFUSED, ...).
    IoStatus connect(const Ipv4Endpoint& target, std::chrono::milliseconds timeout);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // errno of the latest failed operation (0 after a success).
    int lastError() const { return lastError_; }

    // Sends every byte, waiting up to timeout in total for room in the
    // socket. ok, timeout (some bytes may be gone: see *sent), closed,
    // error.
    IoStatus sendAll(const void* data, std::size_t length, std::chrono::milliseconds timeout,
                     std::size_t* sent = nullptr);
    // One attempt without waiting: ok with sent >= 1, timeout when the
    // socket has no room (would block), closed, error.
    IoStatus sendSome(const void* data, std::size_t length, std::size_t& sent);

    // Waits up to timeout until a byte can be read (or the peer closed).
    // ok, timeout, closed (not open), error.
    IoStatus waitReadable(std::chrono::milliseconds timeout);
    // Waits up to timeout for at least one byte and takes what is there, at
    // most length. ok with got >= 1, timeout (got 0), closed, error. A zero
    // time-out makes it a single non-blocking attempt.
    IoStatus receiveSome(void* buffer, std::size_t length, std::size_t& got, std::chrono::milliseconds timeout);
    // Receives exactly length bytes within timeout in total. On anything
    // but ok, *got (when given) says how many arrived before it stopped.
    IoStatus receiveExact(void* buffer, std::size_t length, std::chrono::milliseconds timeout,
                          std::size_t* got = nullptr);

    // Throws away every byte already received and not yet read, so that a
    // late reply is never taken for the next one. Returns how many bytes
    // were dropped; a peer close found on the way is noted (the next
    // receive reports closed).
    std::size_t discardPending();

    // Shuts both directions down and closes. Safe to call when not open.
    void close();
    // Closes with an RST instead of a FIN (SO_LINGER 0).
    void abort();

private:
    int fd_ = -1;
    int lastError_ = 0;
    bool peerClosed_ = false;
};

// A listening socket for tests, benchmarks and the unit simulator. Binding
// is limited to 127.0.0.0/8 while the loopback guard is on.
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds and listens (SO_REUSEADDR). Port 0 picks a free port; port()
    // tells which. ok or error (lastError()).
    IoStatus listen(const Ipv4Endpoint& local, int backlog = 8);
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int lastError() const { return lastError_; }
    // The bound endpoint (with the port the system picked).
    Ipv4Endpoint endpoint() const { return local_; }
    std::uint16_t port() const { return local_.port; }

    // Waits up to timeout for a client. ok (connection set), timeout, error.
    IoStatus accept(TcpConnection& connection, std::chrono::milliseconds timeout);
    void close();

private:
    int fd_ = -1;
    int lastError_ = 0;
    Ipv4Endpoint local_;
};

}  // namespace quelt::platform
