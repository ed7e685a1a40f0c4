// The recording hand-offs of a measurement: 4096 rows a CSV file with the
// finished file uploaded at the change, 64 packets a short file, a trend
// marker every 257th column.
#include "cycle_fixture.h"

#include <cstring>
#include <fstream>

#include "dialogs/project/project_file.h"

#include "QueltTrlogMl.h"

namespace quelt::logger::testing {
namespace {

TEST_F(CycleTest, The4097thRowOpensTheSecondFileAndTheFirstIsUploadedToBothTargets) {
    FtpTestServer server(serverDir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    useFtp(server, /*second=*/true);
    steadyUnit(0, 100);
    steadyUnit(1, 200);
    startIdle();
    backend.clock().setLocal({2026, 3, 2, 31, 23, 59, 58, 0});
    ASSERT_TRUE(press());
    cycles(1);
    backend.clock().setLocal({2026, 4, 3, 1, 0, 0, 1, 0});  // midnight passes within the first files
    cycles(4095);
    ASSERT_EQ(logFiles(0).size(), 1u);
    finishWork();
    EXPECT_EQ(server.count("STOR"), 0) << "the first file is sent only when it is closed";

    cycles(1);  // row 4097 of each card
    for (std::uint8_t c = 0; c < 2; ++c) {
        const auto files = logFiles(c);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(rowsOf(files[0]).size(), 4096u);
        EXPECT_EQ(rowsOf(files[1]).size(), 1u);
    }
    finishWork();
    EXPECT_EQ(label(kFtpResult), "FTP-successful(2)(2)");
    // One remote day folder serves all cards: card 0's file change sends its
    // finished file to the start's day and moves the folder to the new day,
    // so card 1's change, one tick later, sends its file there.
    const char* remoteDays[] = {"2026_03_31", "2026_04_01"};
    for (std::uint8_t c = 0; c < 2; ++c) {
        const fs::path first = logFiles(c)[0];
        EXPECT_EQ(first.parent_path().filename(), "2026_03_31");
        EXPECT_EQ(logFiles(c)[1].parent_path().filename(), "2026_04_01");
        for (const char* subdir : {"7", "8"}) {
            const fs::path remote =
                server.root() / "data" / (std::string("csv") + subdir) / remoteDays[c] / first.filename();
            ASSERT_TRUE(fs::exists(remote)) << remote;
            EXPECT_EQ(fs::file_size(remote), fs::file_size(first));
        }
    }
    EXPECT_EQ(platform::readSlot(state().dayFolder), "2026_04_01");

    // The stop sends each card's current file; nothing is sent twice.
    ASSERT_TRUE(press());
    finishWork();
    EXPECT_EQ(label(kFtpResult), "FTP-successful(4)(4)");
    EXPECT_EQ(server.count("STOR"), 8);
    for (std::uint8_t c = 0; c < 2; ++c)
        EXPECT_EQ(readWholeFile(server.root() / "data" / "csv7" / "2026_04_01" / logFiles(c)[1].filename()),
                  readWholeFile(logFiles(c)[1]));
}

TEST_F(CycleTest, NoUploadWithoutTargetsAndTheDayFolderStaysAtTheStartAcrossMidnight) {
    steadyUnit(0, 100);
    startIdle();
    backend.clock().setLocal({2026, 3, 2, 31, 23, 59, 58, 0});  // Tuesday 31 March
    ASSERT_TRUE(press());
    EXPECT_EQ(platform::readSlot(state().dayFolder), "2026_03_31");
    tick(1);  // the first file begins before midnight
    backend.clock().setLocal({2026, 4, 3, 1, 0, 0, 1, 0});
    tick(4095);  // the rest of its 4096 rows after midnight
    auto files = logFiles(0);
    ASSERT_EQ(files.size(), 1u) << "the date change does not split a file";
    EXPECT_EQ(files[0].parent_path().filename(), "2026_03_31");
    EXPECT_EQ(rowsOf(files[0]).size(), 4096u);

    tick(1);  // row 4097: the second file begins on the new day
    files = logFiles(0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].parent_path().filename(), "2026_03_31");
    EXPECT_EQ(rowsOf(files[0]).size(), 4096u);
    EXPECT_EQ(files[1].parent_path().filename(), "2026_04_01");
    EXPECT_EQ(rowsOf(files[1]).size(), 1u);
    // Nothing is uploaded, so the remote day folder keeps the start's date.
    EXPECT_EQ(platform::readSlot(state().dayFolder), "2026_03_31");
    EXPECT_EQ(platform::readSlot(state().uploadPath), "");
    EXPECT_EQ(dlg().uploads().unfinished(), 0u);
    ASSERT_TRUE(press());
    EXPECT_EQ(platform::readSlot(state().uploadPath), "");

    ASSERT_TRUE(press());  // the next measurement starts on the new day
    EXPECT_EQ(platform::readSlot(state().dayFolder), "2026_04_01");
}

TEST_F(CycleTest, ShortFilesOf64PacketsOfCardZeroAreUploadedWhenComplete) {
    FtpTestServer server(serverDir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    useFtp(server);
    options.shortFileTransfer = 1;
    options.shortFileCsv = 1;
    steadyUnit(0, 100);
    steadyUnit(1, 200);
    startIdle();
    ASSERT_TRUE(press());
    // The first packet completes no file: nothing to send yet.
    cycles(1);
    finishWork();
    EXPECT_EQ(server.count("STOR"), 0);
    cycles(64);  // packet 65 completes the first short file
    finishWork();
    EXPECT_EQ(server.count("STOR"), 1);
    const fs::path local = dir / "SPcache" / "short_file.bin";
    const fs::path remote = server.root() / "data" / "csv7" / "short_file.csv";
    std::istringstream lines(readWholeFile(local));
    int packets = 0;
    for (std::string line; std::getline(lines, line);) packets += line.empty() ? 0 : 1;
    EXPECT_EQ(packets, 64);
    EXPECT_EQ(readWholeFile(remote), readWholeFile(local));

    cycles(64);
    finishWork();
    EXPECT_EQ(server.count("STOR"), 2);
    EXPECT_EQ(readWholeFile(remote), readWholeFile(local));
    tick(1);
    EXPECT_EQ(label(kErrorCounters).substr(label(kErrorCounters).find("ShortFile")), "ShortFile:[2][0]");
    // The CSV result line counts log files only.
    EXPECT_EQ(label(kFtpResult), std::string(24, ' '));

    ASSERT_TRUE(press());  // every press clears the short counts
    finishWork();
    EXPECT_FALSE(fs::exists(local)) << "the stop deletes the packet files";
    tick(1);
    EXPECT_EQ(label(kErrorCounters).substr(label(kErrorCounters).find("ShortFile")), "ShortFile:[0][0]");
}

TEST_F(CycleTest, ChannelNamesAreCutTo49BytesInTheColumnLine) {
    options.csvHeader = 1;
    std::memset(channelNames[0], 'a', 60);
    std::memcpy(channelNames[1], "second", 6);
    steadyUnit(0, 100);
    startIdle();
    ASSERT_TRUE(press());
    tick(1);
    ASSERT_TRUE(press());
    const auto files = logFiles(0);
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readWholeFile(files[0]);
    EXPECT_NE(text.find(std::string(49, 'a') + " , second , "), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(50, 'a')), std::string::npos);
}

// The columns written since the start whose marker the trend buffer holds.
std::vector<int> markedColumns() {
    std::int32_t depth = 0;
    EXPECT_EQ(bQueltGetBufferDepthMl(&depth), 1);
    std::vector<int> marked;
    for (int x = 0; x < depth; ++x) {
        std::int32_t plotY[12], noData[12], marker = -1;
        SystemTime time{};
        EXPECT_EQ(bQueltReadGraphicBufferMl(x, plotY, noData, &marker, &time, 1), 1);
        if (marker != 0) marked.push_back(x);
    }
    return marked;
}

TEST_F(CycleTest, EveryTwoHundredFiftySeventhColumnCarriesTheMarker) {
    steadyUnit(0, 100);
    steadyUnit(1, 200);
    startIdle();
    ASSERT_TRUE(press());
    cycles(256);
    EXPECT_EQ(markedColumns(), std::vector<int>{});
    tick(1);  // card 0 writes no column
    tick(1);  // column 257: the marker
    EXPECT_EQ(markedColumns(), std::vector<int>{256});
    cycles(257);
    std::int32_t depth = 0;
    bQueltGetBufferDepthMl(&depth);
    ASSERT_EQ(depth, 514) << "the graph is wide enough to hold every column written";
    EXPECT_EQ(markedColumns(), (std::vector<int>{256, 513}));
}

// In ring-buffer mode the cards' banks come on their own turns, while each
// trend column holds one row of every card: each card's line is its own rows,
// one column per row and in order, never a row held over the columns of
// another card's bank. Card 0 drains more rows at the stop than the last
// card: those go into columns of their own before the graph closes.
class RingTrendColumns : public RingBufferTest, public ::testing::WithParamInterface<int> {};

TEST_P(RingTrendColumns, HoldEachCardsOwnRowsOnceAndInOrder) {
    const int cards = GetParam();
    ringBuffer(4608);
    for (std::uint8_t c = 0; c < cards; ++c)
        steadyUnit(c, 1000 * (c + 1)).setCounter(0, simulator::Signal::ramp(1000 * c, 8 * rowsPerSecond()));
    startIdle();
    startRun();
    for (int bank = 1; bank <= 5; ++bank) {
        runTo(128ull * bank);
        cycles(1);
    }
    std::int32_t depth = 0;
    bQueltGetBufferDepthMl(&depth);
    ASSERT_EQ(depth, 128 * 5);
    for (std::uint8_t c = 0; c < cards; ++c) {
        SCOPED_TRACE(::testing::Message() << "card " << int(c));
        std::vector<std::string> recorded, drawn;
        for (const Row& r : rows(c)) recorded.push_back(r[8]);
        for (int x = 0; x < depth; ++x) {
            double values[kChannels]{};
            std::int32_t noData[kChannels]{};
            ASSERT_EQ(bQueltReadGraphicDataMl(x, values, noData, c), 1);
            if (noData[8] == 0) drawn.push_back(cell(values[8]));
        }
        EXPECT_EQ(recorded.size(), 128u * 5);
        EXPECT_EQ(drawn, recorded);
    }

    for (std::uint8_t c = 0; c < cards; ++c)
        unit(c).advance(timeOfRows(128 * 5 + (c == 0 ? 60 : 20), divider_) - unit(c).unitTime());
    ASSERT_TRUE(press());
    bQueltGetBufferDepthMl(&depth);
    ASSERT_EQ(depth, 128 * 5 + 60) << "one column for each row of the card with the most";
    for (std::uint8_t c = 0; c < cards; ++c) {
        int columns = 0;
        for (int x = 0; x < depth; ++x) {
            std::int32_t plotY[kChannels]{}, noData[kChannels]{}, marker = 0;
            SystemTime time{};
            ASSERT_EQ(bQueltReadGraphicBufferMl(x, plotY, noData, &marker, &time, c), 1);
            columns += noData[8] == 0 ? 1 : 0;
        }
        EXPECT_EQ(columns, 128 * 5 + (c == 0 ? 60 : 20)) << "card " << int(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, RingTrendColumns, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Cards"; });

// With the CSV headers off the Project comment ends every file name. The
// longest comment, 85 kanji, cannot make the path too long to open, and a day
// folder that cannot be made costs one box and only the rows until it can.
TEST_F(CycleTest, ALongCommentAndABlockedDayFolderStopRecordingOnlyWhileTheFolderIsBlocked) {
    std::string comment;
    for (int i = 0; i < 85; ++i) comment += "橋";
    ASSERT_TRUE(writeProjectFile(dir / "Project.bin", {"Bridge", "Tanaka", comment}).ok);
    steadyUnit(0, 100);
    startIdle();
    const fs::path day = dir / "LogFile" / "2026_01_01";
    std::ofstream(day) << "not a folder";
    ASSERT_TRUE(press());
    tick(3);
    EXPECT_EQ(backend.boxTexts(), std::vector<std::string>{"CSV file open error"});
    EXPECT_TRUE(logFiles(0).empty());

    fs::remove(day);
    tick(4);
    ASSERT_TRUE(press());
    EXPECT_EQ(backend.boxTexts().size(), 1u);
    const auto files = logFiles(0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(rowsOf(files[0]).size(), 4u) << "the rows from the tick that opened the file, each once";
    const std::string path = files[0].string();
    EXPECT_LE(path.size(), 255u);
    const std::string name = files[0].stem().string();
    const std::string part = name.substr(std::string_view("IDcc_hh_mm_ss_").size());
    EXPECT_FALSE(part.empty());
    EXPECT_EQ(part.size() % 3, 0u) << "a kanji was split";
    EXPECT_EQ(part, comment.substr(0, part.size()));
}

// Ring-buffer runs with GPS: every card's bank is read with the GPS time the
// unit took as the bank began, and each card's rows follow one another one
// row interval apart, whatever the other cards wrote in between, so every
// row carries the instant its unit sampled it.
class RingGpsTimes : public RingBufferTest, public ::testing::WithParamInterface<int> {};

TEST_P(RingGpsTimes, EachCardsRowsFollowItsOwnBanksAcrossAFileChange) {
    const int cards = GetParam();
    ringBuffer(4608);
    options.infrasoundMode = 1;
    options.gpsUsed = 1;
    simulator::GpsClock gps;
    gps.second = 10;
    gps.running = true;  // 2026-01-01 00:00:10.000 at unit time 0, when the run starts
    for (int c = 0; c < cards; ++c) steadyUnit(static_cast<std::uint8_t>(c), 1000 * (c + 1)).setGps(gps);
    startIdle();
    startRun();
    constexpr int kBanks = 33;  // the 33rd begins each card's second file
    for (int bank = 1; bank <= kBanks; ++bank) {
        runTo(128ull * bank);
        cycles(1);
    }
    ASSERT_TRUE(press());

    // Row i of the run was sampled at unit time i intervals.
    const double interval = 1.0 / rowsPerSecond();
    const auto secondsOf = [](const Row& r) { return std::stod(r[16]) * 60 + std::stod(r[17]); };
    for (std::uint8_t c = 0; c < cards; ++c) {
        SCOPED_TRACE(::testing::Message() << "card " << int(c));
        ASSERT_EQ(logFiles(c).size(), 2u);
        const auto got = rows(c);
        ASSERT_EQ(got.size(), 128u * kBanks);
        const double first = secondsOf(got[0]);
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), 18u) << "twelve channels and six GPS cells";
            ASSERT_EQ(got[i][12] + "-" + got[i][13] + "-" + got[i][14] + " " + got[i][15], "2026-1-1 0");
            ASSERT_NEAR(secondsOf(got[i]), first + static_cast<double>(i) * interval, 0.0015) << "row " << i;
            ASSERT_NEAR(secondsOf(got[i]), 10.0 + static_cast<double>(i) * interval, 2 * interval) << "row " << i;
        }
    }
    EXPECT_TRUE(backend.boxTexts().empty()) << ::testing::PrintToString(backend.boxTexts());
}

INSTANTIATE_TEST_SUITE_P(Cards, RingGpsTimes, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Cards"; });

// A unit killed and revived while measuring begins a fresh run, its banks in
// a new phase: rows after a long outage would otherwise be stamped as if
// they followed the card's last row before it, and after one shorter than a
// bank they would be shifted by the part of a bank the outage took.
struct Outage {
    const char* name;
    int banks;           // whole banks the outage lasts, the other card served
    std::uint64_t rows;  // then rows more without a turn
};

void PrintTo(const Outage& outage, std::ostream* os) { *os << outage.name; }

class RingOutages : public RingBreaks, public ::testing::WithParamInterface<Outage> {};

TEST_P(RingOutages, AUnitKilledAndRevivedWhileMeasuring) {
    addUnits(2);
    startIdle();
    startRun();
    bankCycles(4);

    unit(1).setPowered(false);
    cycles(1);  // its turn fails: dropped
    ASSERT_EQ(state().cardFailed[1], 1);
    bankCycles(GetParam().banks);  // its turns fail, and so do the retries
    missTurns(GetParam().rows);
    EXPECT_EQ(state().cardFailed[1], 1);

    unit(1).setPowered(true);
    const double revived = std::chrono::duration<double>(unit(1).unitTime()).count();
    for (int turn = 0; turn < 10 && state().cardFailed[1] != 0; ++turn) cycles(1);
    ASSERT_EQ(state().cardFailed[1], 0) << "the retry did not bring the unit back";
    // Its run starts again once the unit has taken up the reconnection's writes.
    ASSERT_EQ(settledRegister(unit(1), simulator::reg::kMode, 0x100u, 0x100u), 0x100u);
    bankCycles(5);
    ASSERT_TRUE(press());

    expectRowsAtTheirSamplingInstants(0, 128u * (9 + GetParam().banks));
    const auto card1 = expectRowsAtTheirSamplingInstants(1, 128u * 4);
    EXPECT_GE(std::count_if(card1.begin(), card1.end(), [&](double t) { return t > revived; }), 128 * 4)
        << "rows of the revived unit";
    EXPECT_EQ(unit(0).overruns(), 0u);
    EXPECT_EQ(unit(1).overruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Units, RingOutages,
                         ::testing::Values(Outage{"AboutTenSeconds", 8, 0}, Outage{"HalfABank", 0, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// One bank lost puts the next bank exactly one bank's span after the card's
// rows: only the unit's overrun count tells it from a bank that follows.
TEST_F(RingBreaks, BanksTheUnitOverwroteBeforeTheyWereRead) {
    addUnits(2);
    startIdle();
    startRun();
    bankCycles(3);
    missTurns(128);  // one bank lost
    bankCycles(2);
    missTurns(256);  // two banks lost
    bankCycles(2);
    ASSERT_TRUE(press());

    for (std::uint8_t c = 0; c < 2; ++c) {
        EXPECT_EQ(unit(c).overruns(), 3u);
        expectRowsAtTheirSamplingInstants(c, 128u * 7);
    }
}

// A bank overwritten between the turn's status read and its bank read: the
// status announced the bank and no loss, the bank read brings the one after
// it, whose time lies a whole span after the card's last row. Only the bank's
// time tells the break; the overrun count tells it one turn later.
TEST_F(RingBreaks, ABankOverwrittenBetweenTheStatusAndTheBankRead) {
    addUnits(2);
    startIdle();
    startRun();
    bankCycles(3);
    simulator::Fault moveOn;
    moveOn.kind = simulator::Fault::Kind::moveOn;
    moveOn.moveOn = timeOfRows(128, divider_) - timeOfRows(0, divider_);  // one bank
    moveOn.command = simulator::readCommand(simulator::reg::kStatus);
    moveOn.count = 1;
    unit(1).setFault(moveOn);
    bankCycles(1);
    EXPECT_EQ(unit(1).overruns(), 1u);
    // Its time now runs a bank ahead: at the next turn it has no bank ready.
    bankCycles(4);
    ASSERT_TRUE(press());

    EXPECT_EQ(unit(0).overruns(), 0u);
    expectRowsAtTheirSamplingInstants(0, 128u * 8);
    expectRowsAtTheirSamplingInstants(1, 128u * 7);
}

// The stop's drain reads what a unit still holds after banks it overwrote
// unread: those rows start again from their bank's time too.
TEST_F(RingBreaks, BanksOverwrittenJustBeforeTheStop) {
    addUnits(2);
    startIdle();
    startRun();
    bankCycles(3);
    missTurns(256 + 40);  // a bank lost, one ready and part of the next
    ASSERT_TRUE(press());

    for (std::uint8_t c = 0; c < 2; ++c) {
        EXPECT_EQ(unit(c).overruns(), 1u);
        expectRowsAtTheirSamplingInstants(c, 128u * 4 + 40);
    }
}

}  // namespace
}  // namespace quelt::logger::testing
