/*
 * Checks both packet forms without any file: a PacketContent is filled by hand, formatted into a
 * string and compared. Binary packets are read back number by number at the offsets the layout
 * gives, text packets as whole lines. Further tests cover the wrap of the end mark and a locale
 * with a decimal comma.
 */
#include "packet_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <vector>

#include "quelt/testing/sample_bulletin.h"

namespace quelt::shortpacket {
namespace {

// Copies the bytes out because a double at offset 4 is not aligned for direct access. There is no
// bounds check: offset plus sizeof(T) must lie within the string.
template <typename T>
T at(const std::string& bytes, std::size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

using quelt::testing::sampleBulletin;

// The size is 4 for the number, 8 per channel, 28 for GPS, 76 for REIC and 4 for the end mark.
// With three channels and both groups that is 4 + 24 + 28 + 76 + 4 = 136.
struct BinaryCase {
    const char* name;
    int channels;
    bool gps;
    bool reic;
    std::size_t size;
};

TEST(BinaryPacket, SizeAndPlaceOfEveryPart) {
    const std::vector<double> values = {1.5, -2.25, 3.0};
    const GpsTime gps{2024, 5, 1, 12, 0, 5.09};
    const Bulletin bulletin = sampleBulletin();
    for (const BinaryCase& c : {BinaryCase{"twoChannels", 2, false, false, 24},
                                BinaryCase{"noChannels", 0, false, false, 8}, BinaryCase{"gps", 3, true, false, 60},
                                BinaryCase{"reic", 1, false, true, 92}, BinaryCase{"gpsAndReic", 3, true, true, 136}}) {
        SCOPED_TRACE(c.name);
        std::string out;
        PacketContent p;
        p.number = 41;
        // Takes only the first values, so one array serves the cases with 0 to 3 channels.
        p.values = std::span<const double>(values.data(), static_cast<std::size_t>(c.channels));
        p.gps = c.gps ? &gps : nullptr;
        p.reic = c.reic ? &bulletin : nullptr;
        appendBinaryPacket(out, p);
        // Must be an ASSERT: the reads below rely on the packet having its full length.
        ASSERT_EQ(out.size(), c.size);
        EXPECT_EQ(at<std::int32_t>(out, 0), 41);
        for (int i = 0; i < c.channels; ++i) EXPECT_EQ(at<double>(out, 4 + 8 * i), values[i]);
        // Runs along the packet past the parts that are present. With three channels and both
        // groups it goes 28, 56, 132, and the end mark is read at 132.
        std::size_t o = 4 + 8 * static_cast<std::size_t>(c.channels);
        if (c.gps) {
            EXPECT_EQ(at<std::int32_t>(out, o), 2024);
            EXPECT_EQ(at<std::int32_t>(out, o + 4), 5);
            EXPECT_EQ(at<std::int32_t>(out, o + 8), 1);
            EXPECT_EQ(at<std::int32_t>(out, o + 12), 12);
            EXPECT_EQ(at<std::int32_t>(out, o + 16), 0);
            EXPECT_EQ(at<double>(out, o + 20), 5.09);
            o += 28;
        }
        if (c.reic) {
            EXPECT_EQ(at<std::int32_t>(out, o), 7);
            EXPECT_EQ(at<std::int32_t>(out, o + 4), 2);
            const std::uint16_t received[6] = {2024, 5, 1, 11, 59, 30};
            const std::uint16_t occurred[6] = {2024, 5, 1, 11, 58, 0};
            for (int i = 0; i < 6; ++i) {
                // The two times are arrays of six 2-byte numbers, so the one at 8 ends where the
                // one at 20 begins.
                EXPECT_EQ(at<std::uint16_t>(out, o + 8 + 2 * i), received[i]) << i;
                EXPECT_EQ(at<std::uint16_t>(out, o + 20 + 2 * i), occurred[i]) << i;
            }
            EXPECT_EQ(at<std::int32_t>(out, o + 32), 3);
            EXPECT_EQ(at<std::int32_t>(out, o + 36), 301);
            EXPECT_EQ(at<std::int32_t>(out, o + 40), 1);
            EXPECT_EQ(at<double>(out, o + 44), 35.5);
            EXPECT_EQ(at<double>(out, o + 52), 139.25);
            EXPECT_EQ(at<double>(out, o + 60), 10.0);
            EXPECT_EQ(at<double>(out, o + 68), 6.8);
            o += 76;
        }
        EXPECT_EQ(at<std::int32_t>(out, o), 42) << "end mark n + 1";
    }
}

TEST(BinaryPacket, EndMarkWrapsAtLastNumber) {
    std::string out;
    PacketContent p;
    p.number = std::numeric_limits<std::int32_t>::max();
    appendBinaryPacket(out, p);
    // With no values and no groups the end mark follows the number directly, at offset 4.
    EXPECT_EQ(at<std::int32_t>(out, 4), std::numeric_limits<std::int32_t>::min());
}

// A null expected marks the REIC cases, whose line the test puts together from the shared block
// text.
struct TextCase {
    const char* name;
    std::vector<double> values;
    bool gps;
    bool reic;
    const char* expected;
};

TEST(TextPacket, OneLinePerPacket) {
    const GpsTime gps{2024, 5, 1, 12, 0, 5.09};
    const Bulletin bulletin = sampleBulletin();
    const char* reicText =
        ",REIC,7,2,RXTIME,2024,5,1,11,59,30,OCCTIME,2024,5,1,11,58,0,ATTR,3,301,1,"
        "35.500000,139.250000,10.000000,6.800000";
    for (const TextCase& c : {
             // The last value also checks rounding: 123.45678 must become 123.4568.
             TextCase{"values", {1.0, -2.5, 123.45678}, false, false, "9 ,1.0000,-2.5000,123.4568,\n"},
             TextCase{"noValues", {}, false, false, "9 ,\n"},
             TextCase{"gps", {0.5}, true, false, "9 ,0.5000,2024,5,1,12,0,5.090\n"},
             TextCase{"reicAfterValues", {0.5}, false, true, nullptr},
             TextCase{"reicAfterGps", {}, true, true, nullptr},
         }) {
        SCOPED_TRACE(c.name);
        std::string out;
        PacketContent p;
        p.number = 9;
        p.values = c.values;
        p.gps = c.gps ? &gps : nullptr;
        p.reic = c.reic ? &bulletin : nullptr;
        appendTextPacket(out, p);
        std::string expected;
        // Among the cases with a null expected, the one without GPS has the value 0.5 and the one
        // with GPS has no values, so the gps flag alone picks the right line. The first holds
        // "0.5000,,REIC", with an empty cell between the commas.
        if (c.expected) {
            expected = c.expected;
        } else if (!c.gps) {
            expected = std::string("9 ,0.5000,") + reicText + "\n";
        } else {
            // The seconds cell runs on straight into "REIC".
            expected = std::string("9 ,2024,5,1,12,0,5.090") + reicText + "\n";
        }
        EXPECT_EQ(out, expected);
    }
}

TEST(TextPacket, NumbersIgnoreTheDesktopLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // pointer.
    const std::string saved = previous ? previous : "C";
    // German writes a comma as decimal point, which would split a cell in two, and groups
    // thousands with a point.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    std::string out;
    // 1234567.5 and packet number 1000 are large enough to show any grouping of thousands.
    const double values[] = {12.3456, 1234567.5};
    const GpsTime gps{2024, 5, 1, 12, 0, 5.5};
    PacketContent p;
    p.number = 1000;
    p.values = values;
    p.gps = &gps;
    appendTextPacket(out, p);
    // Restored before the check, so the locale is back for later tests whatever the result.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(out, "1000 ,12.3456,1234567.5000,2024,5,1,12,0,5.500\n");
}

}  // namespace
}  // namespace quelt::shortpacket
