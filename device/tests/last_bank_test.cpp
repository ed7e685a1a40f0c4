// The last bank of a ring-buffer run, drained at the stop over TCP as the
// program does it, with the unit caught at word counts that are whole rows,
// part of a row, or nothing at all.
#include "cards_fixture.h"

#include <algorithm>
#include <ostream>

#include "words.h"

namespace quelt::device::testing {
namespace {

using simulator::Signal;

// What the unit samples during one fill of a bank. Every fill has its own
// values, so a row from any other fill (or none) shows.
struct Phase {
    int n;
    std::uint32_t analog(int k) const { return static_cast<std::uint32_t>(1000 * n + k); }
    std::uint32_t counter(int c) const {
        return 0x01010101u * static_cast<std::uint32_t>(n) + static_cast<std::uint32_t>(c);
    }
    std::uint16_t digitalInputs() const { return static_cast<std::uint16_t>(0x100 * n + 1); }
    int day() const { return 10 + n; }

    void apply(simulator::UnitSimulator& u) const {
        for (int k = 0; k < 8; ++k) u.setAnalog(k, Signal::steady(analog(k)));
        for (int c = 0; c < 4; ++c) u.setCounter(c, Signal::steady(counter(c)));
        u.setDigitalInputs(digitalInputs());
        u.setBoardTemperatureRaw(static_cast<std::uint16_t>(800 + 32 * n));  // 25 + n degC
        simulator::GpsClock gps;
        gps.year = 2026;
        gps.month = 4;
        gps.day = day();
        gps.hour = 9;
        gps.minute = n;
        u.setGps(gps);
    }
};

struct LastBankCase {
    std::uint32_t words;  // written into the bank being filled at the stop
    bool secondBank;      // bank 1 is the one being filled
    std::size_t rows;     // rows the stop keeps: one per started row of eight words
};

void PrintTo(const LastBankCase& c, std::ostream* os) { *os << c.words << " words in bank " << (c.secondBank ? 1 : 0); }

class LastBankDrain : public CardsTest, public ::testing::WithParamInterface<LastBankCase> {
protected:
    // The unit at 100 rows per second of its own time, run and stop written
    // through the library as the program's start and stop write them.
    UnitRecord runRecord() const {
        UnitRecord rec{};
        vQueltHardwareDefault(&rec);
        rec.clockDivider = 4608;
        rec.reg5Nibble1 = 0;
        rec.reg5Nibble0 = 1;
        rec.runFlag = 1;
        rec.reg5Bits19to30 = 0;
        return rec;
    }

    // Lets the unit's time run to half a row after `rows` rows of the run.
    void runTo(int rows) { unit().advance(std::chrono::milliseconds(10 * rows) + 5ms - unit().unitTime()); }

    // What a measuring tick does once a bank is complete.
    void readReadyBank(const Phase& phase) {
        IrqStatus status{};
        ASSERT_EQ(bQueltIrqStatus(&status, 0), 1);
        ASSERT_EQ(status.bufferReady, 1);
        BankOut bank;
        ASSERT_EQ(bank.read(0), 1) << boxTexts();
        ASSERT_EQ(bank.analog[0][3], phase.analog(3));
        ASSERT_EQ(bank.analog[127][3], phase.analog(3));
    }

