// A unit on 127.0.0.1 that answers the library's snapshot, bank and status
// reads with the fuzzer's bytes: whole, with extra bytes behind, cut short
// (then silent or closed), or split in two. A read that succeeds returns
// exactly what the reply's words say; a read that fails writes nothing and
// every read after it on the card fails at once; extra bytes are never
// taken for the next reply. What was read is converted, written as CSV
// cells and trend columns and, for the last bank, packed into the register
// write the unit receives.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <quelt/platform/clock.h>
#include <quelt/platform/icmp.h>
#include <quelt/platform/loopback_guard.h>
#include <quelt/platform/tcp.h>

#include "Quelt3.h"
#include "QueltTrlogMl.h"
#include "acquisition.h"
#include "driver_state.h"
#include "records.h"
#include "support/checks.h"
#include "unit_replies_input.h"

namespace {

using namespace quelt;
using namespace quelt::fuzz;
using namespace std::chrono_literals;

// The two identification words are told apart only by supplyOf and the counter correction: the
// setup byte's variant bit decides which one prepare() receives.
constexpr std::uint32_t kVariant = 0x5A7E0001u;
constexpr std::uint32_t kPlain = 0x5A7E0002u;

// The library's 1 ms waits become a yield: a reply cut short is given up
// after 250 of them within a fraction of a millisecond, not 250 ms.
class YieldingClock : public platform::SystemClock {
public:
    void sleepFor(std::chrono::nanoseconds) override { std::this_thread::yield(); }
};

// What the unit sends for one read command.
struct Answer {
    // With a split reply this is the part before the pause; it may be empty, and then nothing is
    // sent.
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;  // after a short pause (split)
    // Makes serve() return after sending, whereupon run() closes the connection.
    bool closeAfter = false;
};

// Serves one connection at a time on its own thread; the script, the recorded writes and served_
// are shared with the fuzzing thread under mutex_. run() never returns and nothing joins thread_,
// so an object must live until the process ends: destroying a joinable std::thread terminates the
// program.
class FakeUnit {
public:
    FakeUnit() {
        platform::Ipv4Endpoint local;
        local.octets = {127, 0, 0, 1};
        // Listening comes before the thread starts, so accept has a socket to work on and port()
        // is usable once the constructor returns. The thread is started in the body, when the
        // mutex and the other members declared after it already exist.
        if (listener_.listen(local) != platform::IoStatus::ok) fail(__FILE__, __LINE__, "listen on 127.0.0.1");
        thread_ = std::thread([this] { run(); });
    }

    std::uint16_t port() const { return listener_.port(); }

    // Call this before the library connects, because the identification is asked for on the new
    // connection. Clearing served_ matters as much as the script: left true from the last
    // execution, it would let waitServed() return at once.
    void prepare(std::uint32_t identification, std::deque<Answer> answers) {
        std::lock_guard lock(mutex_);
        identification_ = identification;
        answers_ = std::move(answers);
        writes_.clear();
        served_ = false;
    }

    // Waits until the unit has seen the library's connection end.
    bool waitServed() {
        // The predicate tests served_ itself, so a notification sent before the wait began is not
        // lost. Once it is true, serve() has recorded all it will from that connection and
        // writes() is final. False means ten seconds passed.
        std::unique_lock lock(mutex_);
        return served_cv_.wait_for(lock, 10s, [this] { return served_; });
    }

    std::vector<std::pair<std::uint8_t, std::uint32_t>> writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    void run() {
        for (;;) {
            platform::TcpConnection connection;
            // A timeout just means nobody has connected yet, so the loop accepts again.
            if (listener_.accept(connection, 1000ms) != platform::IoStatus::ok) continue;
            serve(connection);
            connection.close();
            std::lock_guard lock(mutex_);
            served_ = true;
            served_cv_.notify_all();
        }
    }

    void send(platform::TcpConnection& c, const std::vector<std::uint8_t>& bytes) {
        // The send result is dropped on purpose: the library may already have given up on this
        // reply and closed its end.
        if (!bytes.empty()) c.sendAll(bytes.data(), bytes.size(), 1000ms);
    }

