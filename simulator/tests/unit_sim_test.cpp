/*
 * Runs a UnitSimulator behind a real loopback socket and plays the host against it with raw
 * frames. The fixture starts the unit, connects one client and waits until the unit holds the
 * link. Tests steer the unit directly through its setters, setFault and advance, write registers
 * over the wire, and compare the replies with the unit's own log and counters. Writes get no
 * reply, so before looking at the unit or moving its time a test waits for a sign on the link that
 * they arrived, usually through settle(). Unit time moves by advance or a moveOn fault, which
 * makes row counts and values exact.
 */
#include "quelt/platform/loopback_guard.h"
#include "quelt/platform/tcp.h"
#include "quelt/simulator/unit_sim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace quelt::simulator;
using namespace quelt::platform;
using namespace std::chrono_literals;

namespace {

// The tiny host side: raw frames over a TcpConnection.
class RawClient {
public:
    IoStatus connect(const UnitSimulator& unit) {
        return connection.connect(Ipv4Endpoint{unit.address(), unit.port()}, 2000ms);
    }
    // A failed ASSERT leaves this function only; the test that called it goes on.
    void send(std::vector<std::uint8_t> bytes) {
        ASSERT_EQ(connection.sendAll(bytes.data(), bytes.size(), 1000ms), IoStatus::ok);
    }
    void write(std::uint8_t reg, std::uint32_t value) {
        auto f = encodeWriteFrame(reg, value);
        send({f.begin(), f.end()});
    }
    // Sends the read command and takes the reply of its length.
    IoStatus read(std::uint8_t reg, std::vector<std::uint32_t>& words, std::chrono::milliseconds timeout = 2000ms) {
        std::uint8_t command = readCommand(reg);
        if (connection.sendAll(&command, 1, 1000ms) != IoStatus::ok) return IoStatus::error;
        // Starts as zeros, so after a timeout or a closed link the words still have their full
        // number, with zeros for what never came. Check the status or got before trusting them.
        std::vector<std::uint8_t> bytes(replyLength(reg));
        // Takes the next bytes of the stream, whatever command they answer. A reply that arrives
        // after its read has timed out would be taken for the start of the next one.
        IoStatus status = connection.receiveExact(bytes.data(), bytes.size(), timeout, &got);
        words.assign(bytes.size() / 4, 0);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                       static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
        return status;
    }
    std::uint32_t readValue(std::uint8_t reg) {
        std::vector<std::uint32_t> words;
        EXPECT_EQ(read(reg, words), IoStatus::ok) << int(reg);
        // The list is empty when the command could not be sent; a short reply still gives a word.
        return words.empty() ? 0 : words[0];
    }

    TcpConnection connection;
    std::size_t got = 0;
};

class UnitSimTest : public ::testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, so tests may rely on a started
    // unit and an open link.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(unit.start(&error)) << error;
        ASSERT_EQ(client.connect(unit), IoStatus::ok);
        // connect() can succeed before the unit's side has taken the connection. Without the wait
        // a test could count or drop links that the unit does not hold yet.
        ASSERT_TRUE(unit.waitForConnections(1, 2000ms));
    }
    // Runs a read so that everything sent before it has been decoded.
    void settle() { client.readValue(reg::kInputRange); }

    // Declared first, so it is in force before the unit and the client exist and until both are
    // gone.
    ScopedLoopbackGuard guard;
    UnitSimulator unit;
    RawClient client;
};

}  // namespace

TEST_F(UnitSimTest, WritesAreDecodedLoggedInOrderAndReadBack) {
    client.send({kSyncByte});
    client.write(1, 23);
    client.write(13, 0x34);
    client.write(1, 0xBFFF);
    // Without this read the log could be looked at while the last writes are still on their way.
    settle();
    auto writes = unit.writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], (std::pair<std::uint8_t, std::uint32_t>{1, 23}));
    EXPECT_EQ(writes[1], (std::pair<std::uint8_t, std::uint32_t>{13, 0x34}));
    EXPECT_EQ(writes[2], (std::pair<std::uint8_t, std::uint32_t>{1, 0xBFFF}));
    // Register 1 was written twice; the later value stands, while the log keeps both.
    EXPECT_EQ(unit.registerValue(1), 0xBFFFu);
    EXPECT_EQ(client.readValue(13), 0x34u);

    auto events = unit.events();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0].kind, Event::Kind::sync);
    // Index 4 follows the sync and three writes, so it is the read made by settle(), not the
    // readValue(13) after it.
    EXPECT_EQ(events[4].kind, Event::Kind::read);
    EXPECT_EQ(events[4].reg, 13);
    // Two events may share an instant, so equal times are allowed.
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].at, events[i].at);
    EXPECT_EQ(events[0].connection, 1);
}

