// Walking the cards in use, for every pattern of in-use flags.
#include <gtest/gtest.h>

#include <vector>

#include "Quelt3.h"

namespace {

// Takes at most four flags, card 0 first. Cards without a flag stay at 0, because the table starts
// zeroed.
UnitAddressTable tableWith(std::initializer_list<int32_t> inUse) {
    UnitAddressTable t{};
    int card = 0;
    for (int32_t flag : inUse) t.inUse[card++] = flag;
    return t;
}

struct Walk {
    const char* name;
    UnitAddressTable table;
    // With no card in use, fast falls back to 3 and last to 0; otherwise they are the lowest and
    // the highest card in use.
    uint8_t count, fast, last;
    // Expected is the nearest higher card in use. Without one, a card in use wraps to the lowest
    // (3 gives 1 with cards 1 and 3), while an unused card gives itself (3 gives 3 with cards 0
    // and 2). With no card in use, 0 still gives 3. Inputs above 3 give 3.
    std::vector<uint8_t> next;  // bNextCardId from 0, 1, 2, 3, 4, 255
    // Expected is the nearest lower card in use, or the card itself if there is none, so this
    // direction does not wrap. Inputs above 3 give 0.
    std::vector<uint8_t> back;  // bBackCardId from 0, 1, 2, 3, 4, 255
};

TEST(CardIteration, EveryFunctionOverTheInUsePatterns) {
    // The row with flags 2, 1, 2, -1 counts one card: a flag has to equal 1, being nonzero is not
    // enough.
    const Walk walks[] = {
        {"none in use", tableWith({0, 0, 0, 0}), 0, 3, 0, {3, 1, 2, 3, 3, 3}, {0, 1, 2, 3, 0, 0}},
        {"only card 0", tableWith({1, 0, 0, 0}), 1, 0, 0, {0, 1, 2, 3, 3, 3}, {0, 0, 0, 0, 0, 0}},
        {"cards 1 and 3", tableWith({0, 1, 0, 1}), 2, 1, 3, {1, 3, 3, 1, 3, 3}, {0, 1, 1, 1, 0, 0}},
        {"all four", tableWith({1, 1, 1, 1}), 4, 0, 3, {1, 2, 3, 0, 3, 3}, {0, 0, 1, 2, 0, 0}},
        {"only card 3", tableWith({0, 0, 0, 1}), 1, 3, 3, {3, 3, 3, 3, 3, 3}, {0, 1, 2, 3, 0, 0}},
        {"in use 2 is not in use", tableWith({2, 1, 2, -1}), 1, 1, 1, {1, 1, 2, 3, 3, 3}, {0, 1, 1, 1, 0, 0}},
        {"cards 0 and 2", tableWith({1, 0, 1, 0}), 2, 0, 2, {2, 2, 0, 3, 3, 3}, {0, 0, 0, 2, 0, 0}},
    };
    const uint8_t from[] = {0, 1, 2, 3, 4, 255};
    for (const Walk& w : walks) {
        EXPECT_EQ(bIoCount(w.table), w.count) << w.name;
        EXPECT_EQ(bFastId(w.table), w.fast) << w.name;
        EXPECT_EQ(bLastId(w.table), w.last) << w.name;
        for (std::size_t i = 0; i < std::size(from); ++i) {
            EXPECT_EQ(bNextCardId(from[i], w.table), w.next[i]) << w.name << ", next from " << int(from[i]);
            EXPECT_EQ(bBackCardId(from[i], w.table), w.back[i]) << w.name << ", back from " << int(from[i]);
        }
    }
}

TEST(CardIteration, FullWalksWrapForwardAndStopBackward) {
    const UnitAddressTable all = tableWith({1, 1, 1, 1});
    std::vector<uint8_t> forward{0};
    for (int i = 0; i < 4; ++i) forward.push_back(bNextCardId(forward.back(), all));
    EXPECT_EQ(forward, (std::vector<uint8_t>{0, 1, 2, 3, 0}));
    std::vector<uint8_t> backward{3};
    // Three steps reach card 0 and the fourth stays there, so a backward loop has to end on a
    // repeated card.
    for (int i = 0; i < 4; ++i) backward.push_back(bBackCardId(backward.back(), all));
    EXPECT_EQ(backward, (std::vector<uint8_t>{3, 2, 1, 0, 0}));
}

TEST(CardIteration, ResultsNeverLeaveTheCardRange) {
    for (int pattern = 0; pattern < 16; ++pattern) {
        // Bit n of the pattern is the flag of card n: pattern 5 puts cards 0 and 2 in use.
        const UnitAddressTable t = tableWith({pattern & 1, (pattern >> 1) & 1, (pattern >> 2) & 1, (pattern >> 3) & 1});
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int c = 0; c < 256; ++c) {
            ASSERT_LE(bNextCardId(static_cast<uint8_t>(c), t), 3) << pattern << " " << c;
            ASSERT_LE(bBackCardId(static_cast<uint8_t>(c), t), 3) << pattern << " " << c;
        }
    }
}

}  // namespace
