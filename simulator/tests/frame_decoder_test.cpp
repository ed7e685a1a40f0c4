/*
 * Checks the byte protocol between host and unit without a socket: how write frames are encoded,
 * how a stream is cut into items and how long the reply to a register is. decodeAll feeds one
 * decoder byte by byte, so the tests see a frame build up over several calls and what a broken one
 * turns into.
 */
#include "frame_decoder.h"
#include "quelt/simulator/unit_sim.h"

#include <gtest/gtest.h>

using namespace quelt::simulator;
using Bytes = std::vector<std::uint8_t>;

namespace {
std::vector<Decoded> decodeAll(const Bytes& bytes) {
    FrameDecoder decoder;
    std::vector<Decoded> out;
    for (auto b : bytes) decoder.feed(b, out);
    return out;
}
}  // namespace

// A frame is the command, four data bytes from low to high, then the register. Bit 7 of data byte
// i moves to bit i of the command: 0xBFFF has the bytes FF BF 00 00, so 7F 3F 00 00 is sent and
// the command is C0 + 3 = C3.
TEST(WriteFrame, EncodesTheHighBitsIntoTheCommandByte) {
    struct Case {
        std::uint8_t reg;
        std::uint32_t value;
        Bytes frame;
    } cases[] = {
        {1, 23, {0xC0, 0x17, 0x00, 0x00, 0x00, 0x01}},          {1, 0xBFFF, {0xC3, 0x7F, 0x3F, 0x00, 0x00, 0x01}},
        {31, 0xFFFFFFFF, {0xCF, 0x7F, 0x7F, 0x7F, 0x7F, 0x1F}}, {5, 0x80000000, {0xC8, 0x00, 0x00, 0x00, 0x00, 0x05}},
        {16, 0x00800080, {0xC5, 0x00, 0x00, 0x00, 0x00, 0x10}},
    };
    for (const auto& c : cases) {
        auto frame = encodeWriteFrame(c.reg, c.value);
        EXPECT_EQ(Bytes(frame.begin(), frame.end()), c.frame) << c.value;
        auto decoded = decodeAll(c.frame);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].kind, Decoded::Kind::write);
        EXPECT_EQ(decoded[0].reg, c.reg);
        EXPECT_EQ(decoded[0].value, c.value);
    }
}

TEST(WriteFrame, EveryBitSurvivesTheRoundTrip) {
    for (int bit = 0; bit < 32; ++bit) {
        std::uint32_t value = 1u << bit;
        auto frame = encodeWriteFrame(7, value);
        // A byte with bit 7 set cuts a frame short in the decoder, so the register byte at index 5
        // must keep it clear as well as the four data bytes.
        for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(frame[i] & 0x80, 0) << "data bytes keep bit 7 clear";
        EXPECT_EQ(decodeWriteValue(frame), value) << bit;
    }
}

TEST(FrameDecoder, SplitsAStreamIntoSyncReadsAndWrites) {
    auto w = encodeWriteFrame(14, 1);
    Bytes stream = {0x80, 0xFE};
    stream.insert(stream.end(), w.begin(), w.end());
    // Read commands hold the register in their low five bits: 31, 0 and 12 here.
    stream.insert(stream.end(), {0xFF, 0xE0, 0xEC});
    auto d = decodeAll(stream);
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0].kind, Decoded::Kind::sync);
    EXPECT_EQ(d[1].kind, Decoded::Kind::read);
    EXPECT_EQ(d[1].reg, 30);
    EXPECT_EQ(d[2].kind, Decoded::Kind::write);
    EXPECT_EQ(d[2].reg, 14);
    EXPECT_EQ(d[3].reg, 31);
    EXPECT_EQ(d[4].reg, 0);
    EXPECT_EQ(d[5].reg, 12);
}

// A broken frame gives one stray, however many bytes it had: C0 17 00 cut off by 80 is a stray
// followed by the sync that 80 itself means. A last byte of 0x41 is above register 31, so the
// whole frame becomes a stray.
TEST(FrameDecoder, BytesThatFitNoFrameAreStrayAndDoNotDerailTheNextFrame) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Decoded::Kind> kinds;
    } cases[] = {
        {"data byte outside a frame", {0x17, 0xFE}, {Decoded::Kind::stray, Decoded::Kind::read}},
        {"unknown command byte", {0xD3, 0xA0, 0xFE}, {Decoded::Kind::stray, Decoded::Kind::stray, Decoded::Kind::read}},
        {"sync aborts a half frame",
         {0xC0, 0x17, 0x00, 0x80, 0xFE},
         {Decoded::Kind::stray, Decoded::Kind::sync, Decoded::Kind::read}},
        {"read aborts a half frame", {0xC0, 0x17, 0xFF}, {Decoded::Kind::stray, Decoded::Kind::read}},
        {"register byte with high bits",
         {0xC0, 0x17, 0x00, 0x00, 0x00, 0x41, 0xFE},
         {Decoded::Kind::stray, Decoded::Kind::read}},
    };
    for (const auto& c : cases) {
        auto d = decodeAll(c.stream);
        std::vector<Decoded::Kind> kinds;
        for (auto& x : d) kinds.push_back(x.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

TEST(ReplyLength, FollowsTheRegister) {
    // 4108 bytes are the 1027 words of a bank with its trailer, 44 bytes the 11 words of a
    // snapshot.
    EXPECT_EQ(replyLength(0), 4108u);
    EXPECT_EQ(replyLength(31), 44u);
    EXPECT_EQ(replyLength(12), 4u);
    EXPECT_EQ(replyLength(30), 4u);
    EXPECT_EQ(readCommand(30), 0xFE);
    EXPECT_EQ(readCommand(31), 0xFF);
    EXPECT_EQ(readCommand(0), 0xE0);
}