TEST_F(UnitSimTest, IdentificationIsTheVariantUnlessSetWrong) {
    EXPECT_EQ(client.readValue(reg::kIdentification), kVariantIdentification);
    unit.setIdentification(0x12345678);
    EXPECT_EQ(client.readValue(reg::kIdentification), 0x12345678u);
}

// Analogue channels sit two to a word with the even one in the low half, counters take words 4 to
// 7, and temperature and digital inputs share word 8. Words 9 and 10 pack the GPS time: 500 ms,
// year 2026 and month 3 give 500 + (2026 << 16) + (3 << 28) = 0x37EA01F4.
TEST_F(UnitSimTest, SnapshotCarriesTheWordLayoutOfTheUnit) {
    unit.setAnalog(0, Signal::steady(300));
    unit.setAnalog(1, Signal::steady(500));
    unit.setAnalog(7, Signal::steady(70000));  // clamps to 16 bits
    unit.setCounter(0, Signal::steady(0x1000010));
    unit.setCounter(3, Signal::steady(-1));  // wraps
    unit.setDigitalInputs(165);
    unit.setBoardTemperatureRaw(800);
    GpsClock gps;
    gps.year = 2026;
    gps.month = 3;
    gps.day = 15;
    gps.hour = 12;
    gps.minute = 30;
    gps.second = 42;
    gps.millisecond = 500;
    unit.setGps(gps);

    std::vector<std::uint32_t> w;
    ASSERT_EQ(client.read(reg::kSnapshot, w), IoStatus::ok);
    ASSERT_EQ(w.size(), 11u);
    EXPECT_EQ(w[0], 300u | 500u << 16);
    EXPECT_EQ(w[3] >> 16, 65535u);
    EXPECT_EQ(w[4], 0x1000010u);
    EXPECT_EQ(w[7], 0xFFFFFFFFu);
    EXPECT_EQ(w[8], 800u | 165u << 16);
    EXPECT_EQ(w[9], 12u | 30u << 8 | 42u << 16 | 15u << 24);
    EXPECT_EQ(w[10], 500u | 2026u << 16 | 3u << 28);
    // The signals are steady and the GPS clock is not running, so a second snapshot must equal the
    // one read over the wire.
    auto expected = unit.snapshotWords();
    EXPECT_EQ(std::vector<std::uint32_t>(expected.begin(), expected.end()), w);
}

TEST_F(UnitSimTest, GeneratedValuesFollowTheUnitsTime) {
    unit.setAnalog(2, Signal::ramp(1000, 100));
    // Mean 30000, amplitude 1000, period 4 s: after one second the value is 30000 + 1000.
    unit.setAnalog(3, Signal::sine(30000, 1000, 4));
    unit.setCounter(1, Signal::ramp(0, 50));
    GpsClock gps;
    gps.year = 2026, gps.month = 12, gps.day = 31, gps.hour = 23, gps.minute = 59, gps.second = 59;
    gps.running = true;
    unit.setGps(gps);
    unit.advance(1s);  // a quarter sine period: the crest
    std::vector<std::uint32_t> w;
    ASSERT_EQ(client.read(reg::kSnapshot, w), IoStatus::ok);
    EXPECT_EQ(w[1] & 0xFFFF, 1100u);
    EXPECT_EQ(w[1] >> 16, 31000u);
    EXPECT_EQ(w[5], 50u);
    EXPECT_EQ(w[9], 0u | 0u << 8 | 0u << 16 | 1u << 24) << "midnight of the new year";
    // The year has 12 bits, and the mask cuts off the month in the four bits above it.
    EXPECT_EQ(w[10] >> 16 & 0xFFF, 2027u);
    EXPECT_EQ(w[10] >> 28, 1u);
}