    // Values written to the last-bank control, once the unit has decoded n.
    std::vector<std::uint32_t> lastBankWrites(std::size_t n) const {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        std::vector<std::uint32_t> values;
        do {
            values.clear();
            for (const auto& [reg, value] : units[0]->writes())
                if (reg == simulator::reg::kLastBank) values.push_back(value);
        } while (values.size() < n && std::chrono::steady_clock::now() < deadline &&
                 (std::this_thread::sleep_for(1ms), true));
        return values;
    }
};

TEST_P(LastBankDrain, StopDrainsTheRowsWrittenSoFar) {
    const LastBankCase c = GetParam();
    auto& u = addUnit(0);
    openCard();
    // Each bank is filled and read at least once before the last one, so
    // both hold rows of earlier fills when the run stops.
    const int fills = c.secondBank ? 3 : 2;
    Phase{1}.apply(u);
    const UnitRecord run = runRecord();
    ASSERT_EQ(bQueltConfigration(&run, 0), 1) << boxTexts();
    ASSERT_EQ(writesAfter(13).size(), 13u) << "the run starts before the unit's time moves";
    for (int f = 1; f <= fills; ++f) {
        runTo(128 * f);
        readReadyBank(Phase{f});
        Phase{f + 1}.apply(u);
    }
    const Phase last{fills + 1};
    ASSERT_TRUE(u.setFillingBankWords(c.words));
    u.clearEvents();

    // The stop: status, stop configuration, last-bank control, bank, control off.
    IrqStatus status{};
    ASSERT_EQ(bQueltIrqStatus(&status, 0), 1);
    const std::uint32_t bankStatus = static_cast<std::uint32_t>(status.bankStatus);
    EXPECT_EQ(bankStatus & 0x3FF, c.words);
    EXPECT_EQ((bankStatus >> 10) & 1, c.secondBank ? 1u : 0u);
    EXPECT_EQ(status.bufferReady, 0);
    UnitRecord stop = run;
    stop.reg5Nibble1 = 1;
    stop.reg5Nibble0 = 0;
    stop.runFlag = 0;
    ASSERT_EQ(bQueltConfigration(&stop, 0), 1) << boxTexts();
    ASSERT_EQ(bQueltLastBankCtrl(1, bankStatus, 0), 1);
    BankOut out;
    ASSERT_EQ(out.read(0), 1) << boxTexts();
    ASSERT_EQ(bQueltLastBankCtrl(0, 0, 0), 1);
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
    EXPECT_EQ(lastBankWrites(2), (std::vector<std::uint32_t>{c.secondBank ? 2u : 1u, 0u}));

    // The rows kept are those of the last fill, word by word as far as the
    // unit had written them (a partly written row is kept whole).
    ASSERT_EQ(filledRowsOf(bankStatus), c.rows);
    for (std::size_t r = 0; r < c.rows; ++r) {
        SCOPED_TRACE(r);
        const auto written = [&](std::size_t k) { return 8 * r + k < c.words; };
        for (int k = 0; k < 8; ++k) {
            if (written(k)) {
                EXPECT_EQ(out.analog[r][k], last.analog(k)) << "analogue " << k;
            }
        }
        for (int cnt = 0; cnt < 4; ++cnt) {
            const std::uint32_t got = out.counters[r][cnt], want = last.counter(cnt);
            if (written(2 * cnt)) {
                EXPECT_EQ(got & 0xFFFF, want & 0xFFFF) << "counter " << cnt << " low half";
            }
            if (written(2 * cnt + 1)) {
                EXPECT_EQ(got >> 16, want >> 16) << "counter " << cnt << " high half";
            }
        }
    }
    // The bank's tail is the unit's state at the stop, also for no rows.
    EXPECT_EQ(out.digitalInputs, last.digitalInputs());
    EXPECT_DOUBLE_EQ(out.temperature, 25.0 + last.n);
    EXPECT_EQ(out.gps.day, last.day());
    EXPECT_EQ(out.gps.minute, last.n);
    EXPECT_EQ(out.supply, static_cast<int>(last.day() * 1.2890625));

    // Stopped and back to normal hand-out: nothing new fills.
    u.advance(2s);
    ASSERT_EQ(bQueltIrqStatus(&status, 0), 1);
    EXPECT_EQ(static_cast<std::uint32_t>(status.bankStatus), bankStatus);
    EXPECT_EQ(status.statusC, 0) << "the unit no longer samples";
}

INSTANTIATE_TEST_SUITE_P(WordCounts, LastBankDrain,
                         ::testing::Values(LastBankCase{0, false, 0}, LastBankCase{0, true, 0},
                                           LastBankCase{1, false, 1}, LastBankCase{1, true, 1},
                                           LastBankCase{9, false, 2}, LastBankCase{9, true, 2},
                                           LastBankCase{1023, false, 128}, LastBankCase{1023, true, 128}),
                         [](const ::testing::TestParamInfo<LastBankCase>& info) {
                             return std::to_string(info.param.words) + "WordsInBank" +
                                    (info.param.secondBank ? "1" : "0");
                         });

}  // namespace
}  // namespace quelt::device::testing
