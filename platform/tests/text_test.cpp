/*
 * Checks fixed-size text slots in both directions: what copyToSlot writes is read back with
 * readSlot, and arrays filled by hand show where reading ends.
 */
#include "quelt/platform/text.h"

#include <gtest/gtest.h>

using namespace quelt::platform;

TEST(Text, SlotIsCutAtCharacterBoundaryAndZeroPadded) {
    struct Case {
        std::string text;
        std::size_t size;
        std::string expected;
        bool whole;
    };
    const std::string mg = "\xE3\x82\xB4";  // one three-byte character
    const Case cases[] = {
        {"abc", 8, "abc", true},
        {"abcdefgh", 8, "abcdefg", false},
        {"ab" + mg, 6, "ab" + mg, true},
        {"ab" + mg, 5, "ab", false},  // the character would need the zero's byte
        {"ab" + mg + "c", 6, "ab" + mg, false},
        {"", 1, "", true},
    };
    for (const auto& c : cases) {
        // The 'X' filling gives the zero check below its force: a byte that copyToSlot left
        // untouched would still hold 'X'.
        std::string slot(c.size, 'X');
        EXPECT_EQ(copyToSlot(slot.data(), slot.size(), c.text), c.whole) << c.text;
        EXPECT_EQ(readSlot(slot.data(), slot.size()), c.expected);
        for (std::size_t i = c.expected.size(); i < c.size; ++i) EXPECT_EQ(slot[i], '\0');
    }
}

TEST(Text, ReadSlotStopsAtSizeWithoutZero) {
    const char slot[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(readSlot(slot), "abcd");
    // The 'z' bytes behind the first zero must not show up in the result.
    const char padded[6] = {'h', 'i', 0, 'z', 'z', 0};
    EXPECT_EQ(readSlot(padded), "hi");
}
