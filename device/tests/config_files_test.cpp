// File layouts of ConfMlt.scp, NtConf.bin and ConfId.cid: exact bytes, round
// trips, and broken, short, missing and unwritable files.
#include "config_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "driver_state.h"
#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"
#include "quelt/platform/text.h"
#include "quelt/testing/temp_dir.h"

namespace quelt::device {
namespace {

namespace fs = std::filesystem;
using quelt::testing::TempDir;

std::vector<std::byte> fileBytes(const fs::path& file) {
    const platform::FileBytes content = platform::readFile(file);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
    // failed read the caller still gets whatever bytes came back.
    EXPECT_EQ(content.status, platform::ReadStatus::Ok) << file;
    return content.bytes;
}

void writeBytes(const fs::path& file, const std::vector<std::byte>& bytes) {
    // A failure here ends this helper but not the test that called it, which runs on with the file
    // as it was.
    ASSERT_TRUE(platform::atomicReplace(file, bytes));
}

std::uint32_t wordAt(const std::vector<std::byte>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // memcpy allows any offset, aligned or not, and takes the word in the machine's own byte
    // order. The caller must keep offset + 4 within the bytes.
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The double fields of a record: a name, the offset and the number of values.
struct DoubleField {
    const char* name;
    std::size_t offset;
    std::size_t count;
};
// This list drives both the finite filling in distinctRecords and the tests for numbers that are
// not finite, so a double added to UnitRecord has to be entered here by hand. The order matters
// too: the load test picks entry 2 by its index.
constexpr DoubleField kDoubleFields[] = {
    {"infrasoundGain", offsetof(UnitRecord, infrasoundGain), 1},
    {"zeroPosition", offsetof(UnitRecord, zeroPosition), 12},
    {"gainPosition", offsetof(UnitRecord, gainPosition), 12},
    {"zeroCoef", offsetof(UnitRecord, zeroCoef), 12},
    {"spanCoef", offsetof(UnitRecord, spanCoef), 12},
    {"afterUpper", offsetof(UnitRecord, afterUpper), 12},
    {"afterLower", offsetof(UnitRecord, afterLower), 12},
    {"beforeUpper", offsetof(UnitRecord, beforeUpper), 12},
    {"beforeLower", offsetof(UnitRecord, beforeLower), 12},
    {"alarmUpper", offsetof(UnitRecord, alarmUpper), 12},
    {"alarmLower", offsetof(UnitRecord, alarmLower), 12},
    {"preScale", offsetof(UnitRecord, preScale), 12},
};

// Every byte differs from its neighbours, so a shifted or partial copy
// shows; the doubles are kept finite, as a good file holds them.
RecordSet distinctRecords() {
    RecordSet records{};
    for (std::size_t card = 0; card < 4; ++card) {
        auto* raw = reinterpret_cast<unsigned char*>(&records[card]);
        // The cast keeps the low eight bits: byte 40 of card 1 is 280 + 31 = 311, stored as 55.
        // Neighbours differ by 7 and the same byte of two adjacent cards by 31, so a swapped
        // record shows as well.
        for (std::size_t i = 0; i < sizeof(UnitRecord); ++i) raw[i] = static_cast<unsigned char>(i * 7 + card * 31);
        for (const DoubleField& field : kDoubleFields) {
            for (std::size_t k = 0; k < field.count; ++k) {
                double value = 0.0;
                std::memcpy(&value, raw + field.offset + 8 * k, 8);
                // On a little-endian machine byte 7 of a double holds the sign and the upper
                // exponent bits. Bit 0x40 is set in every infinity and NaN, so the XOR clears it
                // and the value becomes finite.
                if (!std::isfinite(value)) raw[field.offset + 8 * k + 7] ^= 0x40;  // exponent no longer all ones
            }
        }
    }
    return records;
}

// ---- ConfMlt.scp ----------------------------------------------------------

TEST(ConfMltFile, LayoutIsMagicVersionFourRecordsEndMark) {
    const RecordSet records = distinctRecords();
    const std::vector<std::byte> bytes = encodeConfMlt(records);
    // 8 bytes of header, 4 records of 1360 bytes and a 4-byte end mark make 5452. The sizes are
    // written as numbers, not as sizeof, so a change of UnitRecord that would alter the file
    // layout fails here.
    ASSERT_EQ(bytes.size(), 5452u);
    const unsigned char magic[4] = {0x6B, 0xF0, 0x4E, 0x95};
    EXPECT_EQ(std::memcmp(bytes.data(), magic, 4), 0);
    EXPECT_EQ(wordAt(bytes, 4), 1u);
    for (std::size_t card = 0; card < 4; ++card) {
        // Records follow each other without gaps: card 2 starts at 8 + 2 * 1360 = 2728.
        EXPECT_EQ(std::memcmp(bytes.data() + 8 + 1360 * card, &records[card], 1360), 0) << "card " << card;
    }
    EXPECT_EQ(std::memcmp(bytes.data() + 5448, magic, 4), 0);

    RecordSet back{};
    // ASSERT, because comparing the decoded records makes no sense after a failed decode.
    ASSERT_EQ(decodeConfMlt(bytes, back), ErrorCode::none);
    EXPECT_EQ(std::memcmp(&back, &records, sizeof records), 0);
}

TEST(ConfMltFile, BrokenFilesGiveTheirCodeAndChangeNothing) {
    const std::vector<std::byte> good = encodeConfMlt(distinctRecords());
    // Both helpers work on copies of the good file, so each case has a single defect and its code
    // can be traced to that defect.
    auto cut = [&](std::size_t n) { return std::vector<std::byte>(good.begin(), good.begin() + n); };
    auto with = [&](std::size_t offset, std::uint32_t value) {
        std::vector<std::byte> b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    std::vector<std::byte> longer = good;
    longer.push_back(std::byte{0});

    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::uint32_t code;
    };
    // The codes show the order of the checks: 588 for the magic, 589 for the version, 590 for what
    // follows. A file that ends early gets the code of the first part it lacks, so four bytes give
    // 589 and eight give 590. The wrong magic differs from the right one in its first byte alone,
    // 0x6C for 0x6B.
    const Case cases[] = {
        {"empty", {}, 588},
        {"three bytes", cut(3), 588},
        {"wrong magic", with(0, 0x954EF06Cu), 588},
        {"magic only", cut(4), 589},
        {"version 2", with(4, 2), 589},
        {"version 0", with(4, 0), 589},
        {"header only", cut(8), 590},
        {"one record", cut(8 + 1360), 590},
        {"end mark missing", cut(5448), 590},
        {"end mark cut", cut(5451), 590},
        {"wrong end mark", with(5448, 0), 590},
        {"one byte too many", longer, 590},
    };
    for (const Case& c : cases) {
        RecordSet records{};
        // A fill that is not zero also reveals a decoder that clears its output before it fails.
        std::memset(&records, 0x5C, sizeof records);
        EXPECT_EQ(static_cast<std::uint32_t>(decodeConfMlt(c.bytes, records)), c.code) << c.name;
        const auto* raw = reinterpret_cast<const unsigned char*>(&records);
        for (std::size_t i = 0; i < sizeof records; ++i) ASSERT_EQ(raw[i], 0x5C) << c.name << " byte " << i;
    }
}

std::vector<std::byte> withDouble(std::vector<std::byte> bytes, std::size_t card, const DoubleField& field,
                                  std::size_t index, double value) {
    // The file is passed by value, so the caller's good bytes stay as they are. The 8 skips magic
    // and version; index must be below field.count, or the value lands in a neighbouring field.
    std::memcpy(bytes.data() + 8 + sizeof(UnitRecord) * card + field.offset + 8 * index, &value, 8);
    return bytes;
}

TEST(ConfMltFile, ANumberThatIsNotFiniteInAnyDoubleFieldMakesTheFileBroken) {
    const std::vector<std::byte> good = encodeConfMlt(distinctRecords());
    // Both signs are tried, since the sign bit must not affect the outcome.
    const double notFinite[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // 12 fields, 2 places and 4 values give 96 broken files. Taking the two outer ends catches a
    // check that stops one card or one value short; for infrasoundGain, with its single value,
    // both indexes are 0.
    for (const DoubleField& field : kDoubleFields) {
        // The first value of card 0's field and the last of card 3's.
        for (const auto& [card, index] : {std::pair<std::size_t, std::size_t>{0, 0}, {3, field.count - 1}}) {
            for (double value : notFinite) {
                RecordSet records{};
                std::memset(&records, 0x5C, sizeof records);
                EXPECT_EQ(decodeConfMlt(withDouble(good, card, field, index, value), records), ErrorCode::confEndMark)
                    << field.name << " card " << card << " value " << value;
                const auto* raw = reinterpret_cast<const unsigned char*>(&records);
                for (std::size_t i = 0; i < sizeof records; ++i)
                    ASSERT_EQ(raw[i], 0x5C) << field.name << " card " << card << " byte " << i;
            }
        }
    }
}

TEST(ConfMltFile, ExtremeFiniteNumbersStillLoad) {
    const std::vector<std::byte> good = encodeConfMlt(distinctRecords());
    // The largest magnitudes rule out a range limit in the check. denorm_min and -0.0 are finite
    // but not normal numbers, so a check built on std::isnormal would wrongly refuse them.
    const double finite[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::denorm_min(), -0.0};
    for (const DoubleField& field : kDoubleFields) {
        for (double value : finite) {
            RecordSet records{};
            EXPECT_EQ(decodeConfMlt(withDouble(good, 1, field, 0, value), records), ErrorCode::none)
                << field.name << " " << value;
        }
    }
}

// Through the library's load, as start-up calls it: the store keeps what it
// held, the load reports a file error and the end-mark code.
TEST(ConfMltFile, LoadOfANotFiniteNumberChangesNothingInTheStore) {
    // The record store outlives a single test, so it is reset before the test and again at its
    // end.
    resetDriverStateForTesting();
    TempDir dir;
    platform::RecordingMessageHandler messages;
    // Must be declared after messages: it is built from the recorder and has to be destroyed
    // before it.
    platform::ScopedMessageHandler scope{messages};
    const RecordSet records = distinctRecords();
    for (std::uint8_t card = 0; card < 4; ++card) vDbWrite(records[card], card);
    RecordSet changed = distinctRecords();
    // Makes each record in the file differ from the stored one. Without this a load that did copy
    // records would leave the same bytes and go unnoticed.
    for (auto& rec : changed) rec.clockDivider += 7;
    const fs::path file = dir / "ConfMlt.scp";
    // The infinity sits in card 2, in gainPosition[5]. Cards 0 and 1 are good and come first, so a
    // load that stored card by card would already have changed them when it met the bad value.
    writeBytes(file,
               withDouble(encodeConfMlt(changed), 2, kDoubleFields[2], 5, std::numeric_limits<double>::infinity()));

    EXPECT_EQ(bQueltSystemLoad(file.c_str(), UnitAddressTable{}), 0);
    // Starts at 0 so that the expected 1 can only come from the call.
    std::uint8_t loadStatus = 0;
    bQueltBootStatus(0, &loadStatus);
    EXPECT_EQ(loadStatus, 1);
    for (std::uint8_t card = 0; card < 4; ++card) {
        UnitRecord rec{};
        vDbRead(&rec, card);
        EXPECT_EQ(std::memcmp(&rec, &records[card], sizeof rec), 0) << "card " << card;
    }
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Quelt config file end mark error"});
    resetDriverStateForTesting();
}

// ---- NtConf.bin -----------------------------------------------------------

struct NtBuffers {
    // Sized as the file's slots: 10 texts of 256 bytes, then 72 bytes of options, then 48 names of
    // 255 bytes, 12 for each of 4 cards.
    char texts[10][256];
    NtConfOptions options;
    char names[48][255];

    NtBuffers() {
        // The fills contain no terminator and no default value, so a slot or option that a read
        // leaves alone is easy to tell from one it has set.
        std::memset(texts, '#', sizeof texts);
        std::memset(&options, 0x33, sizeof options);
        std::memset(names, '#', sizeof names);
    }
    void read(const fs::path& file) {
        // Ten arguments of the same type, so the compiler would not notice a swap. texts[n]
        // belongs to the slot at file offset 256 * n, here and in write.
        vConfigRead(file.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                    texts[8], texts[9], &options, names);
    }
    void write(const fs::path& file) const {
        vConfigWrite(file.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                     texts[8], texts[9], options, names);
    }
    // strnlen bounds the scan, because a buffer that was not read into is all '#' and has no end.
    std::string text(int i) const { return std::string(texts[i], strnlen(texts[i], 256)); }
    std::string name(int card, int channel) const {
        // Names are stored card by card: card 1, channel 10 is slot 22.
        return std::string(names[card * 12 + channel], strnlen(names[card * 12 + channel], 255));
    }
};

NtBuffers sampleSettings() {
    NtBuffers b;
    const char* texts[10] = {"ftp.one.example", "alice", "s3cret!", "/upload", "site1",
                             "ftp.two.example", "bob",   "hunter2", "/data",   "site2"};
    for (int i = 0; i < 10; ++i) platform::copyToSlot(b.texts[i], 256, texts[i]);
    // Starts from the defaults and then moves away from them, for instance 250 for 100 ms and 1.25
    // for 2.0, so a read that fell back to defaults cannot pass the round trip.
    b.options = defaultNtConfOptions();
    b.options.ringBufferMode = 1;
    b.options.samplingTimeMs = 250;
    b.options.infrasoundFactor = 1.25;
    b.options.reserved1 = 11;
    b.options.reserved2 = 22;
    for (int i = 0; i < 48; ++i) platform::copyToSlot(b.names[i], 255, "channel " + std::to_string(i));
    return b;
}

class NtConfFile : public ::testing::Test {
protected:
    // Members are built in this order and need it: file uses dir, and scope uses messages. Each
    // test gets its own folder and an empty recorder.
    TempDir dir;
    fs::path file = dir / "NtConf.bin";
    platform::RecordingMessageHandler messages;
    platform::ScopedMessageHandler scope{messages};
};

TEST_F(NtConfFile, LayoutMasksTextsOnlyAndRoundTripsByteExact) {
    const NtBuffers written = sampleSettings();
    written.write(file);
    EXPECT_TRUE(messages.boxes().empty());
    const std::vector<std::byte> bytes = fileBytes(file);
    // 10 * 256 + 72 + 48 * 255 = 14872, with no header and no end mark.
    ASSERT_EQ(bytes.size(), 14872u);

    // "alice" in ftp1Login: bytes 256-511 are the mask except where the text is.
    for (std::size_t n = 0; n < 256; ++n) {
        // The bytes behind the text count as 0, and 0 XOR mask is the mask byte itself: n = 9 must
        // hold kNtConfMask[1]. As 256 is a multiple of 8, the mask starts afresh with each slot.
        const std::uint8_t plain = n < 5 ? static_cast<std::uint8_t>("alice"[n]) : 0;
        ASSERT_EQ(std::to_integer<std::uint8_t>(bytes[256 + n]), plain ^ kNtConfMask[n % 8]) << n;
    }
    // The password never stands in the file as plain text.
    const std::string all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(all.find("s3cret!"), std::string::npos);
    EXPECT_EQ(all.find("hunter2"), std::string::npos);
    // Options and names in clear at their offsets.
    EXPECT_EQ(std::memcmp(bytes.data() + 2560, &written.options, 72), 0);
    // Slot 22 starts at 2632 + 255 * 22 = 8242. The 11 bytes are the ten characters and their
    // terminator.
    EXPECT_EQ(std::memcmp(bytes.data() + 2632 + 255 * (12 * 1 + 10), "channel 22", 11), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the file; 0777 strips the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    NtBuffers back;
    back.read(file);
    EXPECT_TRUE(messages.boxes().empty());
    // Compares whole slots, so the bytes behind each terminator have to come back unchanged too.
    EXPECT_EQ(std::memcmp(back.texts, written.texts, sizeof back.texts), 0);
    EXPECT_EQ(std::memcmp(&back.options, &written.options, 72), 0);
    EXPECT_EQ(std::memcmp(back.names, written.names, sizeof back.names), 0);

    // Writing the settings just read must give the same file again, so opening and saving without
    // an edit changes no byte.
    const fs::path again = dir / "again.bin";
    back.write(again);
    EXPECT_EQ(fileBytes(again), bytes);
}

TEST_F(NtConfFile, MissingFileGivesDefaultsAndIsCreated) {
    NtBuffers b;
    // Set before the read because the defaults leave these two words to the caller. The other
    // options still hold the constructor's 0x33 fill, so the zeros checked below must have been
    // written by the read.
    b.options.reserved1 = 7;
    b.options.reserved2 = 8;
    b.read(file);
    // ASSERT guards the access to boxes()[0] below, which needs at least one entry.
    ASSERT_EQ(messages.texts(),
              std::vector<std::string>{"The configuration file can't be opened, so it will be initialized."});
    EXPECT_EQ(messages.boxes()[0].caption, "Error");

    EXPECT_EQ(b.options.samplingTimeMs, 100u);
    EXPECT_EQ(b.options.retryCycle, 20u);
    EXPECT_EQ(b.options.infrasoundFactor, 2.0);
    EXPECT_EQ(b.options.clockDividerSetting, 32767);
    EXPECT_EQ(b.options.csvHeader, 1);
    for (int32_t v : {b.options.shortFileCsv, b.options.shortFileTransfer, b.options.infrasoundMode, b.options.saveDi,
                      b.options.ftp1Enabled, b.options.ftp2Enabled, b.options.alarmMail, b.options.gpsUsed,
                      b.options.ringBufferMode, b.options.autoStart}) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(b.options.reserved1, 7);  // the caller's reserved words are kept
    EXPECT_EQ(b.options.reserved2, 8);
    const char* texts[10] = {kDefaultFtpServer, "ccc", "kpq", "eee", "99",
                             kDefaultFtpServer, "ccc", "kpq", "eee", "99"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.text(i), texts[i]) << i;
    // Default names are built from the card and then the channel, both counted from 0; the three
    // samples include the first and the last channel of the table.
    EXPECT_EQ(b.name(1, 10), "測定io1-ch10");
    EXPECT_EQ(b.name(3, 11), "測定io3-ch11");
    EXPECT_EQ(b.name(0, 0), "測定io0-ch0");

    // The read itself has created the file, at full size, and the second read finds the same
    // defaults in it.
    ASSERT_EQ(fileBytes(file).size(), 14872u);
    NtBuffers back;
    back.read(file);
    EXPECT_EQ(messages.texts().size(), 1u);  // read without a second box
    EXPECT_EQ(std::memcmp(&back.options, &b.options, 72), 0);
    EXPECT_EQ(back.name(1, 10), "測定io1-ch10");
}

TEST_F(NtConfFile, ZeroSlotReadsAsTheMaskAndStaysTerminated) {
    NtBuffers written = sampleSettings();
    written.write(file);
    std::vector<std::byte> bytes = fileBytes(file);
    // Slot 2 starts at 2 * 256 = 512. Unmasking a zero byte gives the mask byte, so the slot does
    // not read as an empty text.
    std::memset(bytes.data() + 512, 0, 256);  // ftp1Password slot all zeros in the file
    writeBytes(file, bytes);

    NtBuffers b;
    b.read(file);
    // Stops at 254, since byte 255 has to be the terminator whatever the file holds there.
    for (std::size_t n = 0; n < 255; ++n) ASSERT_EQ(static_cast<std::uint8_t>(b.texts[2][n]), kNtConfMask[n % 8]) << n;
    EXPECT_EQ(b.texts[2][255], '\0');  // never read past the slot
    EXPECT_EQ(b.text(1), "alice");
}

TEST_F(NtConfFile, LongTextsAreCutAtACharacterBoundary) {
    NtBuffers b = sampleSettings();
    // 1 + 200 + 40 = 241 bytes, then seven characters of three bytes in UTF-8, 262 in all. Four of
    // them end at byte 253 and the fifth would end at 256, past the 255 bytes a slot has for text.
    const std::string longText = "x" + std::string(200, 'a') + std::string(40, 'b') + "日本語テキスト";  // > 255 bytes
    vConfigWrite(file.c_str(), longText.c_str(), "", "", "", "", "", "", "", "", "", b.options, b.names);
    NtBuffers back;
    back.read(file);
    const std::string got = back.text(0);
    EXPECT_LE(got.size(), 255u);
    EXPECT_EQ(got, longText.substr(0, got.size()));
    EXPECT_GE(got.size(), 253u);  // cut at most one three-byte character short
}

TEST_F(NtConfFile, BrokenFileGivesDefaultsAndIsKept) {
    sampleSettings().write(file);
    std::vector<std::byte> bytes = fileBytes(file);
    // Empty, texts without options and names, one byte short and one byte long: the size has to
    // match exactly. At 2560 bytes all texts are complete, yet none may be used.
    for (std::size_t size : {std::size_t{0}, std::size_t{2560}, std::size_t{14871}, std::size_t{14873}}) {
        std::vector<std::byte> broken = bytes;
        broken.resize(size, std::byte{0x11});
        writeBytes(file, broken);
        // The recorder keeps boxes from earlier rounds, so without this the comparison would fail
        // from the second size on.
        messages.clear();
        NtBuffers b;
        b.read(file);
        ASSERT_EQ(messages.texts(),
                  std::vector<std::string>{"The configuration file is broken, so the default settings are used."})
            << size;
        EXPECT_EQ(b.options.samplingTimeMs, 100u) << size;  // defaults, nothing half-applied
        // The file had "alice" in this slot, so "ccc" shows that the text came from the defaults.
        EXPECT_EQ(b.text(1), "ccc") << size;
        EXPECT_EQ(fileBytes(file), broken) << size;  // the operator's file is not overwritten
    }
}

TEST_F(NtConfFile, UnreadableFileIsNeverOverwrittenWithDefaults) {
    // A folder in the file's place makes the read fail for root as well, which taking away
    // permissions would not.
    ASSERT_TRUE(fs::create_directory(file));  // exists, cannot be read as a file
    NtBuffers b;
    b.read(file);
    ASSERT_EQ(messages.texts(),
              std::vector<std::string>{"The configuration file can't be read, so the default settings are used."});
    EXPECT_EQ(b.options.retryCycle, 20u);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(NtConfFile, WriteFailureIsReportedAndLeavesTheOldFile) {
    const fs::path missingFolder = dir / "no-such-folder" / "NtConf.bin";
    sampleSettings().write(missingFolder);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"The configuration file can't be saved."});

    // A missing file in a folder that cannot take it: defaults, the first
    // box, then the failed save.
    messages.clear();
    NtBuffers b;
    // The caller still gets usable defaults although they could not be saved; the second box is
    // the only sign of the failed save.
    b.read(missingFolder);
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{"The configuration file can't be opened, so it will be initialized.",
                                        "The configuration file can't be saved."}));
    EXPECT_EQ(b.options.samplingTimeMs, 100u);
}

// ---- ConfId.cid -----------------------------------------------------------

UnitAddressTable sampleTable() {
    UnitAddressTable t{};
    for (int i = 0; i < 4; ++i) {
        t.ip1[i] = 127;
        t.ip2[i] = 0;
        t.ip3[i] = 0;
        t.ip4[i] = 1 + i;
        t.port[i] = 9000 + i;
        t.inUse[i] = i % 2;
    }
    return t;
}

class CardIdFile : public NtConfFile {
protected:
    // Uses the folder and the recorder of the base class, which is built first, so dir is ready
    // here.
    fs::path cid = dir / "ConfId.cid";
};

TEST_F(CardIdFile, RoundTripIsTheRaw96Bytes) {
    const UnitAddressTable t = sampleTable();
    ASSERT_EQ(bWriteCardID(t, cid.c_str()), 1);
    const std::vector<std::byte> bytes = fileBytes(cid);
    // Six arrays of four 4-byte integers. The file is ordered by field and not by card, so the
    // port of card 2 is at 64 + 4 * 2 = 72.
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(std::memcmp(bytes.data(), &t, 96), 0);
    EXPECT_EQ(wordAt(bytes, 48 + 4 * 3), 4u);     // ip4 of card 3
    EXPECT_EQ(wordAt(bytes, 64 + 4 * 2), 9002u);  // port of card 2
    EXPECT_EQ(wordAt(bytes, 80 + 4 * 1), 1u);     // inUse of card 1

    UnitAddressTable back{};
    ASSERT_EQ(bReadCardID(&back, cid.c_str()), 1);
    EXPECT_EQ(std::memcmp(&back, &t, 96), 0);
    EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(CardIdFile, MissingShortOrLongFileLeavesTheTableUntouched) {
    struct Case {
        const char* name;
        long size;  // -1 = no file
        // The text names VKL_IP_CONF.bin whatever path the caller passes; a wrong size and a
        // failed open differ in their wording.
        const char* box;
    };
    const Case cases[] = {
        {"missing", -1, "VKL_IP_CONF.bin file open error. (read)"},
        {"empty", 0, "VKL_IP_CONF.bin file is broken. (read)"},
        {"short", 95, "VKL_IP_CONF.bin file is broken. (read)"},
        {"long", 97, "VKL_IP_CONF.bin file is broken. (read)"},
    };
    for (const Case& c : cases) {
        // Removes the previous case's file, so that "missing" holds whatever the order of the
        // cases.
        platform::deleteFile(cid);
        // Filled with 0x01, which differs from the sample table, so even a partial copy into it
        // would show.
        if (c.size >= 0) writeBytes(cid, std::vector<std::byte>(static_cast<std::size_t>(c.size), std::byte{0x01}));
        messages.clear();
        const UnitAddressTable before = sampleTable();
        UnitAddressTable t = before;
        EXPECT_EQ(bReadCardID(&t, cid.c_str()), 0) << c.name;
        EXPECT_EQ(std::memcmp(&t, &before, 96), 0) << c.name;
        ASSERT_EQ(messages.boxes().size(), 1u) << c.name;
        EXPECT_EQ(messages.boxes()[0].text, c.box) << c.name;
        EXPECT_EQ(messages.boxes()[0].caption, "Error") << c.name;
    }
}

TEST_F(CardIdFile, ReadOnlyFileCountsAsNotOpened) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
    ASSERT_EQ(bWriteCardID(sampleTable(), cid.c_str()), 1);
    // Replaces the whole mode, so the owner loses the right to write.
    fs::permissions(cid, fs::perms::owner_read);
    UnitAddressTable t{};
    // Reading fails although the content is good and readable: bReadCardID accepts just a file
    // that may also be written.
    EXPECT_EQ(bReadCardID(&t, cid.c_str()), 0);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"VKL_IP_CONF.bin file open error. (read)"});
    EXPECT_EQ(bWriteCardID(sampleTable(), cid.c_str()), 0);
}

TEST_F(CardIdFile, WriteFailureIsReported) {
    EXPECT_EQ(bWriteCardID(sampleTable(), (dir / "missing" / "ConfId.cid").c_str()), 0);
    // The path exists but is a folder, a second way to fail, reported with the same text as the
    // missing folder above.
    EXPECT_EQ(bWriteCardID(sampleTable(), dir.path().c_str()), 0);  // a folder is in the way
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"VKL_IP_CONF.bin file open error. (write)",
                                                          "VKL_IP_CONF.bin file open error. (write)"}));
}

}  // namespace
}  // namespace quelt::device
