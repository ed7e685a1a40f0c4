// The unit model on its own, fed bytes as the server would feed them: no
// socket, no thread, so replies and fault choices are checked exactly.
#include "frame_decoder.h"
#include "unit_model.h"

#include <gtest/gtest.h>

using namespace quelt::simulator;
using namespace std::chrono_literals;

namespace {

// One connection's worth of bytes through a decoder into the model.
struct Link {
    explicit Link(UnitModel& unit, int id = 1) : model(unit), connection(id) {}

    // Returns one response per decoded item, in order. Syncs, strays and writes get one too, with
    // an empty reply. The decoder keeps a half frame from one call to the next.
    std::vector<Response> send(const std::vector<std::uint8_t>& bytes) {
        std::vector<Response> out;
        std::vector<Decoded> decoded;
        for (std::uint8_t b : bytes) {
            // feed() appends to the list, so without this the items of earlier bytes would be
            // handled again with each later byte.
            decoded.clear();
            decoder.feed(b, decoded);
            // One byte can yield two items: a sync that cuts off a half frame gives the stray and
            // then the sync.
            for (const auto& d : decoded) out.push_back(model.handle(d, connection));
        }
        return out;
    }
    std::vector<Response> write(std::uint8_t reg, std::uint32_t value) {
        auto f = encodeWriteFrame(reg, value);
        return send({f.begin(), f.end()});
    }
    // Call it between frames: after a half frame the command would yield a stray as well, and the
    // count of one would fail. The empty Response keeps front() away from an empty vector.
    Response read(std::uint8_t reg) {
        auto out = send({readCommand(reg)});
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? Response{} : out.front();
    }

    // Held by reference, so the model must outlive the link.
    UnitModel& model;
    int connection;
    FrameDecoder decoder;
};

// Words travel low byte first. The cast matters for the top byte: 0x80 << 24 does not fit the int
// that a byte is promoted to. The caller sees to it that 4 * i + 3 is within the bytes.
std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    return bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
           static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
}

}  // namespace

TEST(UnitModel, ReadsAnswerTheLengthTheHostExpectsAndOthersAnswerNothing) {
    UnitModel unit(kVariantIdentification, true);
    // An id other than Link's default of 1, so the check at the end proves that events carry the
    // id handed in.
    Link link(unit, 7);
    for (std::uint8_t reg = 0; reg < 32; ++reg) {
        Response r = link.read(reg);
        EXPECT_TRUE(r.answers) << int(reg);
        EXPECT_EQ(r.reply.size(), replyLength(reg)) << int(reg);
    }
    EXPECT_EQ(word(link.read(reg::kIdentification).reply, 0), kVariantIdentification);
    EXPECT_EQ(word(link.read(reg::kAutoZero).reply, 0), 1u) << "inputs start connected";

    // Drops the events of the reads above, so that the four expected below start at index 0.
    unit.clearEvents();
    auto out = link.send({kSyncByte, 0x12});
    auto written = link.write(reg::kInputRange, 0x01020304);
    out.insert(out.end(), written.begin(), written.end());
    ASSERT_EQ(out.size(), 3u);
    for (const auto& r : out) {
        EXPECT_FALSE(r.answers);
        EXPECT_TRUE(r.reply.empty());
    }
    EXPECT_EQ(word(link.read(reg::kInputRange).reply, 0), 0x01020304u);

    const auto& events = unit.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, Event::Kind::sync);
    EXPECT_EQ(events[1].kind, Event::Kind::stray);
    EXPECT_EQ(events[1].value, 0x12u);
    EXPECT_EQ(events[2].kind, Event::Kind::write);
    EXPECT_EQ(events[3].kind, Event::Kind::read);
    for (const auto& e : events) EXPECT_EQ(e.connection, 7);
}

TEST(UnitModel, SnapshotAndBankFollowVirtualTimeOnly) {
    UnitModel unit(kVariantIdentification, true);
    Link link(unit);
    // Starts at 100 at unit time 0 and rises by 10 a second, hence 120 after two seconds. The mask
    // keeps channel 0, as the upper half of the word belongs to channel 1.
    unit.setAnalog(0, Signal::ramp(100, 10));
    EXPECT_EQ(word(link.read(reg::kSnapshot).reply, 0) & 0xFFFF, 100u);
    unit.advance(2s);
    EXPECT_EQ(word(link.read(reg::kSnapshot).reply, 0) & 0xFFFF, 120u);

    link.write(reg::kClockDivider, 3600);  // 128 rows per second
    link.write(reg::kMode, 1u << 8);
    // One second gives exactly the 128 rows of a bank. The ramp rises meanwhile, so the 120
    // expected in the first row shows that rows are sampled at their own times and not when the
    // bank is read.
    unit.advance(1s);
    EXPECT_EQ(unit.completedBanks(), 1u);
    EXPECT_EQ(word(link.read(reg::kStatus).reply, 0) >> 31, 1u) << "bank 0 ready";
    Response bank = link.read(reg::kBurst);
    ASSERT_EQ(bank.reply.size(), 4 * kBankWords);
    EXPECT_EQ(word(bank.reply, 0) & 0xFFFF, 120u) << "first row sampled when the run started";
    EXPECT_EQ(word(link.read(reg::kStatus).reply, 0) >> 31, 0u) << "the burst took the bank";
}

