/*
 * Runs a ShortPacketLogger against real files in a temporary folder and checks the bytes they
 * hold. A packet sent with newFile 0 goes on with the open work file; with 1 it starts a new one,
 * and the finished work file becomes the short file. The logger keeps packet number, bulletin,
 * form and GPS stamp between calls, so the order of calls decides the expected bytes.
 */
#include "short_packet_logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "quelt/platform/clock.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

namespace quelt::shortpacket {
namespace {

namespace fs = std::filesystem;

using quelt::testing::readWholeFile;

// Copies with memcpy because the fields are packed: a double at offset 4 is not aligned for a
// direct read. Past the end it gives zero, so check the size before expecting a 0.
template <typename T>
T at(const std::string& bytes, std::size_t offset) {
    T v{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// Card 0 records channels 0 and 3; card 1's switches must not matter.
LoggerSetup twoChannelSetup() {
    LoggerSetup s{};
    s.channelOn[0][0] = 1;
    s.channelOn[3][0] = 1;
    s.channelOn[1][1] = 1;
    s.channelOn[2][0] = 2;  // only exactly 1 records a channel
    return s;
}

// The third SystemTime value is the weekday (3, a Wednesday), which the text form leaves out:
// there the received time reads 2024,5,1,11,59,30.
Bulletin bulletin(std::int32_t valid, std::int32_t infoCounter) {
    Bulletin b;
    b.valid = valid;
    b.infoCounter = infoCounter;
    b.attribute = 2;
    b.receivedTime = SystemTime{2024, 5, 3, 1, 11, 59, 30, 0};
    b.occurrenceTime = SystemTime{2024, 5, 3, 1, 11, 58, 0, 0};
    b.latitude = 35.5;
    return b;
}

// Members are built in the order written, so tmp must stay before the paths and clock before
// scopedClock. The folder is left for the logger to create.
class ShortPacketLoggerTest : public ::testing::Test {
protected:
    testing::TempDir tmp;
    fs::path folder = tmp / "SPcache";
    fs::path work = folder / "work_file.bin";
    fs::path shortFile = folder / "short_file.bin";
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    ShortPacketLogger logger;
    LoggerSetup setup = twoChannelSetup();
    double values[12] = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5};

    int packet(int newFile, int gpsOn = 0, std::uint8_t count = 12) {
        return logger.write(values, folder.c_str(), work.c_str(), shortFile.c_str(), newFile, count, setup, gpsOn);
    }
    std::string workBytes() {
        logger.exit(nullptr, nullptr);  // flush; keep the files
        return readWholeFile(work);
    }
};

// Four bytes of packet number, 8 for each of two channels and a 4-byte end mark make 24. The end
// mark is the packet number plus one: 1 for packet 0, 3 for packet 2.
TEST_F(ShortPacketLoggerTest, BinaryPacketOfTwoChannelsIs24Bytes) {
    ASSERT_EQ(packet(1), 1);
    const std::string bytes = workBytes();
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(at<std::int32_t>(bytes, 0), 0);
    EXPECT_EQ(at<double>(bytes, 4), 0.5);
    EXPECT_EQ(at<double>(bytes, 12), 3.5);
    EXPECT_EQ(at<std::int32_t>(bytes, 20), 1);
}

TEST_F(ShortPacketLoggerTest, ChannelsAtOrAboveCountAreNotRecorded) {
    struct Case {
        std::uint8_t count;
        std::size_t size;
    };
    // Channel 3 needs a count of at least 4, so a count of 3 leaves 4 + 8 + 4 = 16 bytes. 255
    // exceeds the 12 values and must add nothing.
    for (Case c : {Case{0, 8}, Case{3, 16}, Case{4, 24}, Case{12, 24}, Case{255, 24}}) {
        ShortPacketLogger fresh;
        ASSERT_EQ(fresh.write(values, folder.c_str(), work.c_str(), shortFile.c_str(), 1, c.count, setup, 0), 1);
        fresh.exit(nullptr, nullptr);
        EXPECT_EQ(readWholeFile(work).size(), c.size) << int(c.count);
    }
}

// The group adds 76 bytes, making a packet 100 instead of 24. Packets 0 to 2 carry it; form 5
// leaves it out of packet 3 and the switch leaves it out of packet 4, so these start at 300 and
// 324.
TEST_F(ShortPacketLoggerTest, BinaryReicGroupFollowsReicSwitchAndFormNotValidity) {
    logger.setReicGroup(1);
    ASSERT_EQ(packet(1), 1);  // no bulletin yet: a group of zeros
    logger.setBulletin(bulletin(1, 7));
    ASSERT_EQ(packet(0), 1);
    logger.setBulletin(bulletin(0, 99));  // stops nothing in binary; keeps counter 7
    ASSERT_EQ(packet(0), 1);
    logger.setForm(5);  // binary without the REIC group
    ASSERT_EQ(packet(0), 1);
    logger.setForm(0);
    logger.setReicGroup(0);
    ASSERT_EQ(packet(0), 1);

    const std::string bytes = workBytes();
    ASSERT_EQ(bytes.size(), 3u * 100 + 24 + 24);
    EXPECT_EQ(at<std::int32_t>(bytes, 20), 0) << "zeros before the first bulletin";
    EXPECT_EQ(at<std::int32_t>(bytes, 96), 1) << "end mark after the group";
    EXPECT_EQ(at<std::int32_t>(bytes, 100 + 20), 7);
    EXPECT_EQ(at<double>(bytes, 100 + 20 + 44), 35.5);
    EXPECT_EQ(at<std::int32_t>(bytes, 200 + 20), 7) << "the last stored bulletin";
    EXPECT_EQ(at<std::int32_t>(bytes, 300), 3);
    EXPECT_EQ(at<std::int32_t>(bytes, 324), 4);
}

// Unlike binary, text writes no block for packet 0 (no bulletin yet) or packet 2 (valid 0); for
// packet 3 the bulletin is valid but the switch is off. The double comma before REIC is the last
// channel cell's comma followed by the block's own.
TEST_F(ShortPacketLoggerTest, TextReicBlockOnlyWhileBulletinValid) {
    logger.setForm(1);
    logger.setReicGroup(1);
    ASSERT_EQ(packet(1), 1);
    logger.setBulletin(bulletin(1, 7));
    ASSERT_EQ(packet(0), 1);
    logger.setBulletin(bulletin(0, 99));
    ASSERT_EQ(packet(0), 1);
    logger.setReicGroup(0);
    logger.setBulletin(bulletin(1, 8));
    ASSERT_EQ(packet(0), 1);
    EXPECT_EQ(workBytes(),
              "0 ,0.5000,3.5000,\n"
              "1 ,0.5000,3.5000,,REIC,7,2,RXTIME,2024,5,1,11,59,30,OCCTIME,2024,5,1,11,58,0,"
              "ATTR,0,0,0,35.500000,0.000000,0.000000,0.000000\n"
              "2 ,0.5000,3.5000,\n"
              "3 ,0.5000,3.5000,\n");
}

TEST_F(ShortPacketLoggerTest, NumberingRunsOnAcrossFilesUntilRunStart) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(packet(i == 0 ? 1 : 0), 1);
    ASSERT_EQ(packet(1), 1);  // rotation: packets 0..2 become the short file
    const std::string finished = readWholeFile(shortFile);
    ASSERT_EQ(finished.size(), 3u * 24);
    EXPECT_EQ(at<std::int32_t>(finished, 48), 2);
    EXPECT_EQ(at<std::int32_t>(finished, 68), 3);

    // Restarts the numbers but not the file, so packet 0 lands behind packet 3 in the same work
    // file.
    logger.startRun();
    ASSERT_EQ(packet(0), 1);
    const std::string current = workBytes();
    ASSERT_EQ(current.size(), 2u * 24);
    EXPECT_EQ(at<std::int32_t>(current, 0), 3) << "first packet of the second file";
    EXPECT_EQ(at<std::int32_t>(current, 24), 0) << "a run start numbers from 0";
}

// With no work file open there is nothing to rotate, so files left from earlier are not moved; the
// stale work file is emptied, not appended to.
TEST_F(ShortPacketLoggerTest, FirstRotationLeavesExistingShortFileUntouched) {
    fs::create_directories(folder);
    std::ofstream(shortFile) << "earlier short file";
    std::ofstream(work) << "stale work file";
    ASSERT_EQ(packet(1), 1);
    EXPECT_EQ(readWholeFile(shortFile), "earlier short file");
    EXPECT_EQ(workBytes().size(), 24u) << "the work file starts empty";
}

TEST_F(ShortPacketLoggerTest, ExitDeletesBothFilesAndLaterPacketsAreRefused) {
    ASSERT_EQ(packet(1), 1);
    ASSERT_EQ(packet(1), 1);
    ASSERT_TRUE(fs::exists(work));
    ASSERT_TRUE(fs::exists(shortFile));
    logger.exit(work.c_str(), shortFile.c_str());
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(shortFile));
    EXPECT_FALSE(logger.workFileOpen());