TEST_F(UnitSimTest, AutoZeroInputSwitchesTheAnalogueInputsToZero) {
    unit.setAnalog(4, Signal::steady(40000));
    unit.setZeroReading(4, 12);
    // 0 switches the inputs to their zero readings, 1 back to the signals. No settle() is needed,
    // because the snapshot command follows the write on the same connection.
    client.write(reg::kAutoZero, 0);
    std::vector<std::uint32_t> w;
    ASSERT_EQ(client.read(reg::kSnapshot, w), IoStatus::ok);
    EXPECT_EQ(w[2] & 0xFFFF, 12u);
    client.write(reg::kAutoZero, 1);
    ASSERT_EQ(client.read(reg::kSnapshot, w), IoStatus::ok);
    EXPECT_EQ(w[2] & 0xFFFF, 40000u);
}

TEST_F(UnitSimTest, RingBufferFillsBanksAtTheDividedClock) {
    unit.setAnalog(0, Signal::ramp(0, 128));  // one count per row below
    // Two different halves, because a ring row splits the counter: the low half goes to the upper
    // part of word 4, the high half to the upper part of word 5.
    unit.setCounter(2, Signal::steady(0x00050003));
    client.write(reg::kClockDivider, 3600);  // 128 rows per second
    client.write(reg::kMode, 1u << 8);
    settle();
    EXPECT_EQ(client.readValue(reg::kStatus), 1u << 30) << "running, bank 0, empty";

    unit.advance(500ms);
    std::uint32_t status = client.readValue(reg::kStatus);
    // Half a second at 128 rows a second is 64 rows of eight words, 512 in all. The row due at the
    // very end of the interval is not counted yet.
    EXPECT_EQ(status & 0x3FF, 64u * 8);
    EXPECT_EQ(status >> 31, 0u);

    unit.advance(500ms);
    status = client.readValue(reg::kStatus);
    EXPECT_EQ(status >> 31, 1u) << "bank 0 ready";
    EXPECT_EQ(status >> 10 & 1, 1u) << "bank 1 filling";

    std::vector<std::uint32_t> w;
    ASSERT_EQ(client.read(reg::kBurst, w), IoStatus::ok);
    ASSERT_EQ(w.size(), 1027u);
    for (std::uint32_t r : {0u, 1u, 127u}) {
        EXPECT_EQ(w[8 * r] & 0xFFFF, r) << "row " << r;
        EXPECT_EQ(w[8 * r + 4] >> 16, 0x0003u) << "counter 2 low half";
        EXPECT_EQ(w[8 * r + 5] >> 16, 0x0005u) << "counter 2 high half";
    }
    // The trailer begins with the word that holds the temperature in its low half. The test never
    // sets it, so 800 is the unit's default.
    EXPECT_EQ(w[1024] & 0xFFFF, 800u);
    EXPECT_EQ(client.readValue(reg::kStatus) >> 31, 0u) << "burst consumed the bank";

    // Three more banks complete. The first finds nothing waiting after the burst above, the other
    // two each find an unread bank, hence two overruns and four banks in all.
    unit.advance(3s);
    EXPECT_EQ(unit.completedBanks(), 4u);
    EXPECT_EQ(unit.overruns(), 2u);
    EXPECT_EQ(client.readValue(reg::kStatus) >> 16 & 0xFFF, 2u);
}

TEST_F(UnitSimTest, LastBankDrainAfterStop) {
    client.write(reg::kClockDivider, 3600);
    client.write(reg::kMode, 1u << 8);
    settle();
    // 1.25 s are 160 rows: 128 fill bank 0 and the remaining 32 make 256 words in bank 1.
    unit.advance(std::chrono::milliseconds(1000 + 250));  // bank 0 done, 32 rows into bank 1
    std::uint32_t status = client.readValue(reg::kStatus);
    client.write(reg::kMode, 0);  // stop: no more rows
    settle();
    // Would complete more banks if the run were still on; the checks at the end show that neither
    // the count nor the partial bank moved.
    unit.advance(2s);
    ASSERT_EQ(status & 0x3FF, 256u);
    ASSERT_TRUE(status & (1u << 10));
    // 2 names bank 1, the partial one. With 0 the burst would hand out bank 0, which is complete
    // and still unread.
    client.write(reg::kLastBank, 2);
    std::vector<std::uint32_t> partial;
    ASSERT_EQ(client.read(reg::kBurst, partial), IoStatus::ok);
    client.write(reg::kLastBank, 0);
    settle();
    EXPECT_EQ(client.readValue(reg::kStatus) & 0x3FF, 256u) << "stopped sampling keeps the partial bank";
    EXPECT_EQ(unit.completedBanks(), 1u);
}

