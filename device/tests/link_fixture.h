// Test fixture: a freshly loaded library state, one simulated unit on
// 127.0.0.1 and a card table that points card 0 at it. Traffic is held to
// loopback by the guard, the echo is scripted, boxes are recorded and every
// network wait is capped so a silent unit costs milliseconds, not 10 s.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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

inline int openDescriptorCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetDriverStateForTesting();
        startUnit(0);
    }
    void TearDown() override { resetDriverStateForTesting(); }

    // Starts a simulated unit for the card and enters it in the table.
    simulator::UnitSimulator& startUnit(uint8_t card, simulator::UnitOptions options = {}) {
        auto unit = std::make_unique<simulator::UnitSimulator>(options);
        std::string error;
        EXPECT_TRUE(unit->start(&error)) << error;
        const auto address = unit->address();
        table.ip1[card] = address[0];
        table.ip2[card] = address[1];
        table.ip3[card] = address[2];
        table.ip4[card] = address[3];
        table.port[card] = unit->port();
        table.inUse[card] = 1;
        units.resize(std::max<std::size_t>(units.size(), card + 1u));
        units[card] = std::move(unit);
        return *units[card];
    }

    simulator::UnitSimulator& unit(uint8_t card = 0) { return *units.at(card); }

    // Opens the card and forgets the traffic of the open.
    void openCard(uint8_t card = 0) {
        ASSERT_EQ(bQueltOpen(card, table), 1) << boxTexts();
        ASSERT_TRUE(unit(card).waitForEvents(2, 2s));
        unit(card).clearEvents();
        messages.clear();
    }

    // Waits until the unit has decoded n write frames and returns them.
    std::vector<std::pair<uint8_t, uint32_t>> writesAfter(std::size_t n, uint8_t card = 0) {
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

    std::vector<std::string> captions() const {
        std::vector<std::string> c;
        for (const auto& b : messages.boxes()) c.push_back(b.caption);
        return c;
    }

    struct Counters {
        int messages = 0, disconnects = 0, commErrors = 0, retries = 0, reserved = -1;
    };
    static Counters counters() {
        Counters c;
        vQueltErrorReport(&c.messages, &c.disconnects, &c.commErrors, &c.retries, &c.reserved);
        return c;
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

} // namespace quelt::device::testing
