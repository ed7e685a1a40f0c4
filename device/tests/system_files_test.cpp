// Loading and storing ConfMlt.scp with cards up and down, and broken files.
#include "cards_fixture.h"

#include <cstring>

#include "config_files.h"
#include "quelt/platform/files.h"

#include "QueltScp.h"

namespace quelt::device::testing {
namespace {

namespace fs = std::filesystem;

// Fills the record store with known values, runs the system store or load on a file in a temporary
// folder, then compares the file's bytes, the store and the simulated units' traffic with what
// went in. One path goes from store to file and back, and another feeds in damaged files. The rest
// bring cards up on load or stop and close them on store. The tests share the global driver state
// and the message recorder, so a test that needs factory records or an empty box list partway
// through resets them first.
RecordSet storeContents() {
    RecordSet records;
    for (std::uint8_t card = 0; card < 4; ++card) vDbRead(&records[card], card);
    return records;
}

bool sameRecords(const RecordSet& a, const RecordSet& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Records whose every channel keeps scaling off, so a load that brings the
// cards up leaves them byte for byte as they were.
RecordSet distinctRecords() {
    RecordSet records;
    for (std::uint8_t card = 0; card < 4; ++card) {
        UnitRecord& r = records[card];
        // Defaults go in first because they would otherwise overwrite the distinct values below.
        // Card 2, for example, ends up with clockDivider 1002, infrasoundGain 2.5 and zeroCoef[0]
        // 2.01, so records swapped between cards show up.
        vQueltHardwareDefault(&r);
        r.runFlag = 1;
        r.clockDivider = 1000 + card;
        r.infrasoundGain = 0.5 + card;
        for (int k = 0; k < 12; ++k) {
            r.zeroCoef[k] = 0.01 * (k + 1) + card;
            r.spanCoef[k] = 1.0 + 0.001 * k;
            r.alarmMode[k] = k % 6;
        }
    }
    return records;
}

void putIntoStore(const RecordSet& records) {
    for (std::uint8_t card = 0; card < 4; ++card) vDbWrite(records[card], card);
}

std::vector<std::byte> bytesOf(const fs::path& file) { return platform::readFile(file).bytes; }

class SystemFiles : public CardsTest {
protected:
    fs::path conf = dir / "ConfMlt.scp";
    std::uint8_t loadStatus() {
        // Starts at a value no test expects, so a call that leaves the status unwritten cannot
        // pass for 0, 1 or 2.
        std::uint8_t status = 0xFF;
        bQueltBootStatus(0, &status);
        return status;
    }
};

TEST_F(SystemFiles, StoreThenLoadRestoresEverySlotByteForByte) {
    const RecordSet records = distinctRecords();
    putIntoStore(records);
    ASSERT_EQ(bQueltSystemStore(conf.c_str(), table), 1) << boxTexts();
    EXPECT_EQ(bytesOf(conf), encodeConfMlt(records));

    resetDriverStateForTesting();  // back to the factory records
    // Guards the test itself: if the store still held the distinct records, a load that did
    // nothing would pass.
    ASSERT_FALSE(sameRecords(storeContents(), records));
    ASSERT_EQ(bQueltSystemLoad(conf.c_str(), table), 1) << boxTexts();
    EXPECT_EQ(loadStatus(), 0);
    EXPECT_TRUE(sameRecords(storeContents(), records));
    EXPECT_TRUE(messages.boxes().empty()) << boxTexts();
}

TEST_F(SystemFiles, BrokenFilesFailWithTheirCodeAndChangeNothing) {
    const std::vector<std::byte> good = encodeConfMlt(distinctRecords());
    // The length must not exceed good.size(), since the end iterator is not checked.
    auto cut = [&](std::size_t n) { return std::vector<std::byte>(good.begin(), good.begin() + n); };
    std::vector<std::byte> badEnd = good;
    // Byte 5450 lies beyond the 5448 bytes that the "end mark missing" case keeps, so this damages
    // the end mark and leaves the records intact.
    badEnd[5450] = std::byte{0};
    std::vector<std::byte> longer = good;
    longer.resize(good.size() + 100);

    struct Case {
        const char* name;
        // Zero means the bytes are written as they are; it is not their length, which is why the
        // truncated and overlong cases also carry 0.
        int size;  // -1: no file; -2: a folder in its place
        std::vector<std::byte> bytes;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"missing", -1, {}, 587},           {"a folder", -2, {}, 587},       {"empty", 0, {}, 588},
        {"magic only", 0, cut(4), 589},     {"header only", 0, cut(8), 590}, {"end mark missing", 0, cut(5448), 590},
        {"wrong end mark", 0, badEnd, 590}, {"too long", 0, longer, 590},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Clears what the previous case left, including the folder, which would otherwise stand
        // where the next case writes its file.
        fs::remove_all(conf, ec);
        if (c.size == -2) fs::create_directory(conf);
        if (c.size >= 0) {
            ASSERT_TRUE(platform::atomicReplace(conf, c.bytes));
        }
        resetDriverStateForTesting();
        messages.clear();
        // Taken after the reset, so the comparison below is against factory records, which differ
        // from those in the damaged files.
        const RecordSet before = storeContents();

        EXPECT_EQ(bQueltSystemLoad(conf.c_str(), table), 0) << c.name;
        EXPECT_EQ(loadStatus(), 1) << c.name;
        EXPECT_TRUE(sameRecords(storeContents(), before)) << c.name << ": a broken file must not be half-applied";
        ASSERT_EQ(messages.texts(), std::vector<std::string>{errorCodeText(static_cast<ErrorCode>(c.code))}) << c.name;
        EXPECT_EQ(messages.boxes()[0].caption, kErrorCaption);
        EXPECT_EQ(messages.beeps(), 1) << c.name;
    }
}

// The file is never created here, so the load fails as in the "missing" case, but with boxes
// silenced; the status must still report it.
TEST_F(SystemFiles, SilencedLoadFailsWithoutABox) {
    vQueltErrorMessageStop(1);
    EXPECT_EQ(bQueltSystemLoad(conf.c_str(), table), 0);
    EXPECT_EQ(loadStatus(), 1);
    EXPECT_TRUE(messages.boxes().empty());
}

TEST_F(SystemFiles, LoadBringsUpTheCardsInUseAndGoesOnPastAFailedOne) {
    auto& down = addUnit(0);
    auto& up = addUnit(2);
    down.setRefuseConnections(true);
    RecordSet records = distinctRecords();
    // A stale scaling factor in the file is recomputed for a card that comes up.
    records[2].sensorType[1] = 22;
    records[2].scaleOn[1] = 1;
    records[2].beforeUpper[1] = 10000;
    records[2].beforeLower[1] = -10000;
    records[2].afterUpper[1] = 100;
    records[2].afterLower[1] = 0;
    // Deliberately disagrees with the range fields above, so the value can only come out right if
    // the load computes it again.
    records[2].preScale[1] = 123.0;
    ASSERT_TRUE(platform::atomicReplace(conf, encodeConfMlt(records)));
    vQueltErrorMessageStop(1);

    EXPECT_EQ(bQueltSystemLoad(conf.c_str(), table), 0);
    // Status 2 sets a card that failed to come up apart from status 1, where the file itself was
    // rejected and no record changed.
    EXPECT_EQ(loadStatus(), 2);
    std::uint8_t status = 0;
    EXPECT_EQ(bQueltBootStatus(0, &status), 0);
    EXPECT_EQ(bQueltBootStatus(2, &status), 1);
    EXPECT_EQ(driverState().cardOpen[0], 0);
    EXPECT_EQ(driverState().cardOpen[2], 1);

    // Card 2 received its run configuration (clock divider first).
    const auto writes = writesAfter(13, 2);
    ASSERT_GE(writes.size(), 13u);
    // 1002 is 1000 + card from distinctRecords, which also shows that card 2 was sent its own
    // record.
    EXPECT_EQ(writes[0], (std::pair<std::uint8_t, std::uint32_t>{1, 1002}));
    UnitRecord rec{};
    vDbRead(&rec, 2);
    EXPECT_EQ(rec.preScale[1], dQueltPreScall(22, 100, 0, 10000, -10000));
    EXPECT_EQ(rec.preScale[0], 1.0);
    // Card 0's record is the file's even though the card stayed down.
    vDbRead(&rec, 0);
    EXPECT_EQ(std::memcmp(&rec, &records[0], sizeof rec), 0);
    EXPECT_EQ(up.openConnections(), 1);
}

TEST_F(SystemFiles, StoreStopsAndClosesTheCardsInUse) {
    auto& u = addUnit(0);
    addUnit(1);
    const RecordSet records = distinctRecords();
    putIntoStore(records);
    openCard(0);  // card 1 is in use but not open

    EXPECT_EQ(bQueltSystemStore(conf.c_str(), table), 0);  // card 1 could not take the stop
    // The return of 0 does not mean that no file was written: the file is complete and still holds
    // runFlag 1, although the stop clears that flag in the store.
    EXPECT_EQ(bytesOf(conf), encodeConfMlt(records));      // the records as before the stop (runFlag 1)
    EXPECT_EQ(driverState().cardOpen[0], 0);
    const auto writes = writesAfter(26);
    // Two passes of 13 register writes each, the same count that a load sends to a card.
    ASSERT_GE(writes.size(), 26u);
    // The stop copy and then the record itself, both with the run bit clear.
    for (const auto& [reg, value] : writes) {
        if (reg == 5) {
            EXPECT_EQ(value & 0x100u, 0u);
        }
    }
    UnitRecord rec{};
    vDbRead(&rec, 0);
    EXPECT_EQ(rec.runFlag, 0);
    EXPECT_TRUE(u.waitForEvents(26, 1s));
}

TEST_F(SystemFiles, StoreThatCannotWriteLeavesTheCardsRunning) {
    auto& u = addUnit(0);
    openCard(0);
    const fs::path nowhere = dir / "missing" / "ConfMlt.scp";
    EXPECT_EQ(bQueltSystemStore(nowhere.c_str(), table), 0);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{errorCodeText(ErrorCode::confOpen)});
    EXPECT_EQ(driverState().cardOpen[0], 1);
    // Nothing can be waited for when no write is expected, so this gives a stray one time to reach
    // the unit before the check.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(u.writes().empty());
    EXPECT_FALSE(fs::exists(nowhere));

    // A folder where the file should be is not replaced either.
    messages.clear();
    fs::create_directory(conf);
    EXPECT_EQ(bQueltSystemStore(conf.c_str(), table), 0);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{errorCodeText(ErrorCode::confOpen)});
    EXPECT_TRUE(fs::is_directory(conf));
}

TEST_F(SystemFiles, FailedStoreKeepsTheOldFile) {
    const RecordSet first = distinctRecords();
    putIntoStore(first);
    ASSERT_EQ(bQueltSystemStore(conf.c_str(), table), 1);
    const std::vector<std::byte> before = bytesOf(conf);
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    // Without write permission on the folder no new file can be created in it, while the existing
    // one stays readable.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Puts factory records in the store, so a file replaced by mistake would differ from the bytes
    // saved above.
    resetDriverStateForTesting();
    // Must not be an ASSERT: leaving the test here would skip restoring the folder's permissions.
    EXPECT_EQ(bQueltSystemStore(conf.c_str(), table), 0);
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(bytesOf(conf), before);
}

}  // namespace
}  // namespace quelt::device::testing
