// The register protocol over real TCP against the simulated unit: frames,
// sync bytes, replies and every fault a unit or the network can produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include <thread>

#include <sys/socket.h>

#include <quelt/platform/clock.h>

#include "errors.h"
#include "link_fixture.h"
#include "transport.h"

namespace quelt::device {
namespace {

using simulator::Event;
using simulator::Fault;
using testing::LinkTest;
using namespace std::chrono_literals;

TEST(WriteFrame, EncodesValueBitsAndRegister) {
    struct Case {
        uint8_t reg;
        uint32_t value;
        std::array<uint8_t, 6> frame;
    };
    for (const Case& c :
         {Case{1, 23, {0xC0, 0x17, 0x00, 0x00, 0x00, 0x01}}, Case{1, 0xBFFF, {0xC3, 0x7F, 0x3F, 0x00, 0x00, 0x01}},
          Case{31, 0xFFFFFFFF, {0xCF, 0x7F, 0x7F, 0x7F, 0x7F, 0x1F}},
          Case{14, 0x80808080, {0xCF, 0x00, 0x00, 0x00, 0x00, 0x0E}}, Case{0, 0, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00}}})
        EXPECT_EQ(encodeWriteFrame(c.reg, c.value), c.frame) << c.value;
}

using Transport = LinkTest;

TEST_F(Transport, WritesArriveAsTheUnitDecodesThem) {
    openCard();
    const std::vector<std::pair<uint8_t, uint32_t>> sent{
        {1, 23}, {2, 0xBFFF}, {8, 0xFFFFFFFF}, {9, 0x80000001}, {13, 0x12345678}};
    for (const auto& [reg, value] : sent) ASSERT_TRUE(writeRegister(reg, value, 0));
    EXPECT_EQ(writesAfter(sent.size()), sent);
}

TEST_F(Transport, FirstTransactionAfterConnectIsPrecededBySync) {
    ASSERT_EQ(bQueltOpen(0, table), 1);
    ASSERT_TRUE(unit().waitForEvents(2, 2s));
    const auto events = unit().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Kind::sync);
    EXPECT_EQ(events[1].kind, Event::Kind::read);
    EXPECT_EQ(events[1].reg, 30);
}

// One sync, then sixteen transactions without: transactions 1, 18, 35, ...
TEST_F(Transport, SyncPrecedesEverySeventeenthTransaction) {
    ASSERT_EQ(bQueltOpen(0, table), 1);  // transaction 1
    for (uint32_t i = 2; i <= 40; ++i) ASSERT_TRUE(writeRegister(2, i, 0));
    ASSERT_TRUE(unit().waitForEvents(40 + 3, 2s));
    std::vector<int> syncedTransactions;
    int transaction = 0;
    bool syncSeen = false;
    for (const Event& e : unit().events()) {
        if (e.kind == Event::Kind::sync) {
            syncSeen = true;
            continue;
        }
        ++transaction;
        if (syncSeen) syncedTransactions.push_back(transaction);
        syncSeen = false;
    }
    EXPECT_EQ(transaction, 40);
    EXPECT_EQ(syncedTransactions, (std::vector<int>{1, 18, 35}));
}

TEST_F(Transport, RegisterSnapshotAndBurstReplies) {
    openCard();
    unit().setRegister(9, 0xCAFEF00D);
    uint32_t value = 0;
    ASSERT_TRUE(readRegister(9, &value, 0));
    EXPECT_EQ(value, 0xCAFEF00Du);

    unit().setAnalog(0, simulator::Signal::steady(0x9000));
    unit().setCounter(1, simulator::Signal::steady(123456));
    std::array<uint32_t, kSnapshotReplyWords> snap{};
    ASSERT_TRUE(readSnapshotFrame(snap, 0));
    EXPECT_EQ(snap, unit().snapshotWords());

    const auto bank = unit().peekBank();
    std::array<uint32_t, kBankReplyWords> words{};
    ASSERT_TRUE(readBankFrame(0, words, 0));
    EXPECT_EQ(words, bank);

    ASSERT_TRUE(unit().waitForEvents(3, 2s));
    std::vector<uint8_t> reads;
    for (const Event& e : unit().events())
        if (e.kind == Event::Kind::read) reads.push_back(e.reg);
    EXPECT_EQ(reads, (std::vector<uint8_t>{9, 31, 0}));
}

