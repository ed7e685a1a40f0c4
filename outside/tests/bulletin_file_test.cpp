// The bulletin file and the hand-over file as text and bytes: what is a
// whole record, and that nothing less is taken for one.
#include "bulletin_file.h"
#include "demo_bulletin.h"
#include "hand_over_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace quelt::outside;

// Serves both as input to the parser and as the exact text expected from formatBulletin, so key
// order, number style and the comment line all matter here.
const std::string kGood =
    "# REIC bulletin\n"
    "counter=12\n"
    "attribute=1\n"
    "received=2026-12-17 06:51:21\n"
    "occurred=2026-12-17 06:51:02\n"
    "dispatch=3\n"
    "epicentre=301\n"
    "sea_land=1\n"
    "latitude=35.5\n"
    "longitude=139.25\n"
    "depth=10\n"
    "magnitude=6.8\n"
    "end\n";

// The same record as kGood, slot by slot: counter, attribute, six slots for received, six for
// occurred, then dispatch, epicentre and sea_land. A change to either must be made in both.
Bulletin goodBulletin() {
    Bulletin b;
    b.integers = {12, 1, 2026, 12, 17, 6, 51, 21, 2026, 12, 17, 6, 51, 2, 3, 301, 1};
    b.reals = {35.5, 139.25, 10.0, 6.8};
    return b;
}

