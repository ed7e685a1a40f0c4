/*
 * Exercises endpoint checks, the loopback guard, the listener and TCP connections with real
 * sockets on 127.0.0.1. Fixture tests start from a connected pair: the listener gets a port from
 * the kernel, the client connects to it and accept fills the server side. Outcomes come back as an
 * IoStatus that keeps timeout, closed and error apart, and lastError holds the errno value behind
 * a failure.
 */
#include "quelt/platform/loopback_guard.h"
#include "quelt/platform/tcp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

using namespace quelt::platform;
using namespace std::chrono_literals;

namespace {

// Port 0 lets the kernel pick a free port, so test runs do not collide; the real number is read
// back from the listener.
const Ipv4Endpoint kLocalAny{{127, 0, 0, 1}, 0};

std::size_t openDescriptors() {
    std::size_t count = 0;
    // The iterator's own descriptor is counted too, so only the difference between two counts has
    // a meaning.
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A connected client/server pair over 127.0.0.1.
class TcpPair : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // connected pair.
        ASSERT_EQ(listener.listen(kLocalAny), IoStatus::ok);
        ASSERT_NE(listener.port(), 0);
        // The kernel completes the handshake into the listen queue, so connect succeeds before
        // accept is called and one thread is enough.
        ASSERT_EQ(client.connect(listener.endpoint(), 2000ms), IoStatus::ok) << client.lastError();
        ASSERT_EQ(listener.accept(server, 2000ms), IoStatus::ok);
    }

    // Members are built in order and destroyed in reverse, so the guard is active for the whole
    // life of the sockets.
    ScopedLoopbackGuard guard;
    TcpListener listener;
    TcpConnection client;
    TcpConnection server;
};

}  // namespace

TEST(Endpoint, RangesAreCheckedBeforeAnyUse) {
    struct Case {
        // Plain ints let the table hold 256, -1 and 65536, which would wrap to 0, 255 and 0 if
        // they were narrowed before the check.
        int ip1, ip2, ip3, ip4, port;
        bool valid;
    } cases[] = {
        {127, 0, 0, 1, 9010, true},  {0, 0, 0, 0, 1, true},        {255, 255, 255, 255, 65535, true},
        {256, 0, 0, 1, 9010, false}, {127, -1, 0, 1, 9010, false}, {127, 0, 0, 300, 9010, false},
        {127, 0, 0, 1, 0, false},    {127, 0, 0, 1, 65536, false}, {127, 0, 0, 1, -5, false},
    };
    for (const auto& c : cases) {
        // Values that no case asks for, so even a partial write on failure would show.
        Ipv4Endpoint out{{9, 9, 9, 9}, 9};
        EXPECT_EQ(makeEndpoint(c.ip1, c.ip2, c.ip3, c.ip4, c.port, out), c.valid)
            << c.ip1 << "." << c.ip2 << "." << c.ip3 << "." << c.ip4 << ":" << c.port;
        if (!c.valid) {
            EXPECT_EQ(out, (Ipv4Endpoint{{9, 9, 9, 9}, 9})) << "untouched on failure";
        }
    }
    Ipv4Endpoint e;
    ASSERT_TRUE(makeEndpoint(127, 0, 0, 2, 9011, e));
    EXPECT_EQ(e.toString(), "127.0.0.2:9011");
}

TEST(LoopbackGuard, RefusesOtherAddressesBeforeCreatingASocket) {
    ScopedLoopbackGuard guard;
    ASSERT_TRUE(loopbackGuardActive());
    std::size_t before = openDescriptors();
    TcpConnection connection;
    ::testing::internal::CaptureStderr();
    auto started = std::chrono::steady_clock::now();
    IoStatus status = connection.connect(Ipv4Endpoint{{10, 0, 0, 1}, 9010}, 10000ms);
    auto took = std::chrono::steady_clock::now() - started;
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, IoStatus::error);
    EXPECT_EQ(connection.lastError(), EACCES);
    EXPECT_FALSE(connection.isOpen());
    EXPECT_LT(took, 100ms);
    EXPECT_EQ(openDescriptors(), before) << "no socket may be created for a refused target";
    EXPECT_NE(printed.find("loopback guard: refused TCP connect to 10.0.0.1"), std::string::npos) << printed;
}