TEST_F(Transport, SplitReplyCompletesAndCountsItsWaits) {
    openCard();
    int last = -1, max = -1;
    double typical = -1;
    vUART_MONIT(&last, &typical, &max, 0);
    EXPECT_EQ(typical, 0.0);  // no receive yet: no division by zero

    // Gaps long enough that even a loaded machine's 1 ms sleep ends inside each.
    unit().setFault({.kind = Fault::Kind::chunked, .delay = 25ms, .chunkSize = 11, .command = 0xFF, .count = 1});
    std::array<uint32_t, kSnapshotReplyWords> snap{};
    ASSERT_TRUE(readSnapshotFrame(snap, 0));
    EXPECT_EQ(snap, unit().snapshotWords());
    vUART_MONIT(&last, &typical, &max, 0);
    EXPECT_GE(last, 3);  // three gaps of about 25 ms, 1 ms per wait
    EXPECT_EQ(max, last);
    EXPECT_DOUBLE_EQ(typical, last / 2.0);  // the open's identification read had no waits

    ASSERT_TRUE(readSnapshotFrame(snap, 0));  // whole: no waits
    int last2 = -1, max2 = -1;
    double typical2 = -1;
    vUART_MONIT(&last2, &typical2, &max2, 0);
    EXPECT_EQ(last2, 0);
    EXPECT_EQ(max2, max);
    EXPECT_DOUBLE_EQ(typical2, last / 3.0);
}

TEST_F(Transport, LateReplyIsDelayedNotLost) {
    openCard();
    unit().setRegister(3, 77);
    unit().setFault({.kind = Fault::Kind::delay, .delay = 50ms, .count = 1});
    uint32_t value = 0;
    ASSERT_TRUE(readRegister(3, &value, 0));
    EXPECT_EQ(value, 77u);
    EXPECT_TRUE(messages.boxes().empty());
}

// Bytes beyond a reply must never be taken for the start of the next one.
TEST_F(Transport, ExtraBytesAreNotTakenForTheNextReply) {
    openCard();
    unit().setRegister(3, 0x01020304);
    unit().setRegister(4, 0x0A0B0C0D);
    unit().setFault({.kind = Fault::Kind::extraBytes, .extraCount = 3, .extraByte = 0xEE, .count = 1});
    uint32_t value = 0;
    ASSERT_TRUE(readRegister(3, &value, 0));
    EXPECT_EQ(value, 0x01020304u);
    std::this_thread::sleep_for(20ms);  // the stray bytes are in by now
    ASSERT_TRUE(readRegister(4, &value, 0));
    EXPECT_EQ(value, 0x0A0B0C0Du);
    std::array<uint32_t, kSnapshotReplyWords> snap{};
    ASSERT_TRUE(readSnapshotFrame(snap, 0));
    EXPECT_EQ(snap, unit().snapshotWords());
}

