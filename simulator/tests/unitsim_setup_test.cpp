/*
 * Checks how unitsim's setup turns a card table file or an address argument into units to serve.
 * The table tests build a UnitAddressTable in memory, write its raw bytes to a temporary file and
 * pass the path to unitsFromCardTable; the argument test calls unitFromArgument directly. Refusals
 * must come with an error text.
 */
#include "unitsim_setup.h"

#include "QueltRecords.h"
#include "quelt/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quelt::simulator;

namespace {

// Octets are taken as int so that a case can hold a value such as 300, which a byte could not. All
// other cards stay zeroed, hence not in use.
UnitAddressTable tableWith(std::array<int, 4> address, int port, int card = 0) {
    UnitAddressTable t{};
    t.ip1[card] = address[0];
    t.ip2[card] = address[1];
    t.ip3[card] = address[2];
    t.ip4[card] = address[3];
    t.port[card] = port;
    t.inUse[card] = 1;
    return t;
}

// The size is separate from the data so that a caller can write a truncated table.
void writeBytes(const std::filesystem::path& file, const void* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

TEST(UnitsimSetup, CardTableGivesTheLoopbackUnitsInUse) {
    quelt::testing::TempDir dir;
    UnitAddressTable t = tableWith({127, 0, 0, 1}, 9010, 0);
    t.ip1[2] = 127, t.ip2[2] = 0, t.ip3[2] = 0, t.ip4[2] = 3, t.port[2] = 9012, t.inUse[2] = 1;
    t.ip1[1] = 192, t.port[1] = 9011, t.inUse[1] = 2;  // not in use: never looked at
    writeBytes(dir / "ConfId.cid", &t, sizeof t);
    std::vector<ServedUnit> units;
    std::string error;
    ASSERT_TRUE(unitsFromCardTable(dir / "ConfId.cid", units, error)) << error;
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].card, 0);
    // Results are packed: card 2 lands at index 1 because card 1 is skipped, and the card field
    // keeps the slot number.
    EXPECT_EQ(units[1].card, 2);
    EXPECT_EQ(units[1].options.address, (std::array<std::uint8_t, 4>{127, 0, 0, 3}));
    EXPECT_EQ(units[1].options.port, 9012);
}

TEST(UnitsimSetup, BadCardTablesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        UnitAddressTable table;
        // Bytes written to the file: 96 is the full table, 95 cuts off the last byte.
        std::size_t size;
        const char* reason;
    } cases[] = {
        {"private address", tableWith({192, 168, 0, 10}, 9010), 96, "not a loopback address"},
        {"port zero", tableWith({127, 0, 0, 1}, 0), 96, "out of range"},
        {"octet above 255", tableWith({127, 0, 300, 1}, 9010), 96, "out of range"},
        {"nothing in use", UnitAddressTable{}, 96, "no card is in use"},
        {"short file", tableWith({127, 0, 0, 1}, 9010), 95, "must be 96 bytes"},
    };
    for (const auto& c : cases) {
        quelt::testing::TempDir dir;
        writeBytes(dir / "ConfId.cid", &c.table, c.size);
        // Starts with one element so that a refusal which clears or appends to the list shows up
        // in the size check.
        std::vector<ServedUnit> units(1);
        std::string error;
        EXPECT_FALSE(unitsFromCardTable(dir / "ConfId.cid", units, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(units.size(), 1u) << "output untouched on failure";
    }
    std::vector<ServedUnit> units;
    std::string error;
    EXPECT_FALSE(unitsFromCardTable("/nonexistent/ConfId.cid", units, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

TEST(UnitsimSetup, AddressArguments) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"127.0.0.1:9010", true},    {"127.0.0.4:1", true},      {"10.0.0.1:9010", false}, {"127.0.0.1", false},
        {"127.0.0.1:0", false},      {"127.0.0.1:9010x", false}, {"127.0.0:9010", false},  {"", false},
        {"127.0.0.256:9010", false},
    };
    for (const auto& c : cases) {
        ServedUnit unit;
        std::string error;
        EXPECT_EQ(unitFromArgument(c.text, 1, unit, error), c.ok) << c.text << " " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}