TEST(LoopbackGuard, ScopesNestAndLoopbackStaysAllowed) {
    // The guard may already be active when the test starts, so the end compares with this state
    // instead of expecting false.
    bool outer = loopbackGuardActive();
    {
        ScopedLoopbackGuard a;
        {
            ScopedLoopbackGuard b;
            EXPECT_TRUE(loopbackGuardActive());
        }
        EXPECT_TRUE(loopbackGuardActive()) << "inner scope must restore, not clear";
        EXPECT_TRUE(loopbackGuardAllows({127, 0, 0, 1}, "test"));
        EXPECT_TRUE(loopbackGuardAllows({127, 9, 8, 7}, "test"));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(loopbackGuardAllows({192, 168, 0, 10}, "test"));
        EXPECT_FALSE(loopbackGuardAllows({128, 0, 0, 1}, "test"));
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(loopbackGuardActive(), outer);
}

TEST(TcpConnect, RefusedPortIsAnErrorWithItsCode) {
    ScopedLoopbackGuard guard;
    TcpListener listener;
    ASSERT_EQ(listener.listen(kLocalAny), IoStatus::ok);
    // Read before the close: the port was free a moment ago and then has no listener, so the
    // kernel refuses the connect.
    Ipv4Endpoint target = listener.endpoint();
    listener.close();
    TcpConnection connection;
    EXPECT_EQ(connection.connect(target, 2000ms), IoStatus::error);
    EXPECT_EQ(connection.lastError(), ECONNREFUSED);
    EXPECT_FALSE(connection.isOpen());
}

TEST(TcpConnect, PortZeroIsRejected) {
    TcpConnection connection;
    // The endpoint is built without makeEndpoint, so connect has to reject the port itself.
    EXPECT_EQ(connection.connect(Ipv4Endpoint{{127, 0, 0, 1}, 0}, 100ms), IoStatus::error);
    EXPECT_EQ(connection.lastError(), EINVAL);
}

TEST(TcpConnect, HandshakeThatNeverCompletesTimesOut) {
    ScopedLoopbackGuard guard;
    TcpListener listener;
    // A backlog of 0 keeps the accept queue as short as the kernel allows, so a few fillers are
    // enough.
    ASSERT_EQ(listener.listen(kLocalAny, 0), IoStatus::ok);
    // Fill the accept queue without accepting; further handshakes stall.
    std::vector<TcpConnection> fillers(4);
    int stalled = -1;
    for (std::size_t i = 0; i < fillers.size(); ++i) {
        // Fillers that did connect stay open in the vector and keep their places in the queue; the
        // first one to time out is examined below.
        if (fillers[i].connect(listener.endpoint(), 150ms) == IoStatus::timeout) {
            stalled = static_cast<int>(i);
            break;
        }
    }
    if (stalled < 0) GTEST_SKIP() << "this kernel completes handshakes beyond the backlog";
    EXPECT_EQ(fillers[stalled].lastError(), ETIMEDOUT);
    EXPECT_FALSE(fillers[stalled].isOpen());
}

TEST_F(TcpPair, ConnectedSocketIsNonBlockingWithNoDelay) {
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_EQ(::getsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_NE(value, 0);
    std::uint8_t byte;
    // Starts non-zero to show that the count is set to 0 even when nothing is read.
    std::size_t got = 99;
    EXPECT_EQ(client.receiveSome(&byte, 1, got, 0ms), IoStatus::timeout) << "nothing pending must not block";
    EXPECT_EQ(got, 0u);
}

TEST_F(TcpPair, RoundTripAndSplitReplyCompletes) {
    const std::uint8_t command = 0xFF;
    ASSERT_EQ(client.sendAll(&command, 1, 1000ms), IoStatus::ok);
    std::uint8_t received = 0;
    ASSERT_EQ(server.receiveExact(&received, 1, 1000ms), IoStatus::ok);
    EXPECT_EQ(received, 0xFF);

    std::vector<std::uint8_t> reply(44);
    for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i);
    // The 44 bytes go out as 10 and 34 with a pause between them, so receiveExact normally has to
    // read again and continue at offset 10.
    std::thread writer([&] {
        server.sendAll(reply.data(), 10, 1000ms);
        std::this_thread::sleep_for(20ms);
        server.sendAll(reply.data() + 10, 34, 1000ms);
    });
    std::vector<std::uint8_t> in(44);
    std::size_t got = 0;
    // Not fatal on failure, so the join below is still reached; destroying a joinable std::thread
    // would terminate the process.
    EXPECT_EQ(client.receiveExact(in.data(), in.size(), 2000ms, &got), IoStatus::ok);
    writer.join();
    EXPECT_EQ(got, 44u);
    EXPECT_EQ(in, reply);
}

TEST_F(TcpPair, ShortReplyTimesOutAndSaysHowMuchCame) {
    std::uint8_t part[3] = {1, 2, 3};
    ASSERT_EQ(server.sendAll(part, 3, 1000ms), IoStatus::ok);
    std::uint8_t in[4];
    std::size_t got = 0;
    EXPECT_EQ(client.receiveExact(in, 4, 100ms, &got), IoStatus::timeout);
    // The count is filled in although the call timed out, which lets a caller tell a short reply
    // from silence.
    EXPECT_EQ(got, 3u);
}

TEST_F(TcpPair, CeilingShortensLongWaits) {
    ScopedTimeoutCeiling ceiling(80ms);
    // The smaller value wins: 10000 ms becomes 80 ms, while 20 ms stays as it is.
    EXPECT_EQ(effectiveTimeout(10000ms), 80ms);
    EXPECT_EQ(effectiveTimeout(20ms), 20ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.waitReadable(10000ms), IoStatus::timeout);
    std::uint8_t in[4];
    EXPECT_EQ(client.receiveExact(in, 4, 10000ms), IoStatus::timeout);
    // Two waits of 80 ms take about 160 ms; without the ceiling they would take 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
}

TEST_F(TcpPair, PeerCloseIsALostLinkNotSilence) {
    server.close();
    std::uint8_t in[4];
    std::size_t got = 0;
    // After an orderly close recv returns 0; this must become closed, not ok with no bytes and not
    // a timeout.
    EXPECT_EQ(client.receiveSome(in, 4, got, 1000ms), IoStatus::closed);
    EXPECT_EQ(client.receiveExact(in, 4, 1000ms), IoStatus::closed) << "stays closed";
}

TEST_F(TcpPair, PeerResetIsAConnectionLossError) {
    // Unlike close, abort has to reset the connection, which the client sees as ECONNRESET instead
    // of an end of stream.
    server.abort();
    std::uint8_t in[4];
    std::size_t got = 0;
    IoStatus status = client.receiveSome(in, 4, got, 1000ms);
    EXPECT_EQ(status, IoStatus::error);
    EXPECT_EQ(client.lastError(), ECONNRESET);
    EXPECT_TRUE(isConnectionLossError(client.lastError()));
}

TEST_F(TcpPair, SendToAClosedPeerFailsWithoutKillingTheProcess) {
    server.abort();
    // Gives the reset time to reach the client before the first send.
    std::this_thread::sleep_for(20ms);
    std::uint8_t frame[6] = {0xC0, 0x17, 0, 0, 0, 1};
    IoStatus status = IoStatus::ok;
    // A send can succeed into the local buffer before the loss is noticed, hence up to ten tries.
    // Writing to a broken connection raises SIGPIPE, which by default ends the process, so sendAll
    // has to turn it into an error.
    for (int i = 0; i < 10 && status == IoStatus::ok; ++i) status = client.sendAll(frame, 6, 200ms);
    EXPECT_EQ(status, IoStatus::error);
    EXPECT_TRUE(isConnectionLossError(client.lastError())) << client.lastError();
}

TEST_F(TcpPair, DiscardDropsALateReplySoTheNextOneIsFresh) {
    std::uint8_t stale[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(server.sendAll(stale, 5, 1000ms), IoStatus::ok);
    ASSERT_EQ(client.waitReadable(1000ms), IoStatus::ok);
    // The wait may end at the first byte; the pause lets the rest arrive, so that all five can be
    // discarded.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(client.discardPending(), 5u);
    std::uint8_t fresh[4] = {1, 2, 3, 4};
    ASSERT_EQ(server.sendAll(fresh, 4, 1000ms), IoStatus::ok);
    std::uint8_t in[4] = {};
    // Without the discard this would read 9, 9, 9, 9, and each later reply would be out of step.
    ASSERT_EQ(client.receiveExact(in, 4, 1000ms), IoStatus::ok);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 4), std::vector<std::uint8_t>(fresh, fresh + 4));
    EXPECT_EQ(client.discardPending(), 0u);
}

