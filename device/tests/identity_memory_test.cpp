// Identity-memory operations: they connect, run their placeholder transfers
// and close again; the factory address is a setting pointed at loopback here.
#include "cards_fixture.h"

#include "identity_memory.h"

namespace quelt::device::testing {
namespace {

// Runs the identity-memory operations against a simulated unit on loopback and checks that each
// one connects, returns 1 and closes again, or returns 0 when no connection comes about. The
// settings are state shared by the whole library, so SetUp keeps the current ones and TearDown
// puts them back before the base class cleans up. A test calls pointAt before its first operation
// and then gives closedAgain the running total of connections.
class IdentityMemory : public CardsTest {
protected:
    void SetUp() override {
        CardsTest::SetUp();
        saved = identitySettings();
    }
    void TearDown() override {
        setIdentitySettings(saved);
        CardsTest::TearDown();
    }
    void pointAt(simulator::UnitSimulator& u) {
        IdentitySettings s;
        s.factoryAddress = u.address();
        s.secondAddress = {127, 0, 0, 9};
        s.factoryPort = u.port();
        setIdentitySettings(s);
    }
    // The unit saw the n-th connection, and it is closed again.
    bool closedAgain(simulator::UnitSimulator& u, int n) {
        if (!u.waitForConnections(n, 2s)) return false;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        // The unit may notice the close a little after the operation has returned, so the number
        // of open connections is polled for up to two seconds instead of being read once.
        while (u.openConnections() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return u.openConnections() == 0;
    }
    IdentitySettings saved;
};

TEST_F(IdentityMemory, EachOperationConnectsAndClosesAgain) {
    auto& u = addUnit(0);
    pointAt(u);
    const std::uint8_t identity[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(bQueltEEPROM_INIT(identity), 1) << boxTexts();
    EXPECT_TRUE(closedAgain(u, 1));

    std::uint8_t readIdentity[6];
    std::uint8_t data[14];
    // Filled with 0xAA so that the zeros expected below can only come from the call.
    std::memset(readIdentity, 0xAA, sizeof readIdentity);
    std::memset(data, 0xAA, sizeof data);
    EXPECT_EQ(bQueltEEPROM_READ(readIdentity, data), 1) << boxTexts();
    EXPECT_TRUE(closedAgain(u, 2));
    // The transfer moves nothing: the outputs are defined, not left over.
    for (std::uint8_t b : readIdentity) EXPECT_EQ(b, 0);
    for (std::uint8_t b : data) EXPECT_EQ(b, 0);

    const QueltConnectTarget target{u.port(), 127, 0, 0, 1};
    EXPECT_EQ(bQueltEEPROM_WRITE(&target, data), 1) << boxTexts();
    EXPECT_TRUE(closedAgain(u, 3));
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
    EXPECT_EQ(bQueltEepromWrite(3, 0x1234, 0), 1);
    std::uint32_t word = 77;
    EXPECT_EQ(bQueltEepromRead(3, &word, 0), 1);
}

TEST_F(IdentityMemory, FailedConnectionGivesZero) {
    auto& u = addUnit(0);
    pointAt(u);
    u.setRefuseConnections(true);
    const std::uint8_t identity[6] = {};
    std::uint8_t data[14] = {};
    vQueltErrorMessageStop(1);
    EXPECT_EQ(bQueltEEPROM_INIT(identity), 0);
    // One array serves for both outputs: its 14 bytes have room for the 6 of the identity, and its
    // contents are not checked.
    EXPECT_EQ(bQueltEEPROM_READ(data, data), 0);
    const QueltConnectTarget target{u.port(), 127, 0, 0, 1};
    EXPECT_EQ(bQueltEEPROM_WRITE(&target, data), 0);
    EXPECT_EQ(bQueltEEPROM_WRITE(nullptr, data), 0);
}

TEST_F(IdentityMemory, FactoryDefaultsAreNeverReachedFromTests) {
    setIdentitySettings(IdentitySettings{});
    // Checked first, because with a loopback address the 0 below would say nothing about the
    // guard.
    EXPECT_FALSE(platform::isLoopbackAddress(identitySettings().factoryAddress));
    const std::uint8_t identity[6] = {};
    vQueltErrorMessageStop(1);
    EXPECT_EQ(bQueltEEPROM_INIT(identity), 0);  // refused by the loopback guard
}

}  // namespace
}  // namespace quelt::device::testing