// Which command a fault lands on is the model's choice; the server only
// carries it out.
TEST(UnitModel, FaultIsTakenPerCommand) {
    struct Case {
        const char* name;
        Fault fault;
        std::vector<int> commands;          // read command bytes, -1 a write frame
        std::vector<Fault::Kind> expected;  // what each command gets
    };
    const auto none = Fault::Kind::none;
    const auto silent = Fault::Kind::noReply;
    const auto close = Fault::Kind::closeLink;
    const int snap = readCommand(reg::kSnapshot);
    const int status = readCommand(reg::kStatus);
    // In a fault the seventh field is the command, then come count and skip. There -1 matches
    // reads and -2 writes as well, while -1 in the list of commands stands for a write frame. With
    // count 2 and skip 1, four snapshot reads get none, silent, silent, none.
    const Case cases[] = {
        {"any read until cleared", {silent}, {snap, status, snap}, {silent, silent, silent}},
        {"writes untouched by a read fault", {silent}, {-1, snap}, {none, silent}},
        {"filtered by command", {silent, 0ms, 1, 0, 1, 0, snap}, {status, snap, status}, {none, silent, none}},
        {"skip then count",
         {silent, 0ms, 1, 0, 1, 0, snap, 2, 1},
         {snap, snap, snap, snap},
         {none, silent, silent, none}},
        {"close on writes and reads", {close, 0ms, 1, 0, 1, 0, -2, 2}, {snap, -1, -1}, {close, close, none}},
        {"close on reads only", {close, 0ms, 1, 0, 1, 0, -1, 1}, {-1, snap, snap}, {none, close, none}},
    };
    for (const auto& c : cases) {
        // A model of its own for each case, because takeFault() uses up skip and count.
        UnitModel unit(kVariantIdentification, true);
        unit.setFault(c.fault);
        ASSERT_EQ(c.commands.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.commands.size(); ++i)
            EXPECT_EQ(unit.takeFault(c.commands[i]).kind, c.expected[i]) << c.name << ", command " << i;
    }
}

TEST(UnitModel, HandledCommandCarriesItsFault) {
    UnitModel unit(kVariantIdentification, true);
    Link link(unit);
    Fault f;
    f.kind = Fault::Kind::truncated;
    f.keepBytes = 20;
    // Names one read command, so reads of other registers would neither get the fault nor use up
    // its count.
    f.command = readCommand(reg::kSnapshot);
    f.count = 1;
    unit.setFault(f);
    Response r = link.read(reg::kSnapshot);
    EXPECT_EQ(r.fault.kind, Fault::Kind::truncated);
    EXPECT_EQ(r.fault.keepBytes, 20u);
    EXPECT_EQ(r.reply.size(), 44u) << "the model answers in full; the server cuts it";
    EXPECT_EQ(link.read(reg::kSnapshot).fault.kind, Fault::Kind::none) << "count used up";
}

TEST(UnitModel, ACounterResetBitClearsThatCounterOnlyAndItCountsOnFromZero) {
    for (int counter = 0; counter < 4; ++counter) {
        SCOPED_TRACE(counter);
        UnitModel unit(kVariantIdentification, true);
        Link link(unit);
        // Different starting values, so that a reset of the wrong counter shows. After two seconds
        // they stand at 1200, 2200, 3200 and 4200.
        for (int c = 0; c < 4; ++c) unit.setCounter(c, Signal::ramp(1000 * (c + 1), 100));
        unit.advance(2s);
        // The counter modes and the other control bits beside the reset bit
        // are what a host writes with it; they reset nothing.
        const std::uint32_t modes = 0x1000'0000u | 0x00DB'6000u | 0x5500u;
        // Bits 0 to 3 reset counters 0 to 3; the modes leave these four bits clear.
        link.write(reg::kCounterControl, modes | 1u << counter);
        link.write(reg::kCounterControl, modes);
        auto words = unit.snapshotWords();
        // The reset counter reads 0 and not its starting value, so the reset takes away the ramp's
        // offset as well as the time passed.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(words[4 + c], c == counter ? 0u : 1000u * (c + 1) + 200u) << c;

        unit.advance(3s);
        words = unit.snapshotWords();
        // Three seconds at 100 a second: 300 for the reset counter, 2500 for counter 1 if it was
        // left alone (2000 + 500).
        for (int c = 0; c < 4; ++c) EXPECT_EQ(words[4 + c], c == counter ? 300u : 1000u * (c + 1) + 500u) << c;
    }
}