TEST_F(TcpPair, DiscardNotesAPeerClose) {
    std::uint8_t stale = 7;
    ASSERT_EQ(server.sendAll(&stale, 1, 1000ms), IoStatus::ok);
    server.close();
    std::this_thread::sleep_for(20ms);
    // The byte sent before the close is delivered first and counted; the end of stream behind it
    // adds nothing here but must still be reported by the next receive.
    EXPECT_EQ(client.discardPending(), 1u);
    std::uint8_t in;
    EXPECT_EQ(client.receiveExact(&in, 1, 1000ms), IoStatus::closed);
}

TEST_F(TcpPair, OperationsOnAClosedConnectionReportClosed) {
    client.close();
    std::uint8_t b = 0;
    std::size_t n = 0;
    EXPECT_EQ(client.sendSome(&b, 1, n), IoStatus::closed);
    EXPECT_EQ(client.receiveSome(&b, 1, n, 10ms), IoStatus::closed);
    EXPECT_EQ(client.waitReadable(10ms), IoStatus::closed);
    // The return value is only a count, so a closed connection looks like one with nothing
    // pending.
    EXPECT_EQ(client.discardPending(), 0u);
    client.close();  // twice is harmless
}

TEST(TcpListenerGuard, RefusesToListenOutsideLoopback) {
    ScopedLoopbackGuard guard;
    TcpListener listener;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(listener.listen(Ipv4Endpoint{{0, 0, 0, 0}, 0}), IoStatus::error);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(listener.lastError(), EACCES);
}
