// Test fixture for the acquisition, file and calibration tests: a freshly
// loaded library, simulated units on 127.0.0.x, and a card table that the
// test writes to its own ConfId.cid and reads back, so a card is only ever
// opened at an address the test chose on this machine.
#pragma once

#include <filesystem>

#include <quelt/testing/temp_dir.h>

#include "acquisition.h"
#include "units_fixture.h"

namespace quelt::device::testing {

// An identification that is not the variant unit's.
inline constexpr std::uint32_t kPlainUnit = 0x5A7E0002u;

class CardsTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        resetCounterHistoryForTesting();
    }
    void TearDown() override {
        UnitsTest::TearDown();
        resetCounterHistoryForTesting();
    }

    // Starts a unit for the card on 127.0.0.(card + 1), enters it in the
    // table file and reloads the table from that file.
    simulator::UnitSimulator& addUnit(std::uint8_t card, std::uint32_t identification = kPlainUnit) {
        simulator::UnitOptions options;
        options.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
        options.identification = identification;
        auto& started = launchUnit(card, options);
        UnitAddressTable t = table;
        enterUnit(t, card, started);
        EXPECT_EQ(bWriteCardID(t, cardIdFile().c_str()), 1);
        EXPECT_EQ(bReadCardID(&table, cardIdFile().c_str()), 1);
        return started;
    }

    // Changes the stored record of a card.
    template <typename Edit>
    void editRecord(std::uint8_t card, Edit edit) {
        UnitRecord rec{};
        vDbRead(&rec, card);
        edit(rec);
        vDbWrite(rec, card);
    }

    std::filesystem::path cardIdFile() const { return dir / "ConfId.cid"; }

    quelt::testing::TempDir dir;
};

// What an output buffer holds before a read: a read that writes nothing
// leaves it, so a failed read can never pass for data.
inline constexpr std::uint32_t kSentinel = 0xDEADBEEFu;

// The outputs of one bank read, filled with the sentinel beforehand.
struct BankOut {
    std::uint32_t analog[128][8];
    std::uint32_t counters[128][4];
    int digitalInputs = -1;
    GpsTime gps{-1, -1, -1, -1, -1, -1.0};
    int supply = -1;
    double temperature = -1.0;
    BankOut() {
        std::fill(&analog[0][0], &analog[0][0] + 128 * 8, kSentinel);
        std::fill(&counters[0][0], &counters[0][0] + 128 * 4, kSentinel);
    }
    int read(std::uint8_t card, int zeroRequest = 0) {
        return bQueltBufferRead(analog, counters, &digitalInputs, &gps, &supply, &temperature, card, zeroRequest);
    }
    bool untouched() const {
        return std::all_of(&analog[0][0], &analog[0][0] + 128 * 8, [](std::uint32_t v) { return v == kSentinel; }) &&
               std::all_of(&counters[0][0], &counters[0][0] + 128 * 4,
                           [](std::uint32_t v) { return v == kSentinel; }) &&
               digitalInputs == -1 && gps.year == -1 && supply == -1 && temperature == -1.0;
    }
};

}  // namespace quelt::device::testing