// The switch for a last bank caught in the middle of a row, seen over the
// wire: the status word and the bank the last-bank control hands out.
TEST_F(UnitSimTest, FillingBankWordsSwitch) {
    struct Case {
        std::uint32_t words;
        bool secondBank;  // bank 1 is the one being filled
    };
    // The edges of the count: nothing written, one word, one word into the second row, and one
    // word short of a full bank. The bank being filled alternates, so that both are tried.
    const Case cases[] = {{0, false}, {1, true}, {9, false}, {1023, true}};
    client.write(reg::kClockDivider, 4608);  // 100 rows per second
    client.write(reg::kMode, 1u << 8);
    settle();
    std::vector<std::uint32_t> bank;
    auto fillingSecondBank = [&] { return (client.readValue(reg::kStatus) >> 10 & 1) != 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Two banks' worth of rows or more, each bank read when complete, so
        // both banks hold earlier rows and the wanted one is being filled.
        unit.setAnalog(0, Signal::steady(1111));
        unit.setCounter(2, Signal::steady(0x22223333));
        // 1280 ms are 128 rows, which complete exactly one bank wherever the filling stands. The
        // other bank then fills, so two or three rounds reach the wanted one.
        for (int banks = 0; banks < 2 || fillingSecondBank() != c.secondBank; ++banks) {
            unit.advance(1280ms);
            ASSERT_EQ(client.read(reg::kBurst, bank), IoStatus::ok);
        }
        // From here on the values differ from those in the earlier rows, so a word tells whether
        // the switch wrote it.
        unit.setAnalog(0, Signal::ramp(0, 100));  // one count per row
        unit.setCounter(2, Signal::steady(0x44445555));
        const std::uint32_t before = client.readValue(reg::kStatus);
        ASSERT_TRUE(unit.setFillingBankWords(c.words));
        const std::uint32_t status = client.readValue(reg::kStatus);
        EXPECT_EQ(status & 0x3FF, c.words);
        // The running and ready bits, the bank bit and the overrun count have to stay as they
        // were.
        EXPECT_EQ(status & ~0x3FFu, before & ~0x3FFu) << "only the word count changes";

        client.write(reg::kLastBank, c.secondBank ? 2 : 1);
        ASSERT_EQ(client.read(reg::kBurst, bank), IoStatus::ok);
        // Back to the ready bank, which the burst reads of the next case rely on.
        client.write(reg::kLastBank, 0);
        // The last row written was sampled now, the ones before it one row
        // (one count) apart.
        const double now = 100 * std::chrono::duration<double>(unit.unitTime()).count();
        // Rounds up, since a row that is only begun counts: 9 words are 2 rows, 1023 words are
        // 128. For 9 words, row 0 then expects now - 1 and row 1 expects now.
        const std::size_t rows = (c.words + 7) / 8;
        for (std::size_t i = 0; i < 1024; ++i) {
            const bool written = i < c.words;
            const std::size_t row = i / 8, k = i % 8;
            const std::uint32_t low = bank[i] & 0xFFFF, high = bank[i] >> 16;
            if (k == 0) {
                const double expected = written ? now - double(rows - 1 - row) : 1111.0;
                ASSERT_NEAR(double(low), expected, 1.0) << i;
            } else if (k == 4) {
                // Words 4 and 5 carry the halves of counter 2. With nine words, word 4 is new
                // (0x5555) while word 12 still has the earlier 0x3333.
                ASSERT_EQ(high, written ? 0x5555u : 0x3333u) << i;
            } else if (k == 5) {
                ASSERT_EQ(high, written ? 0x4444u : 0x2222u) << i;
            }
        }
    }
    // The status has ten bits for the count, so 1023 is the largest it can show. 1024 would be a
    // complete bank and is refused.
    EXPECT_FALSE(unit.setFillingBankWords(1024));
    EXPECT_FALSE(unit.setFillingBankWords(0xFFFFFFFFu));
    EXPECT_EQ(unit.statusWord() & 0x3FF, 1023u) << "a refused count changes nothing";
}