    EXPECT_EQ(packet(0), 0);
    EXPECT_FALSE(fs::exists(work));
    logger.exit(work.c_str(), shortFile.c_str());  // a second exit is harmless
    ASSERT_EQ(packet(1), 1) << "a new file after exit works again";
}

TEST_F(ShortPacketLoggerTest, PacketBeforeAnyWorkFileIsRefused) {
    EXPECT_EQ(packet(0), 0);
    EXPECT_EQ(logger.packetNumber(), 0) << "no number is used up";
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ShortPacketLoggerTest, WorkFileThatCannotBeOpenedGivesZeroAndNoFile) {
    std::ofstream(tmp / "SPcache") << "a file where the folder should be";
    EXPECT_EQ(packet(1), 0);
    EXPECT_FALSE(logger.workFileOpen());
    EXPECT_EQ(packet(0), 0);
    EXPECT_EQ(logger.write(values, nullptr, nullptr, nullptr, 1, 12, setup, 0), 0);
}

TEST_F(ShortPacketLoggerTest, FailedRotationKeepsEveryPacketInWorkFile) {
    ASSERT_EQ(packet(1), 1);
    ASSERT_EQ(packet(0), 1);
    fs::create_directories(shortFile / "in-the-way");  // the short file cannot be replaced
    // This call's packet is still written, as number 2, although the call returns 0; packet 3 then
    // follows it in the same file.
    EXPECT_EQ(packet(1), 0) << "the failed rotation is reported";
    EXPECT_TRUE(logger.workFileOpen());
    ASSERT_EQ(packet(0), 1);

    fs::remove_all(shortFile);
    ASSERT_EQ(packet(1), 1);
    const std::string finished = readWholeFile(shortFile);
    ASSERT_EQ(finished.size(), 4u * 24) << "packets 0..3 all reach the short file";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at<std::int32_t>(finished, 24u * i), i);
}

