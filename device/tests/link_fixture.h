// Test fixture: a freshly loaded library state, one simulated unit on
// 127.0.0.1 and a card table that points card 0 at it.
#pragma once

#include <filesystem>

#include "units_fixture.h"

namespace quelt::device::testing {

inline int openDescriptorCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class LinkTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        startUnit(0);
    }

    // Starts a simulated unit for the card and enters it in the table.
    simulator::UnitSimulator& startUnit(uint8_t card, simulator::UnitOptions options = {}) {
        auto& started = launchUnit(card, options);
        enterUnit(table, card, started);
        return started;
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
};

}  // namespace quelt::device::testing