// Seconds within the minute of a bank's GPS words (w9, w10).
double bankGpsSeconds(const std::vector<std::uint32_t>& bank) {
    // Second 42 and millisecond 500 give 42.5. The minute is left out, so compare times within one
    // minute only. The bank must have its trailer, 1027 words in all.
    return static_cast<double>(bank[1025] >> 16 & 0xFF) + static_cast<double>(bank[1026] & 0xFFF) / 1000.0;
}

// A bank's GPS time is the instant the bank began, one row period before
// its first row, so that its time plus one period per row gives each row's
// instant: for a bank read in time, after banks lost to an overrun, and
// for the part of a bank handed out at the end of a run.
TEST_F(UnitSimTest, ABankCarriesTheGpsTimeOfItsBeginning) {
    GpsClock gps;
    gps.hour = 12;
    gps.running = true;  // 12:00:00.000 at unit time 0
    unit.setGps(gps);
    unit.advance(1s);
    client.write(reg::kClockDivider, 4608);  // 100 rows per second: rows at 1.00, 1.01, ...
    client.write(reg::kMode, 1u << 8);
    settle();
    std::vector<std::uint32_t> bank;
    struct Step {
        const char* what;
        std::chrono::milliseconds advance;
        std::uint32_t lastBank;  // register 16 while reading
        double gpsSeconds;
    };
    // Banks take 1.28 s, so their first rows fall at 1.00, 2.28, 3.56, 4.84 and 6.12 s, and the
    // GPS time is 10 ms before that. The third bank is the one lost. The first advance goes 5 ms,
    // half a row, beyond its bank, so that no later step ends on a row boundary.
    const Step steps[] = {
        {"first bank", 1285ms, 0, 0.990},
        {"second bank", 1280ms, 0, 2.270},
        {"the newer of two banks completed unread", 2560ms, 0, 4.830},
        {"the part being filled", 500ms, 1, 6.110},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        unit.advance(step.advance);
        if (step.lastBank != 0) client.write(reg::kLastBank, step.lastBank);
        ASSERT_EQ(client.read(reg::kBurst, bank), IoStatus::ok);
        EXPECT_EQ(bank[1025] & 0xFFFF, 12u) << "hour 12, minute 0";
        // The field holds whole milliseconds, so the time read may be off by up to one of them.
        EXPECT_NEAR(bankGpsSeconds(bank), step.gpsSeconds, 0.0015);
    }
    EXPECT_EQ(unit.overruns(), 1u);
    EXPECT_EQ(client.readValue(reg::kStatus) >> 10 & 1, 0u) << "register 16 at 1 named the bank being filled";
}

// Killed, the unit resets its links and refuses new ones; revived on the
// same port it is a unit just switched on: registers at their power-on
// values and no run, while its time and GPS clock went on.
TEST_F(UnitSimTest, AKilledUnitComesBackSwitchedOnAfresh) {
    client.write(reg::kClockDivider, 4608);
    client.write(reg::kMode, 1u << 8);
    settle();
    // 200 rows: one complete bank and 72 rows of the next, so there is a run and a part-filled
    // bank for the power cut to wipe out.
    unit.advance(2s);
    ASSERT_EQ(unit.completedBanks(), 1u);
    const std::uint16_t port = unit.port();

    unit.setPowered(false);
    std::uint8_t b;
    // error means the link was reset; an orderly close would give closed.
    EXPECT_EQ(client.connection.receiveExact(&b, 1, 1000ms), IoStatus::error);
    RawClient refused;
    EXPECT_EQ(refused.connect(unit), IoStatus::error);
    // Time passes while the unit is off: 2 s before and 10 s now make the 12 s expected after the
    // revival.
    unit.advance(10s);

    unit.setPowered(true);
    EXPECT_EQ(unit.port(), port);
    RawClient revived;
    ASSERT_EQ(revived.connect(unit), IoStatus::ok);
    EXPECT_EQ(revived.readValue(reg::kStatus), 0u) << "not sampling, banks empty";
    EXPECT_EQ(revived.readValue(reg::kClockDivider), 0u);
    EXPECT_EQ(revived.readValue(reg::kAutoZero), 1u);
    EXPECT_EQ(unit.unitTime(), 12s);
    revived.write(reg::kClockDivider, 4608);
    revived.write(reg::kMode, 1u << 8);
    // Does the work of settle(), which would use the fixture's client, whose link is dead.
    revived.readValue(reg::kInputRange);
    unit.advance(1290ms);
    // 129 rows complete one bank. A count carried over from before the cut would give 2.
    EXPECT_EQ(unit.completedBanks(), 1u) << "a fresh run from the revival";
}