TEST_F(ShortPacketLoggerTest, MissingValuesAreRefused) {
    ASSERT_EQ(packet(1), 1);
    EXPECT_EQ(logger.write(nullptr, folder.c_str(), work.c_str(), shortFile.c_str(), 0, 12, setup, 0), 0);
    EXPECT_EQ(workBytes().size(), 24u);
}

// There is no exit() here: the destructor alone must flush all 50 * 24 = 1200 bytes.
TEST_F(ShortPacketLoggerTest, UnloadKeepsThePacketsWritten) {
    {
        auto scoped = std::make_unique<ShortPacketLogger>();
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(
                scoped->write(values, folder.c_str(), work.c_str(), shortFile.c_str(), i == 0 ? 1 : 0, 12, setup, 0),
                1);
        }
    }
    EXPECT_EQ(readWholeFile(work).size(), 50u * 24);
}

TEST_F(ShortPacketLoggerTest, GpsGroupCarriesStampedTime) {
    logger.setRowInterval(0.1);
    clock.setLocal(platform::LocalTime{2026, 1, 4, 1, 9, 30, 10, 0});
    const GpsTime handed{2024, 5, 1, 12, 0, 5.0};
    // Hands the time over before every packet, because stamping replaces the stored input with the
    // written time. 100 ms on the clock give a step of 0.9 * 0.1 = 0.09 s, under the 0.1 s row
    // interval.
    auto stamped = [&] {
        logger.handOverGps(handed);
        clock.advance(std::chrono::milliseconds(100));
        return packet(logger.workFileOpen() ? 0 : 1, 1);
    };
    ASSERT_EQ(stamped(), 1);  // another minute than the last written time: as handed over
    ASSERT_EQ(stamped(), 1);  // repeated seconds: advanced by 0.09 s
    ASSERT_EQ(stamped(), 1);  // held: advanced again from the last written time
    logger.startRun();        // the run start ends the hold
    ASSERT_EQ(stamped(), 1);  // starts again from the handed-over time

    const std::string bytes = workBytes();
    ASSERT_EQ(bytes.size(), 4u * 52);
    const double expected[] = {5.0, 5.09, 5.18, 5.09};
    for (int i = 0; i < 4; ++i) {
        // The 28-byte group follows the number and two channels: five 4-byte fields from year to
        // minute, then the seconds as a double at g + 20.
        const std::size_t g = 52u * i + 20;
        EXPECT_EQ(at<std::int32_t>(bytes, g), 2024);
        EXPECT_EQ(at<std::int32_t>(bytes, g + 16), 0);
        EXPECT_NEAR(at<double>(bytes, g + 20), expected[i], 1e-9) << "packet " << i;
    }
}

}  // namespace
}  // namespace quelt::shortpacket