// Changes the first match only. A pattern that is not in kGood fails the test here and names
// itself; otherwise the unchanged good text would go on to the caller and confuse the result.
// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
std::string replaced(const std::string& from, const std::string& to) {
    std::string text = kGood;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(BulletinFile, ReadsAWholeBulletin) {
    EXPECT_EQ(parseBulletin(kGood), goodBulletin());
    // Any order, comments, blank lines, spaces and CR LF line ends.
    const std::string loose =
        "\r\nmagnitude = 6.8\r\n# x\r\ndepth=10\r\nlongitude=139.25\r\nlatitude=35.5\r\n"
        "sea_land=1\r\nepicentre=301\r\ndispatch=3\r\noccurred=2026-12-17 06:51:02\r\n"
        "received=2026-12-17 6:51:21\r\n attribute=1\r\ncounter=12\r\nend\r\n\r\n";
    // The hour written as a single digit, 6:51:21, must also be accepted; the end line still comes
    // after all the keys.
    EXPECT_EQ(parseBulletin(loose), goodBulletin());
}

TEST(BulletinFile, WrittenTextReadsBackExactly) {
    Bulletin b = goodBulletin();
    b.integers[field::kCounter] = std::numeric_limits<std::int32_t>::max();
    b.integers[field::kAttribute] = std::numeric_limits<std::int32_t>::min();
    // Hard cases for printing and reading back: many digits, a fraction with no exact binary form,
    // a very small number and the largest finite double.
    b.reals = {-33.123456789012345, 0.1, 1e-300, 1.7976931348623157e308};
    EXPECT_EQ(parseBulletin(formatBulletin(b)), b);
    EXPECT_EQ(formatBulletin(goodBulletin()), kGood);
}

TEST(BulletinFile, EveryCutShortFileIsNoBulletin) {
    // A writer that does not replace the file atomically leaves any prefix.
    for (std::size_t length = 0; length < kGood.size(); ++length)
        EXPECT_EQ(parseBulletin(kGood.substr(0, length)), std::nullopt) << "length " << length;
}

// Each text differs from a good one in one respect where it can, so a failure points at one rule.
// 2147483648 is one above the largest 32-bit counter. The text with a zero byte is built with an
// explicit length of 12, as the literal would otherwise stop at that byte.
TEST(BulletinFile, GarbageIsNoBulletin) {
    const std::string broken[] = {
        replaced("counter=12\n", ""),                          // a key missing
        replaced("end\n", ""),                                 // no end line
        replaced("dispatch=3\n", "dispatch=3\ndispatch=4\n"),  // a key twice
        replaced("depth=10\n", "depth=10\ndepht=10\n"),        // unknown key
        replaced("sea_land=1\n", "sea_land\n"),                // no value
        replaced("counter=12", "counter=12x"),
        replaced("counter=12", "counter="),
        replaced("counter=12", "counter=2147483648"),
        replaced("counter=12", "counter=0x0C"),
        replaced("latitude=35.5", "latitude=nan"),
        replaced("latitude=35.5", "latitude=inf"),
        replaced("latitude=35.5", "latitude=1e999"),
        replaced("latitude=35.5", "latitude=35,5"),
        replaced("received=2026-12-17 06:51:21", "received=2026-13-17 06:51:21"),
        replaced("received=2026-12-17 06:51:21", "received=2026-12-17 24:00:00"),
        replaced("received=2026-12-17 06:51:21", "received=2026-12-17 06:51"),
        replaced("received=2026-12-17 06:51:21", "received=2026/12/17 06:51:21"),
        replaced("received=2026-12-17 06:51:21", "received=2026-12-17 06:51:21 JST"),
        replaced("occurred=2026-12-17 06:51:02", "occurred=0000-00-00 00:00:00"),
        kGood + "counter=13\n",  // something after the end
        kGood + kGood,           // two bulletins
        std::string("counter=12\0\n", 12) + kGood.substr(kGood.find("attribute")),
        "",
        "\x7f"
        "ELF\x02\x01\x01",
    };
    for (const std::string& text : broken) EXPECT_EQ(parseBulletin(text), std::nullopt) << text;
}

TEST(DemoBulletin, EachCounterGivesAWholeBulletinThatChanges) {
    // The calendar fields depend on the machine's time zone, so none is compared with a fixed date
    // below.
    const std::time_t received = 1797490281;  // a December morning of 2026
    Bulletin previous;
    for (std::int32_t counter = 1; counter <= 30; ++counter) {
        const Bulletin b = demoBulletin(counter, received);
        // ASSERT ends the test at the first counter that fails, as the later checks on it would
        // add nothing.
        ASSERT_EQ(parseBulletin(formatBulletin(b)), b) << formatBulletin(b);
        EXPECT_EQ(b.integers[field::kCounter], counter);
        // demoBulletin divides 30 to 69 by 10, so 3.0 can occur and 6.9 is the highest.
        EXPECT_GE(b.reals[field::kMagnitude], 3.0);
        EXPECT_LT(b.reals[field::kMagnitude], 7.0);
        // From the second round on, the counter slot alone makes the two differ; this does not
        // show that the other fields change.
        EXPECT_NE(b.integers, previous.integers);
        previous = b;
    }
}

// Zero, a negative counter and the maximum all lead to 1; an ordinary one goes up by one.
TEST(DemoBulletin, CounterNeverReadsAsNoBulletin) {
    EXPECT_EQ(nextCounter(0), 1);
    EXPECT_EQ(nextCounter(41), 42);
    EXPECT_EQ(nextCounter(-5), 1);
    EXPECT_EQ(nextCounter(std::numeric_limits<std::int32_t>::max()), 1);
}

TEST(HandOverFile, ThirteenLittleEndianWords) {
    HandOver h;
    // The -1 in the last channel checks that negative states survive, and the flag has four
    // different bytes so that a wrong byte order shows.
    h.alarmStates = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    h.flag = 0x01020304;
    const auto bytes = encodeHandOver(h);
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(bytes[4], std::byte{1});
    EXPECT_EQ(bytes[8], std::byte{2});
    // Channel 11 starts at 4 * 11 = 44, and -1 is 0xFF in each of its four bytes.
    EXPECT_EQ(bytes[44], std::byte{0xFF});
    EXPECT_EQ(bytes[47], std::byte{0xFF});
    // The flag follows the twelve states at 4 * 12 = 48, lowest byte first: 4, 3, 2, 1.
    EXPECT_EQ(bytes[48], std::byte{4});
    EXPECT_EQ(bytes[51], std::byte{1});
    // Built with the size given, because the record contains zero bytes that would end a C string.
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(decodeHandOver(text), h);
    // One byte short and one byte over are both refused, even though the extra byte is zero.
    EXPECT_EQ(decodeHandOver(text.substr(0, 51)), std::nullopt);
    EXPECT_EQ(decodeHandOver(text + '\0'), std::nullopt);
}

}  // namespace