TEST_F(UnitSimTest, HugeAdvanceStaysCheapAndCountsEveryBank) {
    client.write(reg::kClockDivider, 23);
    client.write(reg::kMode, 1u << 8);
    settle();
    unit.advance(60s);  // 1.2 million rows
    // Multiply before dividing: 60 * 460800 / 23 is 1202086 rows, or 9391 banks. Dividing by 23
    // first would cut off part of a row in each second and give 9390.
    EXPECT_EQ(unit.completedBanks(), 60ull * 460800 / 23 / 128);
    // The first bank finds none waiting; each later one overwrites an unread bank.
    EXPECT_EQ(unit.overruns(), unit.completedBanks() - 1);
}

struct FaultCase {
    const char* name;
    Fault fault;
    IoStatus expected;
    std::size_t bytesBefore;  // what the client holds when it stops
};

// googletest finds this through the argument's type and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class UnitSimFaults : public UnitSimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UnitSimFaults, SnapshotReplyMisbehavesAsNamed) {
    const auto& c = GetParam();
    unit.setFault(c.fault);
    std::vector<std::uint32_t> w;
    auto started = std::chrono::steady_clock::now();
    // 300 ms is well over the 50 ms of the delay case, and it is also the full wait in the cases
    // where the rest of the reply never comes.
    IoStatus status = client.read(reg::kSnapshot, w, 300ms);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(status, c.expected) << toString(status);
    EXPECT_EQ(client.got, c.bytesBefore);
    if (c.fault.kind == Fault::Kind::delay || c.fault.kind == Fault::Kind::chunked) {
        // Chunked, 44 bytes in pieces of 8 are six pieces, and five pauses of 10 ms between them
        // make 50 ms. The bound leaves some slack below that.
        EXPECT_GE(took, 40ms);
    }
    if (c.fault.kind == Fault::Kind::resetLink) {
        EXPECT_EQ(client.connection.lastError(), ECONNRESET);
    }
    if (c.fault.kind == Fault::Kind::extraBytes) {
        // The read above took exactly 44 bytes, so the three surplus ones are still in the stream
        // and would be taken for the start of the next reply.
        std::uint8_t extra[8];
        std::size_t n = 0;
        EXPECT_EQ(client.connection.receiveExact(extra, 3, 500ms, &n), IoStatus::ok);
        EXPECT_EQ(extra[0], 0x5A);
    }
    auto events = unit.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, Event::Kind::read) << "the command was decoded in every case";
}

