// Base of the device test fixtures: a freshly loaded library state and
// simulated units on this machine entered in a card table. Traffic is held
// to loopback by the guard, the echo is scripted, boxes are recorded and
// every network wait is capped so a silent unit costs milliseconds, not 10 s.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <quelt/platform/icmp.h>
#include <quelt/platform/loopback_guard.h>
#include <quelt/platform/messages.h>
#include <quelt/platform/tcp.h>
#include <quelt/simulator/unit_sim.h>

#include "Quelt3.h"
#include "driver_state.h"

namespace quelt::device::testing {

using namespace std::chrono_literals;

class UnitsTest : public ::testing::Test {
protected:
    void SetUp() override { resetDriverStateForTesting(); }
    void TearDown() override { resetDriverStateForTesting(); }

    // Starts a simulated unit and keeps it as the card's unit; the caller
    // enters it in the table.
    simulator::UnitSimulator& launchUnit(std::uint8_t card, simulator::UnitOptions options) {
        auto unit = std::make_unique<simulator::UnitSimulator>(options);
        std::string error;
        EXPECT_TRUE(unit->start(&error)) << error;
        units.resize(std::max<std::size_t>(units.size(), card + 1u));
        units[card] = std::move(unit);
        return *units[card];
    }

    // Points the card's row of a table at the unit.
    static void enterUnit(UnitAddressTable& t, std::uint8_t card, const simulator::UnitSimulator& unit) {
        const auto address = unit.address();
        t.ip1[card] = address[0];
        t.ip2[card] = address[1];
        t.ip3[card] = address[2];
        t.ip4[card] = address[3];
        t.port[card] = unit.port();
        t.inUse[card] = 1;
    }

    simulator::UnitSimulator& unit(std::uint8_t card = 0) { return *units.at(card); }

    // Opens the card and forgets the traffic and boxes of the open.
    void openCard(std::uint8_t card = 0) {
        ASSERT_EQ(bQueltOpen(card, table), 1) << boxTexts();
        ASSERT_TRUE(unit(card).waitForEvents(2, 2s));
        unit(card).clearEvents();
        messages.clear();
    }

    // Waits until the unit has decoded n write frames and returns them.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> writesAfter(std::size_t n, std::uint8_t card = 0) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        auto w = unit(card).writes();
        while (w.size() < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            w = unit(card).writes();
        }
        return w;
    }

    std::string boxTexts() const {
        std::string all;
        for (const auto& t : messages.texts()) all += "[" + t + "]";
        return all;
    }

    platform::ScopedLoopbackGuard guard;
    platform::ScriptedEchoProber echo{platform::EchoResult::reply};
    platform::ScopedEchoProber echoScope{echo};
    platform::RecordingMessageHandler messages;
    platform::ScopedMessageHandler messageScope{messages};
    platform::ScopedTimeoutCeiling ceiling{2000ms};
    UnitAddressTable table{};
    std::vector<std::unique_ptr<simulator::UnitSimulator>> units;
};

}  // namespace quelt::device::testing