// Each way a read can break: the link goes down, the failure is reported
// once (box or not, as the case says), later transactions fail at once
// without traffic or further reports, and a reopen works again.
struct FaultCase {
    const char* name;
    Fault fault;
    const char* caption;  // nullptr: given up without a box
    int disconnects;
    int commErrors;
    int retries;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReadFault : public LinkTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReadFault, LinkGoesDownOnceAndReopens) {
    const FaultCase c = GetParam();
    platform::ScopedTimeoutCeiling shortWait(150ms);
    openCard();
    const auto before = counters();
    unit().setRegister(3, 42);
    unit().setFault(c.fault);

    uint32_t value = 0xDEADBEEF;
    EXPECT_FALSE(readRegister(3, &value, 0));
    EXPECT_EQ(value, 0xDEADBEEFu);  // nothing written on failure
    const auto after = counters();
    EXPECT_EQ(after.disconnects - before.disconnects, c.disconnects);
    EXPECT_EQ(after.commErrors - before.commErrors, c.commErrors);
    EXPECT_EQ(after.retries - before.retries, c.retries);
    if (c.caption) {
        EXPECT_EQ(captions(), std::vector<std::string>{c.caption}) << boxTexts();
        EXPECT_NE(boxTexts().find("CARDID=0 is terminated."), std::string::npos) << boxTexts();
    } else {
        EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
    }
    EXPECT_EQ(driverState().linkFailed[0], 1);

    // Link down: silent, immediate failure without traffic.
    unit().clearFault();
    unit().clearEvents();
    messages.clear();
    EXPECT_FALSE(readRegister(3, &value, 0));
    EXPECT_FALSE(writeRegister(2, 1, 0));
    std::array<uint32_t, kSnapshotReplyWords> snap{};
    EXPECT_FALSE(readSnapshotFrame(snap, 0));
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(unit().events().empty());

    ASSERT_EQ(bQueltClose(0), 1);
    ASSERT_EQ(bQueltOpen(0, table), 1) << boxTexts();
    ASSERT_TRUE(readRegister(3, &value, 0));
    EXPECT_EQ(value, 42u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadFault,
    ::testing::Values(FaultCase{"NoReply", {.kind = Fault::Kind::noReply}, "Receive timeout error", 0, 1, 0},
                      FaultCase{"PeerClosed", {.kind = Fault::Kind::closeLink}, "Disconnected", 1, 1, 1},
                      FaultCase{"PeerReset", {.kind = Fault::Kind::resetLink}, "Disconnected", 1, 1, 1},
                      FaultCase{"Truncated", {.kind = Fault::Kind::truncated, .keepBytes = 2}, nullptr, 0, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, SilencedLinkFailureShowsNoBoxButCounts) {
    openCard();
    vQueltErrorMessageStop(1);
    unit().setFault({.kind = Fault::Kind::resetLink});
    uint32_t value = 0;
    EXPECT_FALSE(readRegister(3, &value, 0));
    EXPECT_TRUE(messages.boxes().empty());
    EXPECT_EQ(counters().disconnects, 1);
}

// A silenced box still leaves one line on stderr naming the library, and the
// shown box leaves none.
TEST_F(Transport, SilencedFailureLeavesOneLineOnStderr) {
    openCard();
    vQueltErrorMessageStop(1);
    unit().setFault({.kind = Fault::Kind::resetLink});
    uint32_t value = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(readRegister(3, &value, 0));
    showErrorCode(ErrorCode::statusRead);
    const std::string silenced = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(messages.boxes().empty());
    EXPECT_NE(silenced.find("Quelt3: warning: Disconnected: CARDID=0 is terminated."), std::string::npos) << silenced;
    EXPECT_NE(silenced.find("Quelt3: warning: Quelt-API error detect type1: Status register read error (560) "
                            "(message box silenced)\n"),
              std::string::npos)
        << silenced;
    EXPECT_EQ(std::count(silenced.begin(), silenced.end(), '\n'), 2) << silenced;

    vQueltErrorMessageStop(0);
    ::testing::internal::CaptureStderr();
    showErrorCode(ErrorCode::statusRead);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Status register read error (560)"});
}

TEST_F(Transport, UnitThatDroppedTheLinkFailsTheNextWrites) {
    openCard();
    unit().dropConnections(true);
    std::this_thread::sleep_for(20ms);
    int failed = 0;
    for (int i = 0; i < 5; ++i) failed += writeRegister(2, i, 0) ? 0 : 1;
    EXPECT_GE(failed, 4);  // the first may still leave before the reset is seen
    EXPECT_EQ(captions(), std::vector<std::string>{"Disconnected"});
    EXPECT_EQ(driverState().linkFailed[0], 1);
}

// A unit that ends the connection while idle: the next read reports a lost
// link, whether the end came as a close or as a reset.
TEST_F(Transport, UnitThatEndedTheLinkBetweenReadsIsADisconnect) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        openCard();
        const auto before = counters();
        unit().dropConnections(reset);
        std::this_thread::sleep_for(20ms);
        uint32_t value = 0xDEADBEEF;
        EXPECT_FALSE(readRegister(3, &value, 0));
        EXPECT_EQ(value, 0xDEADBEEFu);
        EXPECT_EQ(captions(), std::vector<std::string>{"Disconnected"}) << boxTexts();
        EXPECT_EQ(counters().disconnects - before.disconnects, 1);
        EXPECT_EQ(counters().commErrors - before.commErrors, 1);
        EXPECT_EQ(driverState().transport.links[0].linkDown, 1);
        ASSERT_EQ(bQueltClose(0), 1);
    }
}

// A box opened inside a transaction lets other handlers run; a transaction
// started from there is refused (position 1) instead of interleaving.
TEST_F(Transport, TransactionInsideAnotherIsRefused) {
    startUnit(1);
    openCard(0);
    openCard(1);
    bool nested = false;
    int nestedResult = -1;
    messages.onShow([&](const platform::MessageBox&) {
        if (nested) return;
        nested = true;
        uint32_t v = 0;
        nestedResult = readRegister(3, &v, 1);
    });
    unit(0).setFault({.kind = Fault::Kind::closeLink});
    uint32_t value = 0;
    EXPECT_FALSE(readRegister(3, &value, 0));
    EXPECT_EQ(nestedResult, 0);
    const std::string texts = boxTexts();
    EXPECT_NE(texts.find("CARDID=1 is terminated. Non blocking error (send / recv) (Occurrence position:1)"),
              std::string::npos)
        << texts;
    EXPECT_EQ(driverState().transport.transactionBusy, 0);
}

// A unit that stops taking bytes: once both socket buffers are full every
// send would block, and after more than 250 waits the link is given up
// without a box. Virtual time makes the waits instant.
TEST_F(Transport, SendGivesUpWhenTheUnitTakesNothing) {
    platform::TcpListener listener;
    ASSERT_EQ(listener.listen({{127, 0, 0, 1}, 0}), platform::IoStatus::ok);
    const int small = 1024;
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(connectUnit(0, {listener.port(), 127, 0, 0, 1}));
    platform::TcpConnection server;  // accepted and never read
    ASSERT_EQ(listener.accept(server, 1s), platform::IoStatus::ok);
    const int fd = driverState().transport.links[0].socket.fd();
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    platform::VirtualClock clock;
    platform::ScopedClock clockScope(clock);
    const auto start = clock.now();
    const int retriesBefore = counters().retries;
    int written = 0;
    while (written < 200000 && writeRegister(2, written, 0)) ++written;
    EXPECT_LT(written, 200000);
    EXPECT_EQ(driverState().transport.links[0].linkDown, 1);
    EXPECT_EQ(driverState().linkFailed[0], 1);
    EXPECT_EQ(counters().retries, retriesBefore + 1);
    EXPECT_EQ(driverState().transport.transactionBusy, 0);
    EXPECT_GE(clock.now() - start, 251ms);
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
}

TEST_F(Transport, CardAboveThreeIsRefused) {
    uint32_t value = 0;
    EXPECT_FALSE(readRegister(3, &value, 4));
    EXPECT_FALSE(writeRegister(3, 1, 200));
    std::array<uint32_t, kSnapshotReplyWords> snap{};
    EXPECT_FALSE(readSnapshotFrame(snap, 7));
    int last = -1, max = -1;
    double typical = -1;
    vUART_MONIT(&last, &typical, &max, 9);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(typical, 0.0);
}

}  // namespace
}  // namespace quelt::device