// The fault's fields are positional: kind, delay, piece size, bytes kept, number of extra bytes
// and their value. A later field needs the earlier ones filled in. The names become part of the
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, UnitSimFaults,
    ::testing::Values(FaultCase{"delay", {Fault::Kind::delay, 50ms}, IoStatus::ok, 44},
                      FaultCase{"chunked", {Fault::Kind::chunked, 10ms, 8}, IoStatus::ok, 44},
                      FaultCase{"truncated", {Fault::Kind::truncated, 0ms, 1, 20}, IoStatus::timeout, 20},
                      FaultCase{"extra", {Fault::Kind::extraBytes, 0ms, 1, 0, 3, 0x5A}, IoStatus::ok, 44},
                      FaultCase{"silent", {Fault::Kind::noReply}, IoStatus::timeout, 0},
                      FaultCase{"close", {Fault::Kind::closeLink}, IoStatus::closed, 0},
                      FaultCase{"reset", {Fault::Kind::resetLink}, IoStatus::error, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Four snapshot reads: skip 1 lets the first pass, count 2 silences the second and third, and the
// fourth is answered. The identification read before them uses up neither. A silenced read leaves
// no late bytes behind, so the next one starts with its own reply.
TEST_F(UnitSimTest, FaultSkipsCountsDownAndFiltersByCommand) {
    Fault f;
    f.kind = Fault::Kind::noReply;
    f.command = readCommand(reg::kSnapshot);
    f.count = 2;
    f.skip = 1;
    unit.setFault(f);
    EXPECT_EQ(client.readValue(reg::kIdentification), kVariantIdentification) << "other commands unaffected";
    std::vector<std::uint32_t> w;
    EXPECT_EQ(client.read(reg::kSnapshot, w, 1000ms), IoStatus::ok) << "the first one is let through";
    EXPECT_EQ(client.read(reg::kSnapshot, w, 100ms), IoStatus::timeout);
    EXPECT_EQ(client.read(reg::kSnapshot, w, 100ms), IoStatus::timeout);
    EXPECT_EQ(client.read(reg::kSnapshot, w, 1000ms), IoStatus::ok) << "the third one is answered";
}

// A unit whose time moves on between answering the status and the host's
// next command: the host reads a bank the status did not announce, and one
// it did announce is lost meanwhile.
TEST_F(UnitSimTest, TimeMovesOnRightAfterTheMatchingReply) {
    unit.setAnalog(0, Signal::ramp(0, 128));  // one count per row
    client.write(reg::kClockDivider, 3600);   // 128 rows per second: a bank a second
    client.write(reg::kMode, 1u << 8);
    settle();
    Fault f;
    f.kind = Fault::Kind::moveOn;
    f.moveOn = 1s;
    f.command = readCommand(reg::kStatus);
    f.count = 1;
    // Set before the advance, with no status read in between, so the single count is still there
    // for the read below.
    unit.setFault(f);
    unit.advance(1s);

    EXPECT_EQ(client.readValue(reg::kInputRange), 0u);
    EXPECT_EQ(unit.unitTime(), 1s) << "other commands leave the time alone";
    const std::uint32_t status = client.readValue(reg::kStatus);
    EXPECT_EQ(status >> 31, 1u) << "bank 0 ready";
    EXPECT_EQ(status >> 16 & 0xFFF, 0u) << "nothing lost yet";
    // The reply tells of the unit at 1 s, although by now its time is 2 s. In that second bank 1
    // completed while bank 0 was unread.
    EXPECT_EQ(unit.unitTime(), 2s);
    EXPECT_EQ(unit.overruns(), 1u);

    std::vector<std::uint32_t> w;
    ASSERT_EQ(client.read(reg::kBurst, w), IoStatus::ok);
    EXPECT_EQ(w[0] & 0xFFFF, 128u) << "the bank read is bank 1, bank 0 was overwritten";
    EXPECT_EQ(client.readValue(reg::kStatus) >> 16 & 0xFFF, 1u) << "the next status tells the loss";
    EXPECT_EQ(unit.unitTime(), 2s) << "once only";

    const auto events = unit.events();
    ASSERT_GE(events.size(), 3u);
    // The last three events are the first status read, the burst and the second status read.
    const Event& statusRead = events[events.size() - 3];
    ASSERT_EQ(statusRead.reg, reg::kStatus);
    EXPECT_EQ(statusRead.unitTime, 1s);
    EXPECT_EQ(events[events.size() - 2].unitTime, 2s) << "the burst read came after the move";
}

TEST_F(UnitSimTest, CloseOnAWriteFrame) {
    Fault f;
    f.kind = Fault::Kind::closeLink;
    // -2 includes write frames; a fault for reads only would let this write pass.
    f.command = -2;
    unit.setFault(f);
    client.write(reg::kMode, 0);
    std::uint8_t b;
    EXPECT_EQ(client.connection.receiveExact(&b, 1, 1000ms), IoStatus::closed);
    // The link closes after the command has been handled, so the write is in the log. A switchOff
    // fault acts earlier and keeps the write from being applied.
    EXPECT_EQ(unit.writes().size(), 1u) << "the write itself was taken";
}

// A unit that dies as a given register's write frame arrives: reads and
// other writes pass, that write is never applied, and the unit stays dead
// (refusing connections) until revived.
TEST_F(UnitSimTest, SwitchedOffByAWriteOfItsRegister) {
    client.write(reg::kClockDivider, 4608);
    client.write(reg::kMode, 1u << 8);
    settle();
    Fault f;
    f.kind = Fault::Kind::switchOff;
    // A plain register number means the write frame of that register. Read commands are 0xE0 and
    // above, so the read of the same register below does not match.
    f.command = reg::kClockDivider;
    f.count = 1;
    unit.setFault(f);
    EXPECT_EQ(client.readValue(reg::kClockDivider), 4608u) << "reads pass";
    client.write(reg::kHeader2, 7);
    // Waits until the unit has handled the write; otherwise powered() could be true merely because
    // the frame had not arrived.
    settle();
    EXPECT_TRUE(unit.powered()) << "another register's write passes";
    EXPECT_EQ(unit.registerValue(reg::kHeader2), 7u);

    client.write(reg::kClockDivider, 46);
    std::uint8_t b;
    EXPECT_EQ(client.connection.receiveExact(&b, 1, 1000ms), IoStatus::error) << "the link is reset";
    EXPECT_FALSE(unit.powered());
    // The registers fall back when the power goes, not at the revival: this is neither the 4608
    // from before nor the 46 just sent.
    EXPECT_EQ(unit.registerValue(reg::kClockDivider), 0u) << "power-on value, the write not applied";
    EXPECT_EQ(unit.registerValue(reg::kMode), 0u) << "not sampling";
    RawClient refused;
    EXPECT_EQ(refused.connect(unit), IoStatus::error);

    unit.setPowered(true);
    EXPECT_TRUE(unit.powered());
    RawClient revived;
    ASSERT_EQ(revived.connect(unit), IoStatus::ok);
    // The same write that switched the unit off now goes through, as count 1 was spent on it.
    revived.write(reg::kClockDivider, 46);
    EXPECT_EQ(revived.readValue(reg::kClockDivider), 46u) << "the fault was used up";
}

TEST_F(UnitSimTest, RefusedConnectionsAndReopen) {
    unit.setRefuseConnections(true);
    RawClient second;
    EXPECT_EQ(second.connect(unit), IoStatus::error);
    EXPECT_EQ(second.connection.lastError(), ECONNREFUSED);
    EXPECT_EQ(client.readValue(reg::kIdentification), kVariantIdentification) << "open links keep working";
    unit.setRefuseConnections(false);
    EXPECT_EQ(second.connect(unit), IoStatus::ok);
    // Two, because the fixture's own link stayed open all along.
    EXPECT_TRUE(unit.waitForConnections(2, 2000ms));
}

TEST_F(UnitSimTest, DroppedConnectionsAreSeenByTheHost) {
    unit.dropConnections(true);
    std::uint8_t b;
    EXPECT_EQ(client.connection.receiveExact(&b, 1, 1000ms), IoStatus::error);
    EXPECT_EQ(unit.openConnections(), 0);
    // The drop hits open links only; the unit still accepts new ones.
    RawClient again;
    ASSERT_EQ(again.connect(unit), IoStatus::ok);
    EXPECT_EQ(again.readValue(reg::kIdentification), kVariantIdentification);
}

TEST_F(UnitSimTest, StopDoesNotWaitForADelayedReply) {
    Fault f;
    f.kind = Fault::Kind::delay;
    f.delay = 30s;
    unit.setFault(f);
    // The snapshot command, sent by hand because client.read() would sit waiting for the delayed
    // reply.
    std::uint8_t command = 0xFF;
    ASSERT_EQ(client.connection.sendAll(&command, 1, 1000ms), IoStatus::ok);
    // Makes sure the unit has taken the command before stop() is called. Otherwise stop() might
    // find no reply pending and the test would prove nothing.
    ASSERT_TRUE(unit.waitForEvents(1, 2000ms));
    auto started = std::chrono::steady_clock::now();
    unit.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(unit.running());
}

TEST(UnitSimAddress, OtherLoopbackAddressesWorkAndOthersAreRefused) {
    // This test does without the fixture, so it sets up the guard itself.
    ScopedLoopbackGuard guard;
    UnitOptions options;
    options.address = {127, 0, 0, 3};
    UnitSimulator third(options);
    std::string error;
    ASSERT_TRUE(third.start(&error)) << error;
    RawClient client;
    ASSERT_EQ(client.connect(third), IoStatus::ok);
    EXPECT_EQ(client.readValue(reg::kIdentification), kVariantIdentification);

    options.address = {10, 0, 0, 1};
    UnitSimulator outside(options);
    // The address is refused at start(), not on construction, and the message names the permitted
    // range.
    EXPECT_FALSE(outside.start(&error));
    EXPECT_NE(error.find("127.0.0.0/8"), std::string::npos) << error;
}
