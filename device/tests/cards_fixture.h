// Test fixture for the acquisition, file and calibration tests: a freshly
// loaded library, simulated units on 127.0.0.x, and a card table that the
// test writes to its own ConfId.cid and reads back, so a card is only ever
// opened at an address the test chose on this machine. Traffic is held to
// loopback by the guard, the echo is scripted, boxes are recorded and every
// network wait is capped.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <quelt/platform/icmp.h>
#include <quelt/platform/loopback_guard.h>
#include <quelt/platform/messages.h>
#include <quelt/platform/tcp.h>
#include <quelt/simulator/unit_sim.h>
#include <quelt/testing/temp_dir.h>

#include "Quelt3.h"
#include "acquisition.h"
#include "driver_state.h"

namespace quelt::device::testing {

using namespace std::chrono_literals;

// An identification that is not the variant unit's.
inline constexpr std::uint32_t kPlainUnit = 0x5A7E0002u;

class CardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetDriverStateForTesting();
        resetCounterHistoryForTesting();
    }
    void TearDown() override {
        resetDriverStateForTesting();
        resetCounterHistoryForTesting();
    }

    // Starts a unit for the card on 127.0.0.(card + 1), enters it in the
    // table file and reloads the table from that file.
    simulator::UnitSimulator& addUnit(std::uint8_t card, std::uint32_t identification = kPlainUnit) {
        simulator::UnitOptions options;
        options.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
        options.identification = identification;
        auto unit = std::make_unique<simulator::UnitSimulator>(options);
        std::string error;
        EXPECT_TRUE(unit->start(&error)) << error;
        UnitAddressTable t = table;
        t.ip1[card] = 127;
        t.ip2[card] = 0;
        t.ip3[card] = 0;
        t.ip4[card] = card + 1;
        t.port[card] = unit->port();
        t.inUse[card] = 1;
        EXPECT_EQ(bWriteCardID(t, cardIdFile().c_str()), 1);
        EXPECT_EQ(bReadCardID(&table, cardIdFile().c_str()), 1);
        units.resize(std::max<std::size_t>(units.size(), card + 1u));
        units[card] = std::move(unit);
        return *units[card];
    }

    simulator::UnitSimulator& unit(std::uint8_t card = 0) { return *units.at(card); }

    // Opens the card and forgets the traffic and boxes of the open.
    void openCard(std::uint8_t card = 0) {
        ASSERT_EQ(bQueltOpen(card, table), 1) << boxTexts();
        ASSERT_TRUE(unit(card).waitForEvents(2, 2s));
        unit(card).clearEvents();
        messages.clear();
    }

    // Changes the stored record of a card.
    template <typename Edit>
    void editRecord(std::uint8_t card, Edit edit) {
        UnitRecord rec{};
        vDbRead(&rec, card);
        edit(rec);
        vDbWrite(rec, card);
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

    std::filesystem::path cardIdFile() const { return dir / "ConfId.cid"; }

    quelt::testing::TempDir dir;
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