    // Reads the library's commands byte by byte. The partial frame is kept outside the receive
    // loop, so a write frame that TCP delivers in pieces is still put together.
    void serve(platform::TcpConnection& c) {
        std::array<std::uint8_t, 6> frame{};
        std::size_t frameBytes = 0;
        std::uint8_t buffer[512];
        for (;;) {
            std::size_t got = 0;
            const platform::IoStatus st = c.receiveSome(buffer, sizeof buffer, got, 1000ms);
            // An idle connection is kept; only a close or an error ends serving.
            if (st == platform::IoStatus::timeout) continue;
            if (st != platform::IoStatus::ok) return;
            for (std::size_t i = 0; i < got; ++i) {
                const std::uint8_t b = buffer[i];
                // Bytes below 0x80 are frame data and count only after a header; stray ones are
                // dropped.
                if (b < 0x80) {
                    if (frameBytes > 0) {
                        frame[frameBytes++] = b;
                        // The sixth byte completes the frame. For example C0 02 00 00 00 10 is
                        // recorded as register 16 with value 2.
                        if (frameBytes == 6) {
                            std::lock_guard lock(mutex_);
                            writes_.push_back(decodeWriteFrame(frame));
                            frameBytes = 0;
                        }
                    }
                    continue;
                }
                // A byte with the top bit set starts a new command, so an unfinished frame is
                // forgotten here and the parser is back in step.
                frameBytes = 0;
                // The low four bits of the header carry bit 7 of the four value bytes, which is
                // why sixteen header values are accepted.
                if (b >= 0xC0 && b <= 0xCF) {
                    frame[0] = b;
                    frameBytes = 1;
                } else if (b == 0xE0 + 30) {
                    // The identification read is answered outside the script and uses up no
                    // Answer. It has to be tested before the general read range below, which
                    // includes its code.
                    std::uint32_t id = 0;
                    {
                        std::lock_guard lock(mutex_);
                        id = identification_;
                    }
                    const std::uint8_t reply[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                                                   static_cast<std::uint8_t>(id >> 16),
                                                   static_cast<std::uint8_t>(id >> 24)};
                    c.sendAll(reply, 4, 1000ms);
                } else if (b >= 0xE0) {
                    // Any other read command takes the next Answer, whichever register it names,
                    // so the script must be in the order the library reads.
                    Answer answer;
                    {
                        std::lock_guard lock(mutex_);
                        if (answers_.empty()) continue;  // silent: nothing scripted
                        // The answer is moved out under the lock and sent without it, so a slow
                        // send does not hold up the fuzzing thread.
                        answer = std::move(answers_.front());
                        answers_.pop_front();
                    }
                    send(c, answer.first);
                    // The pause makes it likely, not certain, that the halves arrive separately,
                    // and it may outlast the library's patience. That is why a split read is
                    // allowed to end either way.
                    if (!answer.second.empty()) {
                        std::this_thread::sleep_for(20us);
                        send(c, answer.second);
                    }
                    if (answer.closeAfter) return;
                }
            }
        }
    }

