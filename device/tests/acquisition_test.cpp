// Snapshot and bank reads, the status register and the last-bank control
// over TCP against simulated units.
#include "cards_fixture.h"

#include <algorithm>

#include "errors.h"
#include "words.h"

namespace quelt::device::testing {
namespace {

using simulator::Fault;
using simulator::Signal;

// Outputs of a snapshot, prefilled so that an untouched output shows.
struct SnapshotOut {
    std::uint32_t values[13];
    GpsTime gps;
    double temperature = -1.0;
    int supply = -1;
    // The prefilled values are ones the tests do not expect from a successful read, so untouched()
    // can tell a skipped output from a written one.
    SnapshotOut() {
        std::fill(std::begin(values), std::end(values), kSentinel);
        gps = GpsTime{-1, -1, -1, -1, -1, -1.0};
    }
    int read(std::uint8_t card, int zeroRequest = 0) {
        return bQueltBlockRead(values, &gps, &temperature, &supply, card, zeroRequest);
    }
    // Year and seconds stand for the whole GPS structure.
    bool untouched() const {
        return std::all_of(std::begin(values), std::end(values), [](std::uint32_t v) { return v == kSentinel; }) &&
               gps.year == -1 && gps.seconds == -1.0 && temperature == -1.0 && supply == -1;
    }
};

// Loads one known value into every field of a reply, shared by the snapshot and bank tests.
void setWorkedValues(simulator::UnitSimulator& u) {
    for (int k = 0; k < 8; ++k) u.setAnalog(k, Signal::steady(1000 + k));
    // Channels 0 and 1 replace the 1000 and 1001 set by the loop.
    u.setAnalog(0, Signal::steady(300));
    u.setAnalog(1, Signal::steady(500));
    // The halves of this counter differ, so swapped halves would show. Counters 1 and 3 have the
    // top bit set, which would expose a sign extension.
    u.setCounter(0, Signal::steady(0x12345678));
    u.setCounter(1, Signal::steady(0x9ABCDEF0u));
    u.setCounter(2, Signal::steady(7));
    u.setCounter(3, Signal::steady(0xFFFFFFFEu));
    u.setDigitalInputs(165);
    // 800 steps of 1/32 degree are the 25.0 the tests expect.
    u.setBoardTemperatureRaw(800);
    simulator::GpsClock gps;
    gps.year = 2026;
    gps.month = 3;
    gps.day = 15;
    gps.hour = 12;
    gps.minute = 30;
    gps.second = 42;
    gps.millisecond = 500;
    u.setGps(gps);
}

void expectWorkedGps(const GpsTime& gps) {
    EXPECT_EQ(gps.year, 2026);
    EXPECT_EQ(gps.month, 3);
    EXPECT_EQ(gps.day, 15);
    EXPECT_EQ(gps.hour, 12);
    EXPECT_EQ(gps.minute, 30);
    EXPECT_DOUBLE_EQ(gps.seconds, 42.5);
}

// Starts the unit's ring buffer at 100 rows per second of its own time.
void startSampling(simulator::UnitSimulator& u) {
    u.setRegister(simulator::reg::kClockDivider, 4608);
    u.setRegister(simulator::reg::kMode, 1u << 8);
}

// Moves the unit's time to half a row after its first `rows` rows (counted
// from the start of sampling at time 0).
void advanceToRows(simulator::UnitSimulator& u, int rows) {
    // The target is counted from time 0, not from the last call, so rows is a running total that
    // must not go back. advanceToRows(u, 64) goes to 645 ms; a following call with 131 goes to
    // 1315 ms by advancing 670 ms. The extra 5 ms keep the time clear of the instant at which a
    // row is added.
    u.advance(std::chrono::milliseconds(10 * rows) + 5ms - u.unitTime());
}

using Snapshot = CardsTest;

TEST_F(Snapshot, WorkedValuesOfEveryWord) {
    setWorkedValues(addUnit(0));
    openCard();
    SnapshotOut out;
    ASSERT_EQ(out.read(0), 1) << boxTexts();
    // Analogue channels sit two to a word, so neighbouring entries with different values also
    // prove the order of low and high half.
    const std::uint32_t expected[13] = {300,  500,        1002,        1003, 1004,        1005, 1006,
                                        1007, 0x12345678, 0x9ABCDEF0u, 7,    0xFFFFFFFEu, 165};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(out.values[i], expected[i]) << "value " << i;
    EXPECT_DOUBLE_EQ(out.temperature, 25.0);
    expectWorkedGps(out.gps);
    EXPECT_EQ(out.supply, 19);  // the day byte read as a supply level: 15 x 1.2890625
    EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(Snapshot, InfrasoundModeFixesSupplyAndCorrectsCounters) {
    auto& u = addUnit(0);
    setWorkedValues(u);
    editRecord(0, [](UnitRecord& r) { r.infrasoundMode = 1; });
    openCard();

    struct Step {
        std::uint32_t counter0, counter1;
        int zeroRequest;
        std::uint32_t expected0, expected1;
    };
    // The steps build on each other, because offset and last accepted counts persist between
    // reads. Step 4 checks the upper window edge: 0x1200000 - 0x10 = 0x11FFFF0. Step 5 takes the
    // lower edge as zero, which gives offset +0x200000, and step 6 then turns 0xE00010 into
    // 0x1000010.
    const Step steps[] = {
        {0x1000010, 0xDFFFFF, 1, 0x1000000, 0},          // new zero; counter 1 outside: nothing accepted yet
        {0x1000020, 0xE00000, 0, 0x1000010, 0xE00000},   // offset -16 applies; window edge accepted
        {0x1200001, 0x1200001, 0, 0x1000010, 0xE00000},  // outside: the last accepted values
        {0x1200000, 0x1200000, 0, 0x11FFFF0, 0x1200000},
        {0xE00000, 0x1000000, 1, 0x1000000, 0x1000000},  // a later zero request
        {0xE00010, 0x1000000, 0, 0x1000010, 0x1000000},
    };
    for (const Step& s : steps) {
        u.setCounter(0, Signal::steady(s.counter0));
        u.setCounter(1, Signal::steady(s.counter1));
        // Fresh outputs in each step keep an earlier result from passing for a new one.
        SnapshotOut out;
        ASSERT_EQ(out.read(0, s.zeroRequest), 1) << boxTexts();
        EXPECT_EQ(out.values[8], s.expected0) << std::hex << s.counter0;
        EXPECT_EQ(out.values[9], s.expected1) << std::hex << s.counter1;
        EXPECT_EQ(out.values[10], 7u);  // counters 2 and 3 never corrected
        EXPECT_EQ(out.values[11], 0xFFFFFFFEu);
        EXPECT_EQ(out.supply, 100);
        expectWorkedGps(out.gps);
    }
}

TEST_F(Snapshot, VariantUnitTakesSupplyFromAnalogue4WithoutCorrection) {
    auto& u = addUnit(0, simulator::kVariantIdentification);
    setWorkedValues(u);
    u.setAnalog(4, Signal::steady(480));
    u.setCounter(0, Signal::steady(0x1000010));
    u.setCounter(1, Signal::steady(0xDFFFFF));
    // The card is opened once, in mode 1, and the record is switched to 0 while it stays open.
    // Equal results in both passes show that the variant decides and not the mode.
    for (int mode : {1, 0}) {
        editRecord(0, [&](UnitRecord& r) { r.infrasoundMode = mode; });
        if (mode == 1) openCard();
        SnapshotOut out;
        // The zero request is made on purpose: a corrected counter 0 would read 0x1000000 instead
        // of 0x1000010, and counter 1 outside the window would read 0.
        ASSERT_EQ(out.read(0, 1), 1) << boxTexts();
        EXPECT_EQ(out.supply, 1) << "infrasound " << mode;  // 480 x 0.25 / 12000 x 100
        EXPECT_EQ(out.values[8], 0x1000010u);
        EXPECT_EQ(out.values[9], 0xDFFFFFu);
    }
}

TEST_F(Snapshot, FailedReadWritesNothingAndLeavesTheCorrectionAlone) {
    auto& u = addUnit(0);
    setWorkedValues(u);
    u.setCounter(0, Signal::steady(0x1000010));
    editRecord(0, [](UnitRecord& r) { r.infrasoundMode = 1; });
    openCard();
    SnapshotOut first;
    ASSERT_EQ(first.read(0, 1), 1);
    // The first read set the centre: 0x1000000 - 0x1000010 = -16. This is the value each failed
    // read below must preserve.
    ASSERT_EQ(driverState().counter0Offset[0], -16);

    struct Case {
        const char* name;
        Fault fault;
    };
    Fault truncated;
    truncated.kind = Fault::Kind::truncated;
    // A snapshot reply has 11 words, or 44 bytes, so the link delivers five whole words and then
    // stops. None of them may reach the caller.
    truncated.keepBytes = 20;
    Fault closed;
    closed.kind = Fault::Kind::closeLink;
    Fault silent;
    silent.kind = Fault::Kind::noReply;
    const Case cases[] = {{"truncated", truncated}, {"closed", closed}, {"no reply", silent}};
    for (const Case& c : cases) {
        u.clearFault();
        // Each case needs a new connection, since the failure before it left the link down. The
        // fault is set only afterwards, so that it hits the read and not the opening.
        openCard();
        // Had the zero request of the failing read been applied to this count, the offset would
        // have become -256.
        u.setCounter(0, Signal::steady(0x1000100));
        u.setFault(c.fault);
        SnapshotOut out;
        EXPECT_EQ(out.read(0, 1), 0) << c.name;
        EXPECT_TRUE(out.untouched()) << c.name;
        EXPECT_EQ(driverState().counter0Offset[0], -16) << c.name;
        // The link is down now: later reads fail at once and still write nothing.
        u.clearFault();
        SnapshotOut later;
        EXPECT_EQ(later.read(0), 0) << c.name;
        EXPECT_TRUE(later.untouched()) << c.name;
        bQueltClose(0);
    }
}

TEST_F(Snapshot, CardsNotOpenGiveZeroWithoutTraffic) {
    addUnit(0);
    // Cards 0 and 1 are valid but were not opened, although card 0 has a unit; 4 and 255 lie
    // beyond the last card number.
    for (std::uint8_t card : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{4}, std::uint8_t{255}}) {
        SnapshotOut snap;
        EXPECT_EQ(snap.read(card), 0) << int(card);
        EXPECT_TRUE(snap.untouched());
        BankOut bank;
        EXPECT_EQ(bank.read(card), 0) << int(card);
        EXPECT_TRUE(bank.untouched());
        IrqStatus status{-1, -1, -1, -1, -1};
        EXPECT_EQ(bQueltIrqStatus(&status, card), 0);
        // The -1 set above must survive, as a failed call may not write its output.
        EXPECT_EQ(status.bankStatus, -1);
        EXPECT_EQ(bQueltLastBankCtrl(1, 0x400, card), 0);
    }
    EXPECT_TRUE(messages.boxes().empty());
    // The refusal has to come before any byte is sent, so even the simulated unit of card 0 has
    // seen nothing.
    EXPECT_TRUE(unit(0).events().empty());
}

using RingBuffer = CardsTest;

TEST_F(RingBuffer, StatusFollowsTheFillingBank) {
    auto& u = addUnit(0);
    openCard();
    startSampling(u);
    IrqStatus status{};
    ASSERT_EQ(bQueltIrqStatus(&status, 0), 1);
    EXPECT_EQ(status.bankStatus, 0);
    EXPECT_EQ(status.bufferReady, 0);
    EXPECT_EQ(status.statusC, 1);  // the unit reports itself sampling

    advanceToRows(u, 64);
    ASSERT_EQ(bQueltIrqStatus(&status, 0), 1);
    // The status counts words, not rows: 64 rows of eight words are 512.
    EXPECT_EQ(status.bankStatus, 64 * 8);
    EXPECT_EQ(status.bufferReady, 0);

    advanceToRows(u, 128 + 3);  // bank 0 complete, three rows into bank 1
    ASSERT_EQ(bQueltIrqStatus(&status, 0), 1);
    // Bit 0x400 names bank 1 as the one being filled and the low bits count its 24 words, which
    // makes 0x418.
    EXPECT_EQ(status.bankStatus, 0x400 | 3 * 8);
    EXPECT_EQ(status.bufferReady, 1);
    EXPECT_EQ(status.statusA, 0);  // no overrun
    EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(RingBuffer, BankRowsCountersAndTail) {
    auto& u = addUnit(0);
    setWorkedValues(u);
    u.setAnalog(7, Signal::ramp(0, 100));  // one count per row
    openCard();
    startSampling(u);
    // A bank holds 128 rows; two more make sure the first one is complete before it is read.
    advanceToRows(u, 130);
    BankOut out;
    ASSERT_EQ(out.read(0), 1) << boxTexts();
    for (int r = 0; r < 128; ++r) {
        ASSERT_EQ(out.analog[r][0], 300u) << r;
        ASSERT_EQ(out.analog[r][1], 500u) << r;
        for (int k = 2; k < 7; ++k) ASSERT_EQ(out.analog[r][k], 1000u + k) << r;
        ASSERT_EQ(out.counters[r][0], 0x12345678u) << r;
        ASSERT_EQ(out.counters[r][1], 0x9ABCDEF0u) << r;
        ASSERT_EQ(out.counters[r][2], 7u) << r;
        ASSERT_EQ(out.counters[r][3], 0xFFFFFFFEu) << r;
        if (r > 0) {
            // Equal neighbours are allowed, because the ramp is rounded to whole counts and a row
            // may repeat a value. The total rise is checked after the loop, with a tolerance of
            // one count.
            ASSERT_GE(out.analog[r][7], out.analog[r - 1][7]) << "rows out of order at " << r;
        }
    }
    EXPECT_NEAR(double(out.analog[127][7]) - double(out.analog[0][7]), 127.0, 1.0);
    // From here on the values come from the three words behind the rows, which are decoded like
    // the last three words of a snapshot.
    EXPECT_EQ(out.digitalInputs, 165);
    EXPECT_DOUBLE_EQ(out.temperature, 25.0);
    EXPECT_EQ(out.gps.year, 2026);
    EXPECT_EQ(out.gps.day, 15);
    EXPECT_EQ(out.supply, 19);
}

TEST_F(RingBuffer, InfrasoundZeroRequestAppliesToEveryRow) {
    auto& u = addUnit(0);
    u.setCounter(0, Signal::steady(0x1000040));
    u.setCounter(1, Signal::steady(0x1300000));  // outside the window
    editRecord(0, [](UnitRecord& r) { r.infrasoundMode = 1; });
    openCard();
    startSampling(u);
    advanceToRows(u, 130);
    BankOut out;
    ASSERT_EQ(out.read(0, 1), 1) << boxTexts();
    for (int r = 0; r < 128; ++r) {
        ASSERT_EQ(out.counters[r][0], 0x1000000u) << r;
        ASSERT_EQ(out.counters[r][1], 0u) << r;  // nothing accepted yet
    }
    EXPECT_EQ(out.supply, 100);
    // The centre less the count: 0x1000000 - 0x1000040 = -0x40.
    EXPECT_EQ(driverState().counter0Offset[0], -0x40);

    // The offset carries over to the next snapshot of the card.
    SnapshotOut snap;
    ASSERT_EQ(snap.read(0), 1);
    // No zero request is made here, so the centre value can only come from the offset stored by
    // the bank read.
    EXPECT_EQ(snap.values[8], 0x1000000u);
}

TEST_F(RingBuffer, VariantUnitTakesSupplyFromTheFirstRowWithoutCorrection) {
    auto& u = addUnit(0, simulator::kVariantIdentification);
    // Analogue 4 is the supply input of the variant unit, and a steady signal puts the same 480
    // into every row, the first included.
    u.setAnalog(4, Signal::steady(480));
    u.setCounter(0, Signal::steady(0x1000010));
    u.setCounter(1, Signal::steady(0xDFFFFF));
    editRecord(0, [](UnitRecord& r) { r.infrasoundMode = 1; });
    openCard();
    startSampling(u);
    advanceToRows(u, 130);
    BankOut out;
    ASSERT_EQ(out.read(0, 1), 1) << boxTexts();
    EXPECT_EQ(out.supply, 1);  // 480 x 0.25 / 12000 x 100
    for (int r = 0; r < 128; ++r) {
        ASSERT_EQ(out.counters[r][0], 0x1000010u) << r;
        ASSERT_EQ(out.counters[r][1], 0xDFFFFFu) << r;
    }
    // The offset keeps its initial 0, so the zero request left no trace in the stored correction
    // either.
    EXPECT_EQ(driverState().counter0Offset[0], 0);
}

TEST_F(RingBuffer, LastBankControlWritesRegister16) {
    auto& u = addUnit(0);
    openCard();
    struct Case {
        int enable;
        std::uint32_t bankStatus;
        std::uint32_t written;
    };
    // Only bit 0x400 chooses between 2 and 1: 0x7FF has it and 0x3FF, with every lower bit set,
    // does not. An enable other than exactly 1 writes 0, which the case with 2 checks.
    const Case cases[] = {{1, 0x400, 2}, {1, 0x7FF, 2}, {1, 0x3FF, 1}, {1, 0, 1}, {0, 0x400, 0}, {2, 0x400, 0}};
    for (const Case& c : cases) {
        // Clearing the record for each case leaves only that case's write to be counted.
        u.clearEvents();
        ASSERT_EQ(bQueltLastBankCtrl(c.enable, c.bankStatus, 0), 1);
        const auto writes = writesAfter(1);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], (std::pair<std::uint8_t, std::uint32_t>{16, c.written}))
            << "enable " << c.enable << " status " << std::hex << c.bankStatus;
    }
}

TEST_F(RingBuffer, DrainOfThePartlyFilledBank) {
    for (int rowsInBank : {0, 1, 2, 127}) {
        SCOPED_TRACE(rowsInBank);
        // Every pass starts with a new library state and a new unit, because the open card and the
        // unit's running time would otherwise carry over and spoil the row counts.
        resetDriverStateForTesting();
        units.clear();
        auto& u = addUnit(0);
        u.setAnalog(3, Signal::steady(4321));
        openCard();
        startSampling(u);
        advanceToRows(u, 128);
        BankOut full;
        // The full bank is read first, as an application would do, so that only the partly filled
        // bank 1 is left to drain.
        ASSERT_EQ(full.read(0), 1);
        advanceToRows(u, 128 + rowsInBank);

        IrqStatus status{};
        ASSERT_EQ(bQueltIrqStatus(&status, 0), 1);
        // The largest case, 127 rows, gives 1016 words and still fits below bit 0x400.
        ASSERT_EQ(status.bankStatus & 0x3FF, rowsInBank * 8);
        // The order matters: take the status, switch the last-bank control on with it, read the
        // bank, then switch the control off. The status taken before the read also tells how many
        // rows are valid.
        ASSERT_EQ(bQueltLastBankCtrl(1, static_cast<std::uint32_t>(status.bankStatus), 0), 1);
        BankOut last;
        ASSERT_EQ(last.read(0), 1);
        ASSERT_EQ(bQueltLastBankCtrl(0, 0, 0), 1);

        // Rows from keep on hold no samples of this bank, so the test does not look at them.
        const std::size_t keep = filledRowsOf(static_cast<std::uint32_t>(status.bankStatus));
        EXPECT_EQ(keep, static_cast<std::size_t>(rowsInBank));
        for (std::size_t r = 0; r < keep; ++r) EXPECT_EQ(last.analog[r][3], 4321u) << r;
        const auto writes = writesAfter(2);
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[writes.size() - 2], (std::pair<std::uint8_t, std::uint32_t>{16, 2}));  // bank 1 fills
        EXPECT_EQ(writes.back(), (std::pair<std::uint8_t, std::uint32_t>{16, 0}));
    }
}

