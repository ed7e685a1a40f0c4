// Opening, closing and reopening cards; the connect checks and boxes; the
// error counters.
#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <thread>

#include "link_fixture.h"
#include "transport.h"

namespace quelt::device {
namespace {

using simulator::Fault;
using testing::LinkTest;
using namespace std::chrono_literals;

// Descriptors of this process once the in-process unit has closed the
// server ends of every finished connection.
int settledDescriptors(simulator::UnitSimulator& unit) {
    // The wait is bounded: if a server end stays open, the count is taken anyway and the caller's
    // comparison fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (unit.openConnections() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return testing::openDescriptorCount();
}

using Connection = LinkTest;

TEST_F(Connection, OpenReadsTheIdentificationAndMarksTheVariant) {
    ASSERT_EQ(bQueltOpen(0, table), 1) << boxTexts();
    EXPECT_EQ(driverState().cardOpen[0], 1);
    EXPECT_EQ(driverState().variantUnit[0], 1);
    // An open sends one echo request, to the four octets of the table entry, before the card
    // counts as open.
    ASSERT_EQ(echo.requests().size(), 1u);
    const auto request = echo.requests()[0];
    EXPECT_EQ(request.target, (std::array<uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(std::string(request.payload.begin(), request.payload.end()), "ICMP SEND DATA");
    EXPECT_EQ(request.timeout, 1000ms);

    ASSERT_EQ(bQueltClose(0), 1);
    unit().setIdentification(0x12345678);  // not the variant unit: mark cleared
    ASSERT_EQ(bQueltOpen(0, table), 1);
    EXPECT_EQ(driverState().variantUnit[0], 0);
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
}

// The marker has to lie outside the values under test, which include 0 and negative numbers.
constexpr int kOwn = INT32_MIN;

// Connect-step failures: which box (and whether it survives silencing),
// whether an echo went out, and that no connection reached the unit.
struct ConnectCase {
    const char* name;
    int ip1, ip2, ip3, ip4, port;  // kOwn = the unit's own value
    platform::EchoResult echo;
    bool silenced;
    const char* text;  // nullptr: no box
    bool echoSent;
};

// GoogleTest finds this function by its name and argument type and prints the case name when a
// test fails, instead of the raw bytes of the struct.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectCheck : public LinkTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectCheck, RefusesWithoutConnecting) {
    const ConnectCase c = GetParam();
    // Entries marked kOwn keep the address or port the fixture put in the table, so a case spells
    // out only the part that it breaks.
    auto pick = [](int given, int32_t own) { return given == kOwn ? own : given; };
    table.ip1[0] = pick(c.ip1, table.ip1[0]);
    table.ip2[0] = pick(c.ip2, table.ip2[0]);
    table.ip3[0] = pick(c.ip3, table.ip3[0]);
    table.ip4[0] = pick(c.ip4, table.ip4[0]);
    table.port[0] = pick(c.port, table.port[0]);
    echo.setAnswer(c.echo);
    // Set in both directions for each case, so the result depends on the case's own flag.
    vQueltErrorMessageStop(c.silenced ? 1 : 0);

    EXPECT_EQ(bQueltOpen(0, table), 0);
    EXPECT_EQ(driverState().cardOpen[0], 0);
    if (c.text) {
        EXPECT_EQ(messages.texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(captions(), std::vector<std::string>{"Error"});
    } else {
        EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
    }
    EXPECT_EQ(messages.beeps(), 0);  // connect boxes do not beep; 257 has no box
    EXPECT_EQ(echo.requests().size(), c.echoSent ? 1u : 0u);
    EXPECT_EQ(unit().acceptedConnections(), 0);
    EXPECT_EQ(counters().messages, 0);
}

// The cases also fix the order of the checks. Octets and ports out of range are refused before an
// echo goes out, a missing reply comes next, and an all-zero address or port is reported only
// after the echo was answered. Silencing removes just the box for the missing reply. Truncation
// must not replace the range check: 257 cut to eight bits is 1, which would lead to loopback, and
// 65616 cut to sixteen bits is port 80.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectCheck,
    ::testing::Values(ConnectCase{"NoEcho", kOwn, kOwn, kOwn, kOwn, kOwn, platform::EchoResult::noReply, false,
                                  "The specified IP address does not respond.", true},
                      ConnectCase{"NoEchoSilenced", kOwn, kOwn, kOwn, kOwn, kOwn, platform::EchoResult::noReply, true,
                                  nullptr, true},
                      ConnectCase{"PortZero", kOwn, kOwn, kOwn, kOwn, 0, platform::EchoResult::reply, false,
                                  "The port number of CARDID=0 is not registered (0)", true},
                      ConnectCase{"PortZeroSilenced", kOwn, kOwn, kOwn, kOwn, 0, platform::EchoResult::reply, true,
                                  "The port number of CARDID=0 is not registered (0)", true},
                      ConnectCase{"AddressZeroSilenced", 0, 0, 0, 0, kOwn, platform::EchoResult::reply, true,
                                  "The IP address of CARDID=0 is not registered (0.0.0.0)です", true},
                      ConnectCase{"OctetTooLarge", 127, 0, 0, 257, kOwn, platform::EchoResult::reply, true,
                                  "The IP address of CARDID=0 is invalid (127.0.0.257)", false},
                      ConnectCase{"OctetNegative", 127, -1000, 0, 1, kOwn, platform::EchoResult::reply, false,
                                  "The IP address of CARDID=0 is invalid (127.-1000.0.1)", false},
                      ConnectCase{"PortTooLarge", kOwn, kOwn, kOwn, kOwn, 65536 + 80, platform::EchoResult::reply,
                                  false, "The port number of CARDID=0 is invalid (65616)", false},
                      ConnectCase{"PortNegative", kOwn, kOwn, kOwn, kOwn, -5, platform::EchoResult::reply, false,
                                  "The port number of CARDID=0 is invalid (-5)", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connection, RefusedConnectionIsReportedAndLeaksNothing) {
    unit().setRefuseConnections(true);
    // The baseline is taken before the attempts. Three failures in a row make a leak of one
    // descriptor per attempt show up as a difference of three.
    const int descriptors = settledDescriptors(unit());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bQueltOpen(0, table), 0);
    EXPECT_EQ(settledDescriptors(unit()), descriptors);
    const auto texts = messages.texts();
    ASSERT_EQ(texts.size(), 3u);
    // 111 is ECONNREFUSED on Linux, so this expectation is tied to that platform's error numbers.
    EXPECT_EQ(texts[0], "Winsock initialization failed.(3) Error code[111]");
    EXPECT_EQ(captions()[0], "Error");
}

// The guard keeps a test from ever reaching a real unit: the connect is
// refused before a packet leaves and reported like any failed connect.
TEST_F(Connection, AddressOutsideLoopbackIsRefusedUnderTheGuard) {
    table.ip1[0] = 10;
    table.ip2[0] = 0;
    table.ip3[0] = 0;
    table.ip4[0] = 1;
    EXPECT_EQ(bQueltOpen(0, table), 0);
    EXPECT_EQ(driverState().cardOpen[0], 0);
    ASSERT_EQ(messages.texts().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The error number behind it is left open.
    EXPECT_EQ(messages.texts()[0].rfind("Winsock initialization failed.(3) Error code[", 0), 0u);
}

TEST_F(Connection, ReopeningLeaksNoDescriptor) {
    // One full open and close runs before the baseline, so descriptors that are created once and
    // kept don't count as leaks.
    ASSERT_EQ(bQueltOpen(0, table), 1);
    ASSERT_EQ(bQueltClose(0), 1);
    const int descriptors = settledDescriptors(unit());
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(bQueltOpen(0, table), 1);
        ASSERT_EQ(bQueltClose(0), 1);
    }
    // A card opened twice without a close replaces its connection.
    ASSERT_EQ(bQueltOpen(0, table), 1);
    ASSERT_EQ(bQueltOpen(0, table), 1);
    ASSERT_EQ(bQueltClose(0), 1);
    // A failed read during the open closes the socket again.
    unit().setFault({.kind = Fault::Kind::resetLink, .command = 0xFE});
    ASSERT_EQ(bQueltOpen(0, table), 0);
    EXPECT_EQ(driverState().cardOpen[0], 0);
    // One comparison covers all three paths: the ten open and close pairs, the connection replaced
    // by the second open, and the open that failed halfway.
    EXPECT_EQ(settledDescriptors(unit()), descriptors);
}

TEST_F(Connection, CloseWritesTheStopConfiguration) {
    openCard();
    EXPECT_EQ(bQueltClose(0), 1);
    // Closing sends the same two passes as a configuration with the run flag at 0: thirteen writes
    // of the stop copy, then thirteen of the record.
    const auto writes = writesAfter(26);
    ASSERT_EQ(writes.size(), 26u);
    EXPECT_EQ(writes[4].first, 5);
    // The mask 0x1FF keeps nibbles 0 and 1 and the run flag in bit 8, the part of register 5 in
    // which the two passes differ.
    EXPECT_EQ(writes[4].second & 0x1FF, 0x010u);  // stop copy: nibbles 0 and 1, run bit clear
    EXPECT_EQ(writes[17].second & 0x1FF, 0x001u);
    EXPECT_EQ(driverState().cardOpen[0], 0);
    EXPECT_EQ(driverState().transport.links[0].linkDown, 1);
    EXPECT_TRUE(unit().waitForEvents(1, 1s));
}

TEST_F(Connection, CloseOfACardNotOpenSendsNothing) {
    EXPECT_EQ(bQueltClose(0), 0);
    EXPECT_EQ(bQueltClose(4), 0);
    EXPECT_EQ(unit().acceptedConnections(), 0);
}

TEST_F(Connection, CloseAfterAFailedTransactionWritesNoStop) {
    openCard();
    unit().setFault({.kind = Fault::Kind::noReply, .count = 1});
    // Without the ceiling the unanswered read would last for the transport's full timeout.
    platform::ScopedTimeoutCeiling shortWait(100ms);
    uint32_t value = 0;
    // This failure is what makes the close skip its stop writes. The close still returns 1.
    ASSERT_FALSE(readRegister(3, &value, 0));
    unit().clearEvents();
    EXPECT_EQ(bQueltClose(0), 1);
    // Writes get no reply, so their absence can't be waited for. The pause gives stray writes time
    // to arrive before the list is checked.
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(unit().writes().empty());
    // The next open clears the failure: its close writes the stop again.
    ASSERT_EQ(bQueltOpen(0, table), 1);
    unit().clearEvents();
    EXPECT_EQ(bQueltClose(0), 1);
    EXPECT_EQ(writesAfter(26).size(), 26u);
}

TEST_F(Connection, RetryOpenNeedsTheCardInUse) {
    table.inUse[0] = 0;
    EXPECT_EQ(bQueltRetryOpen(table, 0), 0);
    // The in-use check comes first, so not even an echo is sent for an unused card.
    EXPECT_EQ(echo.requests().size(), 0u);
    EXPECT_EQ(unit().acceptedConnections(), 0);

    table.inUse[0] = 2;  // any value but 0 counts as in use here
    UnitRecord r;
    vQueltHardwareDefault(&r);
    // With the run flag set, the reopen sends a single pass of 13 writes; with 0 it would be 26.
    r.runFlag = 1;
    r.scaleOn[0] = 1;
    r.afterUpper[0] = 100;
    r.afterLower[0] = 0;
    r.preScale[0] = 7;  // stale: recomputed by the reopen
    // bQueltRetryOpen takes no record from its caller, so the settings it sends and recomputes are
    // the ones placed in the card's slot here.
    vDbWrite(r, 0);
    ASSERT_EQ(bQueltRetryOpen(table, 0), 1) << boxTexts();
    EXPECT_EQ(writesAfter(13).size(), 13u);
    UnitRecord stored;
    vDbRead(&stored, 0);
    // The span of 100 between the upper and lower value gives 100 / 20000 = 0.005. Channel 1 keeps
    // its factory settings and gets the neutral factor 1.0.
    EXPECT_DOUBLE_EQ(stored.preScale[0], 0.005);
    EXPECT_EQ(stored.preScale[1], 1.0);
    EXPECT_EQ(driverState().cardOpen[0], 1);
}

TEST_F(Connection, ErrorReportAndBootStatus) {
    // The outputs start at -1, so a pointer that was never written through would show as -1 and
    // not as a plausible 0.
    int reserved = -1;
    int messagesShown = -1, disconnects = -1, commErrors = -1, retries = -1;
    vQueltErrorReport(&messagesShown, &disconnects, &commErrors, &retries, &reserved);
    EXPECT_EQ(messagesShown, 0);
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(reserved, 0);
    vQueltErrorReport(nullptr, nullptr, nullptr, nullptr, nullptr);  // tolerated

    // The two values are set directly in the driver state. The status byte comes from loadStatus,
    // while the return value follows the card's own bootOk entry, so card 0 answers 0 although a
    // status exists.
    driverState().loadStatus = 2;
    driverState().bootOk[1] = 1;
    uint8_t status = 0;
    EXPECT_EQ(bQueltBootStatus(1, &status), 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(bQueltBootStatus(0, &status), 0);
    EXPECT_EQ(bQueltBootStatus(9, &status), 0);
}

TEST(CheckBits, TestsBitModulo32) {
    struct Case {
        uint32_t value;
        uint8_t bit;
        int set;
    };
    // Bit numbers wrap: 32 tests bit 0, 33 tests bit 1, and 255 tests bit 31, because 255 is 7 *
    // 32 + 31. The reduction is needed since shifting a 32-bit value by 32 or more is undefined in
    // C++.
    for (const Case c : {Case{0x80000000u, 31, 1}, Case{0x80000000u, 30, 0}, Case{1, 32, 1}, Case{2, 33, 1},
                         Case{2, 32, 0}, Case{0xFFFFFFFFu, 255, 1}})
        EXPECT_EQ(iQueltCheckBits(c.value, c.bit), c.set) << c.value << " bit " << int(c.bit);
}

}  // namespace
}  // namespace quelt::device