    platform::TcpListener listener_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable served_cv_;
    std::uint32_t identification_ = kPlain;
    std::deque<Answer> answers_;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> writes_;
    bool served_ = false;
};

// Turns a reply and its shape into what the unit sends.
Answer shapeAnswer(const ReadSpec& read) {
    const std::size_t length = read.reply.size();
    // Needs a reply of at least two bytes, or the remainder would divide by zero. A 4-byte reply
    // with parameter 5 gives 1 + 5 % 3 = 3.
    const std::size_t cut = 1 + read.parameter % (length - 1);  // 1 .. length-1
    Answer a;
    switch (read.shape) {
    case Shape::Whole: a.first = read.reply; break;
    case Shape::Extra:
        // Adds 1 to 64 equal bytes: parameter 64 adds one byte of 0x1A.
        a.first = read.reply;
        a.first.insert(a.first.end(), 1 + read.parameter % 64, static_cast<std::uint8_t>(read.parameter ^ 0x5A));
        break;
    case Shape::Cut: a.first.assign(read.reply.begin(), read.reply.begin() + static_cast<std::ptrdiff_t>(cut)); break;
    case Shape::CutThenClose:
        // One byte fewer than a plain cut, so the connection can also close with no reply byte
        // sent at all.
        a.first.assign(read.reply.begin(), read.reply.begin() + static_cast<std::ptrdiff_t>(cut - 1));
        a.closeAfter = true;
        break;
    case Shape::Split:
        // The cut is never 0 or the full length, so both parts hold at least one byte.
        a.first.assign(read.reply.begin(), read.reply.begin() + static_cast<std::ptrdiff_t>(cut));
        a.second.assign(read.reply.begin() + static_cast<std::ptrdiff_t>(cut), read.reply.end());
        break;
    }
    return a;
}

// Little-endian word by index; the caller keeps 4 * index + 3 inside the reply. Widening before
// the shift keeps a high top byte from overflowing int.
std::uint32_t wordOf(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    const std::uint8_t* p = bytes.data() + 4 * index;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Fields are taken as they come, with no calendar check. Words 0x0F1E2D0C and 0x67E801F4 give day
// 15, 12:45, 30.5 seconds, month 6, year 2024.
GpsTime gpsOf(std::uint32_t w9, std::uint32_t w10) {
    GpsTime g{};
    g.year = static_cast<std::int32_t>((w10 >> 16) & 0xFFF);
    g.month = static_cast<std::int32_t>(w10 >> 28);
    g.day = static_cast<std::int32_t>(w9 >> 24);
    g.hour = static_cast<std::int32_t>(w9 & 0xFF);
    g.minute = static_cast<std::int32_t>((w9 >> 8) & 0xFF);
    g.seconds = static_cast<double>((w9 >> 16) & 0xFF) + static_cast<double>(w10 & 0xFFF) / 1000.0;
    return g;
}

// Seconds are compared exactly, so gpsOf must compute them with the same arithmetic as the
// library.
bool sameGps(const GpsTime& a, const GpsTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.seconds == b.seconds;
}

// The infrasound counter correction as the unit's readers promise it.
struct CounterModel {
    // The state carries over from read to read and from row to row within a bank, so apply() must
    // run once for each row delivered, in order, and not for failed reads.
    bool active = false;
    std::int32_t offset = 0;
    std::uint32_t last0 = 0;
    std::uint32_t last1 = 0;
    // Both ends belong to the window, which reaches 0x200000 to either side of 0x1000000.
    static bool inWindow(std::uint32_t c) { return c >= 0xE00000u && c <= 0x1200000u; }
    void apply(std::uint32_t& c0, std::uint32_t& c1, bool zeroRequest) {
        if (!active) return;
        // The window is tested on the raw count; the corrected one is stored even if the offset
        // takes it outside.
        if (inWindow(c0)) {
            if (zeroRequest) {
                // A raw 0xFFFFF0 sets the offset to 16, and a later 0x1000005 becomes 0x1000015.
                // In a bank the request holds for all rows, so each row inside the window reads
                // 0x1000000.
                offset = static_cast<std::int32_t>(0x1000000u - c0);
                c0 = 0x1000000u;
            } else {
                c0 = c0 + static_cast<std::uint32_t>(offset);
            }
            last0 = c0;
        } else {
            // A count outside the window repeats the last good one, 0 if there was none, and
            // leaves the offset alone even on a zero request.
            c0 = last0;
        }
        // The second counter gets the same hold but no offset.
        if (inWindow(c1)) {
            last1 = c1;
        } else {
            c1 = last1;
        }
    }
};

// The variant rule wins over infrasound. Results are truncated, not limited: an analog value of
// 24000 gives 50, day 16 gives 20 (from 20.625), and a day byte of 255 gives 328.
int supplyOf(bool variant, bool infrasound, std::uint32_t analog4, int day) {
    if (variant) return static_cast<int>(analog4 * 0.25 / 12000 * 100);
    if (infrasound) return 100;
    return static_cast<int>(day * 1.2890625);
}

// Each writer starts at the front of the buffer, so the second overwrites the first, and each
// length is checked against its own bound.
void checkCells(const GpsTime& gps, std::uint16_t digitalInputs) {
    char cells[csvlog::kMaxGpsCells + csvlog::kMaxDigitalInputCell];
    const char* end = csvlog::writeGpsCells(cells, gps);
    QUELT_FUZZ_CHECK(end > cells && end <= cells + csvlog::kMaxGpsCells);
    end = csvlog::writeDigitalInputCell(cells, digitalInputs);
    QUELT_FUZZ_CHECK(end > cells && end <= cells + csvlog::kMaxDigitalInputCell);
}

// The trend graph's buffer: every converted row becomes a column whose
// plot positions stay inside the plot and whose values read back as written.
constexpr std::int32_t kPlotTop = 10;
constexpr std::int32_t kPlotBottom = 400;

// Card 0 alone is in use; the zeroed second and third octets complete 127.0.0.1.
UnitAddressTable cardZeroTable(std::uint16_t port) {
    UnitAddressTable table{};
    table.ip1[0] = 127;
    table.ip4[0] = 1;
    table.port[0] = static_cast<std::int32_t>(port);
    table.inUse[0] = 1;
    return table;
}

void startTrend(const UnitAddressTable& table) {
    // Built once, but handed over again in every execution, as the buffer is released at the end
    // of each.
    static TrendGraphSetup setup = [] {
        TrendGraphSetup s{};
        s.left = 0;
        s.top = kPlotTop;
        s.right = 99;
        s.bottom = kPlotBottom;
        for (int ch = 0; ch < 12; ++ch) {
            // The channels get very different scalings, for example 0.01, -50 and 0 on channel 0
            // but 1e6, 0 and 1000 on channel 1. Plot positions must stay within bounds for all of
            // them, zero full scale included.
            s.scale[ch][0] = ch % 3 == 0 ? 0.01 : 1e6;
            s.offset[ch][0] = ch % 4 == 0 ? -50.0 : 0.0;
            s.fullScale[ch][0] = ch % 2 == 0 ? 0.0 : 1000.0;
        }
        return s;
    }();
    QUELT_FUZZ_CHECK(bQueltInitializeGraphicBufferMl_EX(setup, table) == 1);
}

// Compares bit patterns, so a NaN equals its own copy, while 0.0 and -0.0 differ.
bool sameValue(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Writes one column, reads it back as plot positions, then uses the returned position to fetch the
// stored values.
void trendColumn(const double values[12], const UnitAddressTable& table) {
    TrendSample sample{};
    for (int ch = 0; ch < 12; ++ch) sample.value[ch][0] = values[ch];
    QUELT_FUZZ_CHECK(bQueltWriteGraphicBufferMl(sample, 0, table) == 1);
    std::int32_t plotY[12];
    std::int32_t noData[12];
    std::int32_t marker = -1;
    std::int32_t position = -1;
    SystemTime time{};
    QUELT_FUZZ_CHECK(bQueltReadGraphicBufferAutoMl(plotY, noData, &marker, &time, &position, 0) == 1);
    for (int ch = 0; ch < 12; ++ch) QUELT_FUZZ_CHECK(plotY[ch] >= kPlotTop && plotY[ch] <= kPlotBottom);
    // A full buffer gives no column index to read back, so only the plot positions are checked
    // then.
    if (position == QUELT_TREND_FULL) return;
    double back[12];
    QUELT_FUZZ_CHECK(bQueltReadGraphicDataMl(position, back, noData, 0) == 1);
    for (int ch = 0; ch < 12; ++ch) QUELT_FUZZ_CHECK(sameValue(back[ch], values[ch]) && noData[ch] == 0);
}

// Presetting alarm to -1 shows that the conversion really set it.
void convertChannels(const std::uint32_t raws[12], double coldJunction, const UnitAddressTable& table) {
    double values[12];
    for (std::uint8_t channel = 0; channel < 12; ++channel) {
        int burnout = -1;
        int alarm = -1;
        values[channel] = dQueltLinCoef(raws[channel], coldJunction, &burnout, &alarm, 0, channel);
        QUELT_FUZZ_CHECK(alarm >= 0);
        checkValueCell(values[channel]);
    }
    trendColumn(values, table);
}

// What one execution expects: the unit's kind, whether the link still works, the counter model and
// the register writes due. Each read asks expected() first, calls the library, then passes the
// result to settle().
struct Run {
    UnitAddressTable table{};
    bool variant = false;
    bool infrasound = false;
    bool linkUp = true;
    CounterModel counters;
    std::vector<std::uint32_t> lastBankWrites;

    // What the read may return: must it succeed, may it, or must it fail.
    enum class Outcome { Succeeds, Either, Fails };
    // A lost link outranks the shape: even a whole reply must fail then.
    Outcome expected(Shape shape) const {
        if (!linkUp) return Outcome::Fails;
        switch (shape) {
        case Shape::Whole:
        case Shape::Extra: return Outcome::Succeeds;
        case Shape::Split: return Outcome::Either;
        default: return Outcome::Fails;
        }
    }
    // Any result other than 1 marks the link as lost for the rest of the execution, including a
    // split read that was allowed to fail.
    void settle(Outcome outcome, int result) {
        // QUELT_FUZZ_TRACE=1 prints each read's expectation and result.
        static const bool trace = std::getenv("QUELT_FUZZ_TRACE") != nullptr;
        if (trace) std::fprintf(stderr, "read: expected %d, result %d\n", static_cast<int>(outcome), result);
        if (outcome == Outcome::Succeeds) QUELT_FUZZ_CHECK(result == 1);
        if (outcome == Outcome::Fails) QUELT_FUZZ_CHECK(result == 0);
        if (result != 1) linkUp = false;
    }

    void snapshot(const ReadSpec& read) {
        const Outcome outcome = expected(read.shape);
        std::uint32_t values[13];
        // The outputs are filled with a pattern so that a failed read can be shown to have left
        // them untouched.
        std::fill(std::begin(values), std::end(values), 0xDEADBEEFu);
        GpsTime gps{-1, -1, -1, -1, -1, -1.0};
        double temperature = -1.0;
        int supply = -1;
        const int result = bQueltBlockRead(values, &gps, &temperature, &supply, 0, read.zeroRequest ? 1 : 0);
        settle(outcome, result);
        if (result != 1) {
            for (std::uint32_t v : values) QUELT_FUZZ_CHECK(v == 0xDEADBEEFu);
            QUELT_FUZZ_CHECK(gps.year == -1 && temperature == -1.0 && supply == -1);
            return;
        }
        const auto& r = read.reply;
        std::uint32_t want[13];
        for (int k = 0; k < 4; ++k) {
            // Each of the first four words holds two 16-bit values, low half first: 0x00020001
            // gives 1, then 2.
            want[2 * k] = wordOf(r, k) & 0xFFFF;
            want[2 * k + 1] = wordOf(r, k) >> 16;
        }
        for (int c = 0; c < 4; ++c) want[8 + c] = wordOf(r, 4 + c);
        // Word 8 is shared: digital inputs above, temperature below in steps of 1/32, so 800 means
        // 25.0.
        want[12] = wordOf(r, 8) >> 16;
        // Reached only after success, so the model's history moves exactly when a reply was
        // accepted.
        counters.apply(want[8], want[9], read.zeroRequest);
        for (int i = 0; i < 13; ++i) QUELT_FUZZ_CHECK(values[i] == want[i]);
        QUELT_FUZZ_CHECK(temperature == static_cast<double>(wordOf(r, 8) & 0xFFFF) * 0.03125);
        QUELT_FUZZ_CHECK(sameGps(gps, gpsOf(wordOf(r, 9), wordOf(r, 10))));
        QUELT_FUZZ_CHECK(supply == supplyOf(variant, infrasound, want[4], gps.day));

        convertChannels(values, temperature, table);
        checkCells(gps, static_cast<std::uint16_t>(values[12]));
    }

    void bank(const ReadSpec& read) {
        const Outcome outcome = expected(read.shape);
        // Static arrays keep the previous call's contents, so they must be refilled before each
        // read.
        static std::uint32_t analog[128][8];
        static std::uint32_t counts[128][4];
        std::fill(&analog[0][0], &analog[0][0] + 128 * 8, 0xDEADBEEFu);
        std::fill(&counts[0][0], &counts[0][0] + 128 * 4, 0xDEADBEEFu);
        int digitalInputs = -1;
        GpsTime gps{-1, -1, -1, -1, -1, -1.0};
        int supply = -1;
        double temperature = -1.0;
        const int result =
            bQueltBufferRead(analog, counts, &digitalInputs, &gps, &supply, &temperature, 0, read.zeroRequest ? 1 : 0);
        settle(outcome, result);
        if (result != 1) {
            QUELT_FUZZ_CHECK(
                std::all_of(&analog[0][0], &analog[0][0] + 128 * 8, [](std::uint32_t v) { return v == 0xDEADBEEFu; }));
            QUELT_FUZZ_CHECK(
                std::all_of(&counts[0][0], &counts[0][0] + 128 * 4, [](std::uint32_t v) { return v == 0xDEADBEEFu; }));
            QUELT_FUZZ_CHECK(digitalInputs == -1 && gps.year == -1 && supply == -1 && temperature == -1.0);
            return;
        }
        const auto& r = read.reply;
        for (int row = 0; row < 128; ++row) {
            // A row is eight words: the low halves are the analog values, and the high halves pair
            // up into four counters.
            for (int k = 0; k < 8; ++k) QUELT_FUZZ_CHECK(analog[row][k] == (wordOf(r, 8 * row + k) & 0xFFFF));
            std::uint32_t want[4];
            // Words 0x00050001 and 0x01000002 give counter 0x01000005, the first word supplying
            // the low half.
            for (int c = 0; c < 4; ++c)
                want[c] = (wordOf(r, 8 * row + 2 * c) >> 16) | (wordOf(r, 8 * row + 2 * c + 1) >> 16) << 16;
            counters.apply(want[0], want[1], read.zeroRequest);
            for (int c = 0; c < 4; ++c) QUELT_FUZZ_CHECK(counts[row][c] == want[c]);
        }
        // The 128 rows of eight words end at word 1023; the three words behind them hold inputs,
        // temperature and time.
        QUELT_FUZZ_CHECK(digitalInputs == static_cast<int>(wordOf(r, 1024) >> 16));
        QUELT_FUZZ_CHECK(temperature == static_cast<double>(wordOf(r, 1024) & 0xFFFF) * 0.03125);
        QUELT_FUZZ_CHECK(sameGps(gps, gpsOf(wordOf(r, 1025), wordOf(r, 1026))));
        // The supply figure of a whole bank comes from its first row.
        QUELT_FUZZ_CHECK(supply == supplyOf(variant, infrasound, analog[0][4], gps.day));

        // The other 126 rows are checked as raw values only.
        for (int row : {0, 127}) {
            std::uint32_t raws[12];
            for (int k = 0; k < 8; ++k) raws[k] = analog[row][k];
            for (int c = 0; c < 4; ++c) raws[8 + c] = counts[row][c];
            convertChannels(raws, temperature, table);
        }
        checkCells(gps, static_cast<std::uint16_t>(digitalInputs));
    }

    void status(const ReadSpec& read, bool thenLastBank) {
        const Outcome outcome = expected(read.shape);
        IrqStatus s{-1, -1, -1, -1, -1};
        const int result = bQueltIrqStatus(&s, 0);
        settle(outcome, result);
        if (result != 1) {
            QUELT_FUZZ_CHECK(s.statusA == -1 && s.statusB == -1 && s.statusC == -1 && s.bufferReady == -1 &&
                             s.bankStatus == -1);
            return;
        }
        const std::uint32_t w = wordOf(read.reply, 0);
        // As an example, 0xD1230400 gives statusA 0x123, statusB 1, statusC 1, bufferReady 1 and
        // bankStatus 0x400.
        QUELT_FUZZ_CHECK(s.statusA == static_cast<std::int32_t>((w >> 16) & 0xFFF));
        QUELT_FUZZ_CHECK(s.statusB == static_cast<std::int32_t>((w >> 28) & 3));
        QUELT_FUZZ_CHECK(s.statusC == static_cast<std::int32_t>((w >> 30) & 1));
        QUELT_FUZZ_CHECK(s.bufferReady == static_cast<std::int32_t>(w >> 31));
        QUELT_FUZZ_CHECK(s.bankStatus == static_cast<std::int32_t>(w & 0xFFFF));
        if (!thenLastBank) return;
        // The stop of a ring-buffer measurement: the bank being filled.
        QUELT_FUZZ_CHECK(bQueltLastBankCtrl(1, static_cast<std::uint32_t>(s.bankStatus), 0) == 1);
        // Bit 0x400 of the bank status selects the expected value: 0x400 gives 2, 0x3FF gives 1.
        // The unit's record is compared with this list after the connection has ended.
        lastBankWrites.push_back((s.bankStatus & 0x400) ? 2u : 1u);
    }
};

// Member order matters: the echo prober and the clock must exist before the scopes that install
// them, and the unit comes last, so it listens with everything in place.
struct Fixture {
    platform::ScopedLoopbackGuard guard;
    platform::ScriptedEchoProber echo{platform::EchoResult::reply};
    platform::ScopedEchoProber echoScope{echo};
    platform::ScopedTimeoutCeiling ceiling{1000ms};
    YieldingClock clock;
    platform::ScopedClock clockScope{clock};
    FakeUnit unit;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    messages();
    static Fixture* fixture = new Fixture;  // lives for the whole run, thread included

    InputReader in(data, size);
    // Bit 0 is the variant, bit 1 infrasound, bits 2 and 3 the number of reads less one: 0x0E
    // means infrasound, correction active, four reads.
    const std::uint8_t setup = in.byte();
    Run run;
    run.variant = (setup & 1) != 0;
    run.infrasound = (setup & 2) != 0;
    run.counters.active = run.infrasound && !run.variant;
    const int readCount = 1 + ((setup >> 2) & 3);

    // Driver state and counter history outlive an execution; without the resets a result would
    // depend on earlier inputs, and the counter model, which starts from zero, would disagree.
    device::resetDriverStateForTesting();
    device::resetCounterHistoryForTesting();
    UnitRecord rec{};
    // The stored record is read first so that fields not set here keep their values.
    vDbRead(&rec, 0);
    rec.infrasoundMode = run.infrasound ? 1 : 0;
    for (int channel = 0; channel < 12; ++channel) rec.sensorType[channel] = in.byte();
    // Follows the sensor types it depends on and precedes the write that stores the record.
    device::recomputePreScale(rec);
    vDbWrite(rec, 0);

    std::vector<ReadSpec> reads;
    std::deque<Answer> answers;
    for (int i = 0; i < readCount; ++i) {
        ReadSpec read;
        const std::uint8_t kind = in.byte();
        read.kind = static_cast<ReadKind>(kind & 3);
        // Three bits give 0 to 7, and the remainder folds 5, 6 and 7 onto shapes 0, 1 and 2. Kind
        // byte 0x31 means kind 1, shape 4, zero request set.
        read.shape = static_cast<Shape>(((kind >> 2) & 7) % 5);
        read.zeroRequest = (kind & 0x20) != 0;
        read.parameter = in.byte();
        read.reply = in.bytes(replyLength(read.kind));
        // Must come before the move below, which empties read.reply.
        answers.push_back(shapeAnswer(read));
        reads.push_back(std::move(read));
    }

    // The script has to be in place before bQueltOpen connects.
    fixture->unit.prepare(run.variant ? kVariant : kPlain, std::move(answers));
    run.table = cardZeroTable(fixture->unit.port());
    messages().clear();
    QUELT_FUZZ_CHECK(bQueltOpen(0, run.table) == 1);
    startTrend(run.table);

    // Same order as the queued answers, which the unit hands out by position.
    for (const ReadSpec& read : reads) {
        switch (read.kind) {
        case ReadKind::Snapshot: run.snapshot(read); break;
        case ReadKind::Bank: run.bank(read); break;
        case ReadKind::Status: run.status(read, false); break;
        case ReadKind::StatusThenLastBank: run.status(read, true); break;
        }
    }
    bQueltExitGraphicBufferMl();
    // Closing comes before the wait: while the connection stays open and idle, the unit keeps
    // serving it and served_ stays false.
    bQueltClose(0);
    QUELT_FUZZ_CHECK(fixture->unit.waitServed());

    std::vector<std::uint32_t> lastBank;
    for (const auto& [reg, value] : fixture->unit.writes())
        if (reg == 16) lastBank.push_back(value);
    // Compares values, order and number, so a missing or unexpected write to register 16 stops the
    // run; writes to other registers are ignored.
    QUELT_FUZZ_CHECK(lastBank == run.lastBankWrites);
    return 0;
}
