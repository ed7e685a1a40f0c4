/*
 * Checks the two-bank ring, where one bank fills while the other waits to be read. A bank is 128
 * rows of eight words, and a burst adds three trailer words after them. Completing a bank marks it
 * ready, and a burst with control 0 hands it out. The tests append numbered rows and read the
 * numbers back, so a word tells which row it came from.
 */
#include "ring_buffer.h"

#include <gtest/gtest.h>

using namespace quelt::simulator;

namespace {

RingBuffer::Row rowOf(std::uint32_t n) {
    RingBuffer::Row row;
    row.fill(n);
    return row;
}

// The trailer's first word is this call's first row number, so it shows which call completed a
// bank.
void appendRows(RingBuffer& ring, std::uint32_t first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto row = rowOf(first + static_cast<std::uint32_t>(i));
        ring.append(&row, [&] { return RingBuffer::Trailer{first, 0, 0}; });
    }
}

constexpr std::uint32_t kReady = 1u << 31;
constexpr std::uint32_t kBank1 = 1u << 10;

}  // namespace

TEST(RingBuffer, FullBankBecomesReadyAndFillingMovesOn) {
    RingBuffer ring;
    appendRows(ring, 0, 3);
    EXPECT_EQ(ring.status(true), (1u << 30) | 24u) << "three rows are 24 words";
    appendRows(ring, 3, 125);
    // 3 + 125 rows make 128, so the word count is back at 0 and bit 10 names bank 1 as the one
    // filling.
    EXPECT_EQ(ring.status(true), (1u << 30) | kReady | kBank1);
    auto words = ring.burst(0, {}, true);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[127 * 8 + 7], 127u);
    EXPECT_EQ(words[1024], 3u) << "trailer taken when the bank completed (rows from 3 on)";
    EXPECT_EQ(ring.status(false) & kReady, 0u) << "a burst read consumes the ready bank";
    EXPECT_EQ(ring.burst(0, {}, true)[5 * 8], 5u) << "with nothing ready the latest bank repeats";
}

TEST(RingBuffer, BankCompletedWhileTheOtherWaitsIsAnOverrun) {
    RingBuffer ring;
    appendRows(ring, 0, 128);
    // Bank 0 is still unread when these rows complete bank 1, so rows 0-127 are lost and the count
    // at bit 16 of the status goes to 1.
    appendRows(ring, 1000, 128);
    EXPECT_EQ(ring.overruns(), 1u);
    EXPECT_EQ(ring.completed(), 2u);
    EXPECT_EQ(ring.status(true) >> 16 & 0xFFF, 1u);
    EXPECT_EQ(ring.burst(0, {}, true)[0], 1000u) << "the newer bank is handed out";
}

TEST(RingBuffer, LastBankControlHandsOutThePartBeingFilled) {
    RingBuffer ring;
    appendRows(ring, 0, 128);
    ring.burst(0, {}, true);
    appendRows(ring, 500, 10);  // bank 1, ten rows
    std::uint32_t status = ring.status(false);
    EXPECT_EQ(status & 0x3FF, 80u);
    EXPECT_TRUE(status & kBank1);
    auto words = ring.burst(2, RingBuffer::Trailer{7, 8, 9}, true);
    EXPECT_EQ(words[0], 500u);
    EXPECT_EQ(words[9 * 8], 509u);
    EXPECT_EQ(words[1024], 7u) << "a partial bank carries the trailer of now";
    EXPECT_EQ(ring.burst(1, {}, true)[0], 0u) << "control 1 names bank 0";
}

TEST(RingBuffer, RowsWithoutContentStillCount) {
    RingBuffer ring;
    // 300 rows are 2 * 128 + 44, which brings the filling back to bank 0.
    for (int i = 0; i < 300; ++i) ring.append(nullptr, [] { return RingBuffer::Trailer{}; });
    EXPECT_EQ(ring.completed(), 2u);
    EXPECT_EQ(ring.rowsInFilling(), 44u);
    EXPECT_EQ(ring.filling(), 0);
}

TEST(RingBuffer, FillingWordsStopInTheMiddleOfARow) {
    RingBuffer ring;
    appendRows(ring, 100, 128);  // bank 0 holds rows 100-227
    ring.burst(0, {}, true);
    appendRows(ring, 300, 128);  // bank 1 holds rows 300-427
    ring.burst(0, {}, true);
    ring.setFillingWords(9, [](std::size_t r) { return rowOf(static_cast<std::uint32_t>(900 + r)); });
    EXPECT_EQ(ring.status(false), 9u) << "bank 0 fills again, nine words in";

    auto words = ring.burst(1, {}, false);
    EXPECT_EQ(words[0], 900u);
    EXPECT_EQ(words[7], 900u);
    EXPECT_EQ(words[8], 901u) << "the ninth word is the first of row 1";
    EXPECT_EQ(words[9], 101u) << "words not yet written keep the bank's earlier rows";
    EXPECT_EQ(words[2 * 8], 102u);

    // Rows are appended at row boundaries: nine words hold one whole row, so this one goes to row
    // 1 and the count becomes 16, not 17.
    appendRows(ring, 950, 1);
    EXPECT_EQ(ring.status(false), 16u) << "the next row overwrites the partly written one";
    words = ring.burst(1, {}, false);
    EXPECT_EQ(words[9], 950u);

    // 1023 words are 127 whole rows and seven words of the last, one word short of a complete
    // bank.
    ring.setFillingWords(1023, [](std::size_t r) { return rowOf(static_cast<std::uint32_t>(2000 + r)); });
    EXPECT_EQ(ring.status(false), 1023u);
    appendRows(ring, 5000, 1);
    EXPECT_EQ(ring.status(false), kReady | kBank1) << "one more row completes the bank";
    words = ring.burst(0, {}, true);
    EXPECT_EQ(words[126 * 8 + 7], 2126u);
    EXPECT_EQ(words[127 * 8], 5000u);

    ring.setFillingWords(0, [](std::size_t) { return rowOf(0); });
    EXPECT_EQ(ring.status(false), kBank1);
}