TEST_F(RingBuffer, FailedBankReadIsAFailureAndMarksTheLink) {
    auto& u = addUnit(0);
    openCard();
    startSampling(u);
    advanceToRows(u, 130);
    Fault truncated;
    truncated.kind = Fault::Kind::truncated;
    // A bank reply has 1027 words, or 4108 bytes. The reply breaks off 108 bytes before its end,
    // so nearly all rows arrive and still none may be handed over.
    truncated.keepBytes = 4000;
    // Limits the fault to the read command of register 0, the bank read.
    truncated.command = 0xE0;
    u.setFault(truncated);
    BankOut out;
    EXPECT_EQ(out.read(0), 0);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(driverState().linkFailed[0], 1);

    u.clearFault();
    BankOut again;
    // Clearing the fault does not bring the link back; that takes a new connect.
    EXPECT_EQ(again.read(0), 0);  // the link is down: nothing stale comes back
    EXPECT_TRUE(again.untouched());
}

TEST_F(RingBuffer, StatusAndLastBankFailuresShowTheirCodedBoxes) {
    auto& u = addUnit(0);
    openCard();
    Fault closed;
    closed.kind = Fault::Kind::closeLink;
    u.setFault(closed);
    IrqStatus status{-1, -1, -1, -1, -1};
    EXPECT_EQ(bQueltIrqStatus(&status, 0), 0);
    EXPECT_EQ(status.bankStatus, -1);
    // The link is already down from the call before, so this one fails without traffic and must
    // still show its own coded box.
    EXPECT_EQ(bQueltLastBankCtrl(1, 0, 0), 0);

    std::vector<std::string> coded;
    for (const auto& box : messages.boxes()) {
        // The transport also reports the lost link in a box with another caption; the filter keeps
        // only the boxes of the two calls.
        if (box.caption == kErrorCaption) coded.push_back(box.text);
    }
    EXPECT_EQ(coded,
              (std::vector<std::string>{errorCodeText(ErrorCode::statusRead), errorCodeText(ErrorCode::lastBankWrite)}))
        << boxTexts();

    // Silenced, the same failures show nothing.
    messages.clear();
    // The link is still down, so both calls fail again and only the silencing can account for the
    // missing boxes.
    vQueltErrorMessageStop(1);
    EXPECT_EQ(bQueltIrqStatus(&status, 0), 0);
    EXPECT_EQ(bQueltLastBankCtrl(1, 0, 0), 0);
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
}

}  // namespace
}  // namespace quelt::device::testing
