// Configuration registers: packing of a record and the write sequences a
// unit receives.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "config_registers.h"
#include "link_fixture.h"
#include "transport.h"

namespace quelt::device {
namespace {

using testing::LinkTest;
using Writes = std::vector<std::pair<uint8_t, uint32_t>>;

// Gives every test its own record with all fields set by vQueltHardwareDefault, so a test changes
// just the fields it examines and the expected values of the rest stay those of FactoryDefaults.
UnitRecord factory() {
    UnitRecord r;
    vQueltHardwareDefault(&r);
    return r;
}

// Builds a mask from bit positions, for example {0, 18} gives 0x40001. Positions must lie in 0 to
// 31, because a larger shift of a 32-bit value is undefined.
constexpr uint32_t bits(std::initializer_list<int> positions) {
    uint32_t v = 0;
    for (int p : positions) v |= 1u << p;
    return v;
}

TEST(ConfigPacking, ClockDividerFloorAndMask) {
    struct Case {
        int32_t divider;
        uint32_t written;
    };
    // The floor of 23 comes before the 25-bit mask: 1 << 25 is above the floor, passes, and is
    // then masked to 0 instead of being raised to 23. The case -1 shows that the floor compares
    // unsigned, since a signed comparison would turn it into 23 and not 0x1FFFFFF.
    for (const Case c :
         {Case{0, 23}, Case{22, 23}, Case{23, 23}, Case{0xBFFF, 0xBFFF}, Case{1 << 25, 0}, Case{-1, 0x1FFFFFF}}) {
        UnitRecord r = factory();
        r.clockDivider = c.divider;
        EXPECT_EQ(configRegisterValue(r, 1), c.written) << c.divider;
    }
}

TEST(ConfigPacking, FactoryDefaults) {
    const UnitRecord r = factory();
    // Four three-bit fields at bits 16, 19, 22 and 25, each holding 6 for the factory sensor
    // types.
    const uint32_t modes = 6u << 16 | 6u << 19 | 6u << 22 | 6u << 25;
    struct Case {
        uint8_t reg;
        uint32_t value;
    };
    for (const Case c : {Case{1, 0xBFFF}, Case{2, 0}, Case{3, 0}, Case{4, 0}, Case{5, bits({0, 18})}, Case{6, 0},
                         Case{7, bits({8, 10, 12, 14, 28}) | modes}, Case{8, 0}, Case{9, 0}, Case{10, 0}, Case{11, 10},
                         Case{13, 0}, Case{14, 1}})
        EXPECT_EQ(configRegisterValue(r, c.reg), c.value) << "register " << int(c.reg);
}

TEST(ConfigPacking, Register5Fields) {
    UnitRecord r = factory();
    // 5 is binary 101, so counted from bit 19 it sets bits 19 and 21. Being nonzero, it also sets
    // bit 31.
    r.reg5Bits19to30 = 5;
    r.runFlag = 1;
    r.infrasoundMode = 1;
    r.hardwareLpf = 1;
    EXPECT_EQ(configRegisterValue(r, 5), bits({0, 8, 17, 18, 19, 21, 31}));
    // Bit 31 follows the whole field, even when the masked bits are all 0.
    r.reg5Bits19to30 = 0x1000;
    EXPECT_EQ(configRegisterValue(r, 5) & bits({31}), bits({31}));
    // Bits 19 to 30 hold twelve bits and 0x1000 is the thirteenth, so the mask removes it and
    // nothing spills into bit 31 by shifting.
    EXPECT_EQ(configRegisterValue(r, 5) & 0x7FF80000u, 0u);
}

TEST(ConfigPacking, Register7CounterModesAndResets) {
    UnitRecord r = factory();
    // The types 27, 28, 34 and 36 give the mode codes 0, 1, 7 and 6, one for each three-bit field.
    // The reset flag of the first counter adds bit 0.
    r.sensorType[8] = 27;
    r.sensorType[9] = 28;
    r.sensorType[10] = 34;
    r.sensorType[11] = 36;
    r.counterReset[0] = 1;
    EXPECT_EQ(configRegisterValue(r, 7), bits({0, 8, 10, 12, 14, 28}) | 0u << 16 | 1u << 19 | 7u << 22 | 6u << 25);
}

TEST(ConfigPacking, HalvesKeepOnlyTheirSixteenBits) {
    UnitRecord r = factory();
    // Values wider than their field are cut, not clamped: 0x12345 becomes 0x2345 in a 16-bit half
    // and 0x345 in a 12-bit field, 0x1AB becomes 0xAB, and -1 fills its half with ones without
    // touching the other one.
    r.reg2High = 0x12345;
    r.reg2Low = -1;
    r.reg11High8 = 0x1AB;
    r.reg11Low12 = 0x12345;
    r.reg14Select = 1;
    EXPECT_EQ(configRegisterValue(r, 2), 0x2345FFFFu);
    EXPECT_EQ(configRegisterValue(r, 11), 0xAB000345u);
    EXPECT_EQ(configRegisterValue(r, 14), 0u);
}

TEST(ConfigPacking, InputRangeCodes) {
    UnitRecord r = factory();
    r.sensorType[0] = 1;
    r.sensorType[1] = 17;
    // The codes of channels 0 and 1 sit in neighbouring four-bit fields. The other channels add
    // nothing, because the factory record packs register 13 to 0.
    EXPECT_EQ(configRegisterValue(r, 13), 0x34u);
    struct Case {
        uint32_t type;
        uint32_t code;
    };
    // The cases sit on the edges where the code changes: 25 gives 2, 26 and 49 give 8, and 50
    // gives 0 again. Types outside the known ranges also give 0.
    for (const Case c : {Case{15, 4}, Case{20, 4}, Case{16, 6}, Case{19, 6}, Case{18, 3}, Case{21, 2}, Case{25, 2},
                         Case{26, 8}, Case{49, 8}, Case{22, 0}, Case{50, 0}, Case{0, 0}, Case{99, 0}})
        EXPECT_EQ(inputRangeCode(c.type), c.code) << c.type;
}

// The thirteen writes of one configuration, in the unit's order.
Writes sequenceOf(const UnitRecord& r) {
    Writes w;
    // The order is read from kConfigWriteOrder itself, so tests built on this helper don't notice
    // a change to that table. The literal list in RunWritesThirteenRegistersInOrder pins it.
    for (uint8_t reg : kConfigWriteOrder) w.emplace_back(reg, configRegisterValue(r, reg));
    return w;
}

using ConfigWrite = LinkTest;

TEST_F(ConfigWrite, RunWritesThirteenRegistersInOrder) {
    openCard();
    UnitRecord r = factory();
    r.runFlag = 1;
    r.clockDivider = 4800;
    ASSERT_EQ(bQueltConfigration(&r, 0), 1);
    const Writes got = writesAfter(13);
    const Writes expected{{1, 4800},
                          {2, 0},
                          {3, 0},
                          {4, 0},
                          {5, bits({0, 8, 18})},
                          {9, 0},
                          {10, 0},
                          {11, 10},
                          {7, configRegisterValue(r, 7)},
                          {6, 0},
                          {8, 0},
                          {14, 1},
                          {13, 0}};
    EXPECT_EQ(got, expected);
    UnitRecord stored;
    vDbRead(&stored, 0);
    // Compares all bytes of the record, so a field added to UnitRecord is covered without a change
    // here.
    EXPECT_EQ(std::memcmp(&stored, &r, sizeof r), 0);
}

TEST_F(ConfigWrite, StopWritesTheStopCopyThenTheRecord) {
    openCard();
    const UnitRecord r = factory();  // runFlag 0
    ASSERT_EQ(bQueltConfigration(&r, 0), 1);
    const Writes got = writesAfter(26);
    ASSERT_EQ(got.size(), 26u);
    UnitRecord stopCopy = r;
    // The stop copy moves the 1 from nibble 0 to nibble 1, which turns register 5 from bits 0 and
    // 18 into bits 4 and 18.
    stopCopy.reg5Nibble0 = 0;
    stopCopy.reg5Nibble1 = 1;
    Writes expected = sequenceOf(stopCopy);
    const Writes second = sequenceOf(r);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got[4], (std::pair<uint8_t, uint32_t>{5, bits({4, 18})}));
    // Register 5 is the fifth write of a pass, so index 17 is 13 + 4, its place in the second
    // pass.
    EXPECT_EQ(got[17], (std::pair<uint8_t, uint32_t>{5, bits({0, 18})}));
    UnitRecord stored;
    vDbRead(&stored, 0);
    EXPECT_EQ(stored.reg5Nibble0, 1);  // the slot keeps the record itself
}

TEST_F(ConfigWrite, OtherRunFlagWritesAndStoresNothing) {
    openCard();
    UnitRecord r = factory();
    r.runFlag = 2;
    r.clockDivider = 777;
    EXPECT_EQ(bQueltConfigration(&r, 0), 1);
    // A read afterwards proves the unit has seen everything sent before it.
    uint32_t id = 0;
    ASSERT_TRUE(readRegister(30, &id, 0));
    EXPECT_TRUE(unit().writes().empty());
    UnitRecord stored;
    vDbRead(&stored, 0);
    // 0xBFFF is the factory divider, so the slot still holds its earlier content and not the 777
    // of the refused record.
    EXPECT_EQ(stored.clockDivider, 0xBFFF);
}

TEST_F(ConfigWrite, CardNotOpenStoresAndSendsNothing) {
    UnitRecord r = factory();
    r.runFlag = 1;
    r.clockDivider = 777;
    EXPECT_EQ(bQueltConfigration(&r, 0), 0);
    r.runFlag = 0;
    EXPECT_EQ(bQueltConfigration(&r, 0), 0);
    EXPECT_EQ(bQueltConfigration(&r, 9), 0);
    EXPECT_EQ(bQueltConfigration(nullptr, 0), 0);
    UnitRecord stored;
    vDbRead(&stored, 0);
    EXPECT_EQ(stored.clockDivider, 0xBFFF);
    EXPECT_EQ(unit().acceptedConnections(), 0);
}

// Once the link is down every write fails at once: the record is still
// stored, each failed write raises its own box, and the caller sees 0.
TEST_F(ConfigWrite, LinkDownReportsEveryWriteAndFails) {
    openCard();
    unit().setFault({.kind = simulator::Fault::Kind::closeLink});
    uint32_t id = 0;
    // The driver learns of the closed link through this failing read. Its messages are cleared and
    // the counter is sampled afterwards, so the counts below belong to the configuration alone.
    ASSERT_FALSE(readRegister(30, &id, 0));
    messages.clear();
    const int before = counters().messages;

    UnitRecord r = factory();
    r.runFlag = 1;
    r.clockDivider = 4800;
    EXPECT_EQ(bQueltConfigration(&r, 0), 0);
    const auto boxes = messages.boxes();
    ASSERT_EQ(boxes.size(), 13u);
    for (const auto& b : boxes) EXPECT_EQ(b.caption, "Quelt-API error detect type1");
    EXPECT_EQ(messages.beeps(), 13);
    EXPECT_EQ(counters().messages, before + 13);
    UnitRecord stored;
    vDbRead(&stored, 0);
    EXPECT_EQ(stored.clockDivider, 4800);
}

TEST_F(ConfigWrite, SilencedFailuresRaiseNoBoxButStillFail) {
    openCard();
    unit().setFault({.kind = simulator::Fault::Kind::closeLink});
    // Silencing starts before the failing read, so the total of 0 messages at the end covers that
    // read as well as the thirteen writes.
    vQueltErrorMessageStop(1);
    uint32_t id = 0;
    ASSERT_FALSE(readRegister(30, &id, 0));
    UnitRecord r = factory();
    r.runFlag = 1;
    EXPECT_EQ(bQueltConfigration(&r, 0), 0);
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
    EXPECT_EQ(messages.beeps(), 0);
    EXPECT_EQ(counters().messages, 0);
}

}  // namespace
}  // namespace quelt::device
