#include "csv_logger.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "quelt/platform/clock.h"
#include "quelt/platform/messages.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/sample_bulletin.h"
#include "quelt/testing/temp_dir.h"

namespace quelt::csvlog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quelt::testing::readWholeFile;
using quelt::testing::sampleBulletin;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
}

platform::LocalTime localAt(int y, int mo, int d, int h, int mi, int s, int ms) {
    platform::LocalTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.millisecond = ms;
    return t;
}

constexpr const char* kReicCells =
    ",REIC,7,2,RXTIME,2024,5,1,11,59,30,OCCTIME,2024,5,1,11,58,0,ATTR,3,301,1,"
    "35.500000,139.250000,10.000000,6.800000";

// One logger on virtual time, writing under a fresh folder. Card 0 records
// channels 0, 1 and 11; the PC clock stands at 2024-05-01 12:00:10.000.
class LoggerRun : public ::testing::Test {
protected:
    LoggerRun() {
        clock.setLocal(localAt(2024, 5, 1, 12, 0, 10, 0));
        table.inUse[0] = 1;
        setup.headerOn = 1;
        setup.folder = folder.c_str();
        enableChannel(0, 0, "Temp");
        enableChannel(0, 1, "Volt");
        enableChannel(0, 11, "Count");
        values[0] = 1.23456;
        values[1] = 2.5;
        values[11] = -3.0;
    }

    void enableChannel(int card, int channel, const char* name) {
        setup.channelOn[channel][card] = 1;
        std::strncpy(setup.channelName[card][channel], name, sizeof setup.channelName[card][channel] - 1);
    }

    bool row(bool newFile, bool ring = false, std::uint16_t di = 0xab, std::uint8_t card = 0) {
        RowInput input;
        input.values = values;
        input.noData = noData;
        input.digitalInputs = di;
        input.card = card;
        input.newFile = newFile;
        input.ringBufferMode = ring;
        return logger->write(input, table);
    }

    std::string file(std::uint8_t card = 0) { return readWholeFile(logger->lastFilePath(card)); }

    testing::TempDir dir;
    platform::VirtualClock clock;
    platform::ScopedClock useClock{clock};
    platform::RecordingMessageHandler boxes;
    platform::ScopedMessageHandler useBoxes{boxes};
    std::string folder = (dir.path() / "LogFile").string();
    LoggerSetup setup{};
    UnitAddressTable table{};
    double values[12] = {};
    std::int32_t noData[12] = {};
    std::optional<CsvLogger> logger{std::in_place};
};

// Every combination of the optional parts, each as two rows (the first one
// starts the file, the second follows 100 ms later), byte for byte.
TEST_F(LoggerRun, FilesByteForByte) {
    struct Case {
        const char* name;
        std::int32_t headerOn, gpsOn, diOn;
        bool project, reic, reicColumns, ring;
        const char* title;
        std::string expected;
    };
    const std::string title = "QORA - Polyvane Measurement data\n";
    const std::string columns = " Hour-minute , Second ,   Temp , Volt , Count , ";
    const std::string gpsTitles = "Year,Month,Dat,Hour,Minute,Second,";
    const std::string reicTitles(kReicTitles);
    const std::string cells = "1.2346,--,-3.0000,";
    const std::string project = "Bridge ,Tanaka ,north pier \n";
    const std::vector<Case> cases = {
        {"header only", 1, 0, 0, false, false, false, false, nullptr,
         title + columns + "\n12:00 ,10.000," + cells + "\n12:00 ,10.100," + cells + "\n"},
        {"own title and project line", 1, 0, 0, true, false, false, false, "Pier 3 sensors",
         "Pier 3 sensors\n" + project + columns + "\n12:00 ,10.000," + cells + "\n12:00 ,10.100," + cells + "\n"},
        {"no header lines", 0, 0, 0, true, false, false, false, nullptr,
         "12:00 ,10.000," + cells + "\n12:00 ,10.100," + cells + "\n"},
        {"digital inputs and GPS", 1, 1, 1, false, false, false, false, nullptr,
         title + columns + " DI15-0," + gpsTitles + "\n12:00 ,10.000," + cells +
             "Hab,2024,5,1,12,0,5.000\n12:00 ,10.100," + cells + "Hab,2024,5,1,12,0,5.090\n"},
        {"bulletin with titles", 1, 0, 0, false, true, true, false, nullptr,
         title + columns + reicTitles + "\n12:00 ,10.000," + cells + kReicCells + "\n12:00 ,10.100," + cells +
             kReicCells + "\n"},
        {"bulletin cells without titles", 1, 0, 0, false, true, false, false, nullptr,
         title + columns + "\n12:00 ,10.000," + cells + kReicCells + "\n12:00 ,10.100," + cells + kReicCells + "\n"},
        {"everything", 1, 1, 1, true, true, true, false, nullptr,
         title + project + columns + " DI15-0," + gpsTitles + reicTitles + "\n12:00 ,10.000," + cells +
             "Hab,2024,5,1,12,0,5.000" + kReicCells + "\n12:00 ,10.100," + cells + "Hab,2024,5,1,12,0,5.090" +
             kReicCells + "\n"},
        {"ring buffer", 1, 1, 1, false, true, true, true, nullptr,
         title + "   Temp , Volt , Count ,  DI15-0," + gpsTitles + reicTitles + "\n" + cells +
             "Hab,2024,5,1,12,0,5.100\n" + cells + "Hab,2024,5,1,12,0,5.200" + kReicCells + "\n"},
    };

    int second = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger.emplace();  // a fresh state per case, as at library load
        clock.setLocal(localAt(2024, 5, 1, 12, 0, 10, 0));
        setup.headerOn = c.headerOn;
        setup.gpsOn = c.gpsOn;
        setup.diOn = c.diOn;
        setup.title = c.title;
        noData[1] = 1;
        logger->init(setup, table);
        if (c.project) logger->setProject("Bridge", "Tanaka", "north pier");
        if (c.reic) logger->setBulletin(sampleBulletin());
        logger->setReicColumns(c.reicColumns ? 1 : 0);
        logger->setRowInterval(0.1);

        logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, 5.0});
        ASSERT_TRUE(row(true, c.ring));
        clock.advance(100ms);
        logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, 5.0});
        ASSERT_TRUE(row(false, c.ring));
        logger->exit();
        EXPECT_EQ(file(), c.expected);
        // Each case's file is its own (same second): step the name on.
        fs::rename(logger->lastFilePath(0), dir.path() / fmt::format("case{}.csv", ++second));
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(LoggerRun, FileNamesFollowTheCardTheStartTimeAndTheHeaderSwitch) {
    clock.setLocal(localAt(2024, 5, 1, 9, 3, 7, 500));
    table.inUse[2] = 1;
    enableChannel(2, 0, "X");
    logger->init(setup, table);
    logger->setProject("Bridge", "Tanaka", "north/../pier");
    ASSERT_TRUE(row(true, false, 0, 2));
    EXPECT_EQ(logger->lastFilePath(2), folder + "/2024_05_01/ID02_09_03_07.csv");

    setup.headerOn = 0;
    logger->init(setup, table);
    ASSERT_TRUE(row(true, false, 0, 2));
    const std::string path = logger->lastFilePath(2);
    EXPECT_EQ(path, folder + "/2024_05_01/ID02_09_03_07_north_.__pier.csv");
    EXPECT_TRUE(fs::exists(path));
    // Slots: cards above 3 read card 3's; card 2's is its own.
    EXPECT_EQ(logger->lastFilePath(3), "");
    EXPECT_EQ(logger->lastFilePath(255), logger->lastFilePath(3));
}

TEST_F(LoggerRun, TwoFilesOfACardWithinOneSecondKeepBoth) {
    logger->init(setup, table);
    ASSERT_TRUE(row(true));
    const std::string first = logger->lastFilePath(0);
    clock.advance(300ms);
    ASSERT_TRUE(row(true));
    const std::string second = logger->lastFilePath(0);
    ASSERT_TRUE(row(false));
    logger->exit();

    EXPECT_EQ(first, folder + "/2024_05_01/ID00_12_00_10.csv");
    EXPECT_EQ(second, folder + "/2024_05_01/ID00_12_00_10-2.csv");
    const std::string header = "QORA - Polyvane Measurement data\n Hour-minute , Second ,   Temp , Volt , Count , \n";
    EXPECT_EQ(readWholeFile(first), header + "12:00 ,10.000,1.2346,2.5000,-3.0000,\n");
    EXPECT_EQ(readWholeFile(second),
              header + "12:00 ,10.300,1.2346,2.5000,-3.0000,\n" + "12:00 ,10.300,1.2346,2.5000,-3.0000,\n");
}

TEST_F(LoggerRun, AFileStartedBeforeMidnightStaysInItsDayFolder) {
    clock.setLocal(localAt(2024, 12, 31, 23, 59, 59, 900));
    logger->init(setup, table);
    ASSERT_TRUE(row(true));
    clock.advance(200ms);
    ASSERT_TRUE(row(false));
    const std::string before = logger->lastFilePath(0);
    ASSERT_TRUE(row(true));
    logger->exit();

    EXPECT_EQ(before, folder + "/2024_12_31/ID00_23_59_59.csv");
    EXPECT_NE(readWholeFile(before).find("\n00:00 ,00.100,"), std::string::npos);
    EXPECT_EQ(logger->lastFilePath(0), folder + "/2025_01_01/ID00_00_00_00.csv");
}

TEST_F(LoggerRun, AFolderThatCannotBeCreatedReportsAndRefusesRows) {
    logger->init(setup, table);
    ASSERT_TRUE(row(true));
    const std::string good = logger->lastFilePath(0);

    // A plain file where the day folder of the next day must go.
    { std::ofstream(fs::path(folder) / "2024_05_02") << "not a folder"; }
    clock.setLocal(localAt(2024, 5, 2, 0, 0, 1, 0));
    EXPECT_FALSE(row(true));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "CSV file open error");
    EXPECT_EQ(boxes.boxes()[0].caption, "Error");
    EXPECT_EQ(boxes.boxes()[0].buttons, platform::BoxButtons::Ok);

    // Following rows of that card are refused quietly; the earlier file is
    // complete and still named.
    EXPECT_FALSE(row(false));
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(logger->lastFilePath(0), good);
    const std::string goodText = readWholeFile(good);
    EXPECT_EQ(std::count(goodText.begin(), goodText.end(), '\n'), 3);
    EXPECT_EQ(readWholeFile(fs::path(folder) / "2024_05_02"), "not a folder");

    // The base folder itself unusable: same report, no crash.
    const std::string blocked = (dir.path() / "blocked").string();
    { std::ofstream(blocked) << "x"; }
    setup.folder = blocked.c_str();
    logger->init(setup, table);
    EXPECT_FALSE(row(true));
    EXPECT_EQ(boxes.boxes().size(), 2u);
}

// The most a Project comment holds, 85 kanji (255 bytes), in a deep folder:
// the comment's part of the name gives way so files are still created.
TEST_F(LoggerRun, ALongCommentInTheNameIsCutAtACharacterBoundaryAndRowsAreRecorded) {
    std::string comment;
    for (int i = 0; i < 85; ++i) comment += "橋";
    const std::string deep = folder + "/" + std::string(120 - folder.size() - 1, 'd');
    fs::create_directories(folder);
    setup.folder = deep.c_str();
    setup.headerOn = 0;
    logger->init(setup, table);
    logger->setProject("Bridge", "Tanaka", comment.c_str());
    const std::string head = deep + "/2024_05_01/ID00_12_00_10_";
    for (const char* ending : {".csv", "-2.csv"}) {  // the second file of the same second
        SCOPED_TRACE(ending);
        values[0] = 1.0;
        ASSERT_TRUE(row(true));
        values[0] = 2.0;
        ASSERT_TRUE(row(false));
        const std::string path = logger->lastFilePath(0);
        ASSERT_EQ(path.rfind(head, 0), 0u) << path;
        ASSERT_GE(path.size(), head.size() + std::strlen(ending));
        const std::string part = path.substr(head.size(), path.size() - head.size() - std::strlen(ending));
        EXPECT_EQ(path.substr(head.size() + part.size()), ending);
        EXPECT_LE(path.size(), kMaxPathLength);
        EXPECT_GT(path.size() + 3, kMaxPathLength) << "cut no further than the path needs";
        EXPECT_EQ(part.size() % 3, 0u) << "a kanji was split";
        EXPECT_EQ(part, comment.substr(0, part.size()));
        const auto written = lines(file());
        ASSERT_EQ(written.size(), 2u);
        EXPECT_NE(written[0].find(",1.0000,"), std::string::npos);
        EXPECT_NE(written[1].find(",2.0000,"), std::string::npos);
    }
    logger->exit();
    EXPECT_TRUE(boxes.boxes().empty());

    // A folder so deep that not even an empty comment part would fit: still
    // an error, and nothing half-named is created.
    const std::string deeper = folder + "/" + std::string(kMaxPathLength - 11 - 14 - 4 - folder.size(), 'e');
    setup.folder = deeper.c_str();
    logger->init(setup, table);
    const std::string before = logger->lastFilePath(0);
    clock.advance(1s);
    EXPECT_FALSE(row(true));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"CSV file open error"});
    EXPECT_EQ(logger->lastFilePath(0), before);
    EXPECT_TRUE(fs::is_empty(deeper + "/2024_05_01"));
}

// A file that cannot be opened (its day folder blocked, then freed): one box
// a file period, and the card's rows are recorded again from the row at which
// opening works, each row once.
TEST_F(LoggerRun, AFileThatCannotBeOpenedIsTriedAgainOnTheNextRow) {
    logger->init(setup, table);
    int sample = 0;
    const auto nextRow = [&](bool newFile) {
        values[0] = ++sample;
        return row(newFile);
    };
    ASSERT_TRUE(nextRow(true));
    const std::string first = logger->lastFilePath(0);

    // A plain file where the day folder must go.
    const auto block = [&](const fs::path& day) { std::ofstream(day) << "not a folder"; };
    const fs::path blocked = fs::path(folder) / "2024_05_02";
    clock.setLocal(localAt(2024, 5, 2, 0, 0, 1, 0));
    block(blocked);
    EXPECT_FALSE(nextRow(true));  // sample 2
    EXPECT_FALSE(nextRow(false));
    EXPECT_FALSE(nextRow(false));  // sample 4
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"CSV file open error"});
    EXPECT_EQ(logger->lastFilePath(0), first);

    fs::remove(blocked);
    clock.advance(100ms);
    ASSERT_TRUE(nextRow(false));  // sample 5 opens the file
    ASSERT_TRUE(nextRow(false));
    const std::string second = logger->lastFilePath(0);
    EXPECT_EQ(second, folder + "/2024_05_02/ID00_00_00_01.csv");
    EXPECT_EQ(boxes.texts().size(), 1u);

    // The next file period fails again: one more box, not one per row.
    const fs::path blockedToo = fs::path(folder) / "2024_05_03";
    block(blockedToo);
    clock.setLocal(localAt(2024, 5, 3, 0, 0, 2, 0));
    EXPECT_FALSE(nextRow(true));
    EXPECT_FALSE(nextRow(false));
    EXPECT_EQ(boxes.texts().size(), 2u);
    // A run that ended tries no more.
    logger->exit();
    fs::remove(blockedToo);
    EXPECT_FALSE(nextRow(false));
    EXPECT_FALSE(fs::exists(blockedToo));

    const std::string header = "QORA - Polyvane Measurement data\n Hour-minute , Second ,   Temp , Volt , Count , \n";
    EXPECT_EQ(readWholeFile(first), header + "12:00 ,10.000,1.0000,2.5000,-3.0000,\n");
    EXPECT_EQ(readWholeFile(second),
              header + "00:00 ,01.100,5.0000,2.5000,-3.0000,\n00:00 ,01.100,6.0000,2.5000,-3.0000,\n");
}

// Ring-buffer rows lost while their file could not be opened were sampled all
// the same: the rows of the file that opens later carry their own times.
TEST_F(LoggerRun, RingTimesGoOnOverRowsLostWhileAFileCannotBeOpened) {
    setup.gpsOn = 1;
    setup.headerOn = 0;
    logger->setRowInterval(0.01);
    logger->init(setup, table);
    const fs::path day = fs::path(folder) / "2024_05_01";
    std::ofstream(day) << "not a folder";
    for (int r = 0; r < 3; ++r) {
        logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, 5.0});  // the bank's one time
        if (r == 2) fs::remove(day);
        EXPECT_EQ(row(r == 0, true), r == 2) << r;
    }
    logger->exit();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"CSV file open error"});
    const auto written = lines(file());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].substr(written[0].find(",2024,") + 1), "2024,5,1,12,0,5.030");
}

// A file that cannot grow (a full disk, here a file size limit) must not
// swallow rows silently.
TEST_F(LoggerRun, AFileThatStopsTakingRowsIsReportedOnce) {
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    logger->init(setup, table);
    int written = 0;
    bool refused = false;
    for (int i = 0; i < 2000 && !refused; ++i) {
        refused = !row(i == 0);
        if (!refused) ++written;
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(row(false));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"CSV file write error"});
    // The next file starts afresh.
    clock.advance(1s);
    EXPECT_TRUE(row(true));
    logger->exit();

    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_GT(written, 100);
    EXPECT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(lines(file()).size(), 3u);
}

TEST_F(LoggerRun, RowsThatCannotBeWrittenAreRefused) {
    // Before any run is set up.
    EXPECT_FALSE(row(true));
    logger->init(setup, table);
    // A card not in use, and card IDs beyond the table.
    EXPECT_FALSE(row(true, false, 0, 1));
    EXPECT_FALSE(row(true, false, 0, 4));
    EXPECT_FALSE(row(true, false, 0, 255));
    // A card whose file was never started.
    EXPECT_FALSE(row(false));
    EXPECT_EQ(logger->phase(), CsvLogger::Phase::RunSetUp);
    EXPECT_FALSE(fs::exists(fs::path(folder) / "2024_05_01"));
    EXPECT_TRUE(boxes.boxes().empty());

    ASSERT_TRUE(row(true));
    EXPECT_EQ(logger->phase(), CsvLogger::Phase::RowsWritten);
    logger->exit();
    logger->exit();
    EXPECT_FALSE(row(false));  // closed by exit; a new run must start the file again
    EXPECT_EQ(logger->lastFilePath(0), folder + "/2024_05_01/ID00_12_00_10.csv");
}

TEST_F(LoggerRun, BulletinCellsFollowValidAndTitlesFollowTheSwitchAtFileStart) {
    logger->init(setup, table);
    logger->setBulletin(sampleBulletin());
    ASSERT_TRUE(row(true));
    logger->setReicColumns(1);  // the open file's header stays as it is
    ASSERT_TRUE(row(false));
    ReicBulletin stale = sampleBulletin();
    stale.valid = 0;
    stale.infoCounter = 99;
    logger->setBulletin(stale);  // stops the cells, keeps the stored values
    ASSERT_TRUE(row(false));
    ReicBulletin keep;
    keep.infoCounter = 99;
    keep.valid = 0;
    logger->setBulletin(keep);
    const std::string first = logger->lastFilePath(0);
    clock.advance(1s);
    ASSERT_TRUE(row(true));
    logger->exit();

    const auto written = lines(readWholeFile(first));
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[1].find("REIC"), std::string::npos);
    EXPECT_NE(written[2].find(kReicCells), std::string::npos);
    EXPECT_NE(written[3].find(kReicCells), std::string::npos);
    EXPECT_EQ(written[4].find("REIC"), std::string::npos);
    // The next file carries the titles; valid 0 left the stored bulletin alone.
    const auto next = lines(file());
    ASSERT_EQ(next.size(), 3u);
    EXPECT_NE(next[1].find(kReicTitles), std::string::npos);
    ReicBulletin again;
    again.valid = 1;
    logger->setBulletin(again);
    logger->init(setup, table);
    clock.advance(1s);
    ASSERT_TRUE(row(true));
    logger->exit();
    EXPECT_NE(file().find(",REIC,0,0,RXTIME,0,0,0,0,0,0,"), std::string::npos);
}

TEST_F(LoggerRun, GpsCellsShareOneStampAcrossCardsAndResetAtEachRun) {
    table.inUse[1] = 1;
    enableChannel(1, 0, "B");
    setup.gpsOn = 1;
    logger->setRowInterval(0.1);
    logger->init(setup, table);
    // The worked example, with the rows alternating between two cards.
    const double handedOver[] = {5.0, 5.0, 5.0, 6.0, 6.0, 6.5};
    for (int i = 0; i < 6; ++i) {
        logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, handedOver[i]});
        ASSERT_TRUE(row(i < 2, false, 0, static_cast<std::uint8_t>(i % 2)));
        clock.advance(100ms);
    }
    EXPECT_EQ(logger->lastGpsTime().seconds, 6.5);
    // A new run: the first GPS row writes the handed-over time even though
    // it repeats the last reading.
    logger->init(setup, table);
    logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, 6.5});
    ASSERT_TRUE(row(false, false, 0, 0));
    logger->exit();

    const auto gpsCells = [](const std::string& line) { return line.substr(line.find(",2024,") + 1); };
    const auto card0 = lines(file(0));
    const auto card1 = lines(file(1));
    ASSERT_EQ(card0.size(), 6u);
    ASSERT_EQ(card1.size(), 5u);
    EXPECT_EQ(gpsCells(card0[2]), "2024,5,1,12,0,5.000");
    EXPECT_EQ(gpsCells(card1[2]), "2024,5,1,12,0,5.090");
    EXPECT_EQ(gpsCells(card0[3]), "2024,5,1,12,0,5.180");
    EXPECT_EQ(gpsCells(card1[3]), "2024,5,1,12,0,5.270");
    EXPECT_EQ(gpsCells(card0[4]), "2024,5,1,12,0,5.360");
    EXPECT_EQ(gpsCells(card1[4]), "2024,5,1,12,0,6.500");
    EXPECT_EQ(gpsCells(card0[5]), "2024,5,1,12,0,6.500");
}

// Ring-buffer banks of several cards interleave, card after card; each card's
// rows are its own run of samples one row interval apart, beginning at the
// GPS time handed over with the bank that starts its file.
TEST_F(LoggerRun, RingRowsOfEachCardAdvanceFromThatCardsOwnLastRow) {
    constexpr double kInterval = 0.01;  // divider 4608
    constexpr int kBankRows = 128;
    constexpr int kBanks = 4;
    constexpr int kNewFileAtBank = 2;
    // GPS time of card c's bank b, read as the bank completes: the cards'
    // reads lie 0.3 s apart within each polling period.
    const auto bankTime = [](int card, int bank) { return 5.0 + (bank + 1) * kBankRows * kInterval + 0.3 * card; };
    const auto secondsOf = [](const std::string& line) {
        const auto cells = cellsOf(line);
        return std::stod(cells[cells.size() - 2]) * 60.0 + std::stod(cells.back());
    };
    for (const int cards : {2, 4}) {
        SCOPED_TRACE(::testing::Message() << cards << " cards");
        logger.emplace();
        const std::string runFolder = folder + std::to_string(cards);
        setup.folder = runFolder.c_str();
        setup.gpsOn = 1;
        for (int c = 1; c < cards; ++c) {
            table.inUse[c] = 1;
            enableChannel(c, 0, "X");
        }
        logger->setRowInterval(kInterval);
        logger->init(setup, table);
        std::vector<std::vector<std::string>> files(static_cast<std::size_t>(cards));
        for (int bank = 0; bank < kBanks; ++bank) {
            if (bank == kNewFileAtBank) {
                for (int c = 0; c < cards; ++c) files[c].push_back(logger->lastFilePath(static_cast<std::uint8_t>(c)));
                clock.advance(1s);
            }
            for (int c = 0; c < cards; ++c) {
                for (int r = 0; r < kBankRows; ++r) {
                    // The program hands the bank's one time over before every row.
                    logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, bankTime(c, bank)});
                    const bool newFile = r == 0 && (bank == 0 || bank == kNewFileAtBank);
                    ASSERT_TRUE(row(newFile, true, 0, static_cast<std::uint8_t>(c)));
                }
            }
        }
        logger->exit();
        for (int c = 0; c < cards; ++c) files[c].push_back(logger->lastFilePath(static_cast<std::uint8_t>(c)));

        for (int c = 0; c < cards; ++c) {
            SCOPED_TRACE(::testing::Message() << "card " << c);
            ASSERT_EQ(files[c].size(), 2u);
            for (int f = 0; f < 2; ++f) {
                const auto all = lines(readWholeFile(files[c][f]));
                ASSERT_EQ(all.size(), 2u + 2u * kBankRows);  // title and column line
                const double start = bankTime(c, f == 0 ? 0 : kNewFileAtBank);
                for (std::size_t r = 2; r < all.size(); ++r)
                    ASSERT_NEAR(secondsOf(all[r]), start + static_cast<double>(r - 1) * kInterval, 0.0015)
                        << "file " << f << " row " << r - 2 << ": " << all[r];
            }
        }
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// One card's banks at 100 rows a second, each bank's time handed over before
// every one of its rows. A following bank's time is the card's last row; while
// the banks' times lie within a quarter of a bank's span (0.32 s) of it (a
// unit's millisecond rounding, a little late or early), the rows run on
// exactly one interval a row from the first row of the file. After a break
// the caller reports, or a bank time further off (one bank lost puts it a
// whole span late), they start again one interval after the bank's own time.
TEST_F(LoggerRun, RingRowsFollowOnWhileBanksFollowAndStartAgainAfterABreak) {
    constexpr double kInterval = 0.01;
    constexpr int kBankRows = 128;
    struct Bank {
        const char* what;
        double handedOver;               // seconds of 12:00
        bool reported;                   // the caller reports a break before the bank
        std::optional<double> firstRow;  // seconds of the bank's first row; none: follows on
    };
    // The card's last row before each bank is in the comment.
    const Bank banks[] = {
        {"the file's first bank", 5.0, false, 5.01},
        {"next, its time a millisecond short", 6.279, false, std::nullopt},      // 6.28
        {"next, late by less than the tolerance", 7.86, false, std::nullopt},    // 7.56
        {"one bank lost: a span late", 10.12, false, 10.13},                     // 8.84
        {"half a bank late", 12.04, false, 12.05},                               // 11.40
        {"next, early by less than the tolerance", 13.02, false, std::nullopt},  // 13.32
        {"most of a bank early", 13.6, false, 13.61},                            // 14.60
        {"a bit over the tolerance late", 15.2107, false, 15.2207},              // 14.88
        {"a reported break, its time following on", 16.4957, true, 16.5057},     // 16.4907
        {"next", 17.7757, false, std::nullopt},                                  // 17.7757
        {"from a unit started again", 5.2607, false, 5.2707},                    // 19.0557
        {"next", 6.5407, false, std::nullopt},                                   // 6.5407
    };
    setup.gpsOn = 1;
    setup.headerOn = 0;
    logger->setRowInterval(kInterval);
    logger->init(setup, table);
    std::vector<std::string> expected;
    GpsTime want{};
    for (std::size_t b = 0; b < std::size(banks); ++b) {
        if (banks[b].reported) logger->restartRingTimes(0);
        if (banks[b].firstRow) want = GpsTime{2024, 5, 1, 12, 0, *banks[b].firstRow};
        for (int r = 0; r < kBankRows; ++r) {
            logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, banks[b].handedOver});
            ASSERT_TRUE(row(b == 0 && r == 0, true));
            expected.push_back(fmt::format("2024,5,1,12,0,{:.3f}", want.seconds));
            // The rows go on exactly as before: one interval a row.
            want = recording::GpsStamp::addSeconds(want, kInterval);
        }
    }
    logger->exit();
    const auto written = lines(file());
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i].substr(written[i].find(",2024,") + 1), expected[i])
            << banks[i / kBankRows].what << ", row " << i % kBankRows;
    EXPECT_TRUE(boxes.boxes().empty());
}

// Ring-buffer rows reach the system at each bank's end, the 128th row of
// the file, and where the caller says the card's rows broke off: the last
// rows a stop drained from a unit, which end inside a bank.
TEST_F(LoggerRun, RingRowsReachTheSystemAtEachBanksEndAndWhereTheyBreakOff) {
    setup.headerOn = 0;
    logger->init(setup, table);
    auto onDisk = [&] { return lines(file()).size(); };
    for (int r = 0; r < 127; ++r) ASSERT_TRUE(row(r == 0, true));
    EXPECT_EQ(onDisk(), 0u);
    ASSERT_TRUE(row(false, true));
    EXPECT_EQ(onDisk(), 128u);
    for (int r = 0; r < 40; ++r) ASSERT_TRUE(row(false, true));
    EXPECT_EQ(onDisk(), 128u);
    logger->restartRingTimes(0);
    EXPECT_EQ(onDisk(), 168u);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(LoggerRun, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string restore = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    values[0] = 12.3456;
    values[1] = 1234567.5;
    setup.gpsOn = 1;
    logger->init(setup, table);
    logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, 5.25});
    ASSERT_TRUE(row(true));
    logger->exit();
    std::setlocale(LC_ALL, restore.c_str());
    EXPECT_EQ(lines(file())[2], "12:00 ,10.000,12.3456,1234567.5000,-3.0000,2024,5,1,12,0,5.250");
}

// The reader that the README gives for pandas: its indented block that
// begins with "import pandas as pd".
std::string readmeReader() {
    std::istringstream in(readWholeFile(fs::path(QUELT_SOURCE_DIR) / "README.md"));
    std::string code;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        inside = inside || line == "    import pandas as pd";
        if (!inside) continue;
        if (!line.empty() && line.rfind("    ", 0) != 0) break;
        code += (line.size() > 4 ? line.substr(4) : std::string()) + "\n";
    }
    return code;
}

// Title and value of each column of the second row, as the README's reader
// gives them: numbers in their shortest form, an empty cell as "".
std::vector<std::pair<std::string, std::string>> readWithTheReadmesReader(const std::string& reader,
                                                                          const fs::path& csv, const fs::path& work) {
    const fs::path script = work / "read_row.py";
    std::ofstream(script) << reader << R"(
import numbers, sys
rows = read_tessalog3_csv(sys.argv[1])
print(f"rows\t{len(rows)}")
for title, value in rows.iloc[1].items():
    if pd.isna(value):
        value = ""
    elif isinstance(value, numbers.Number):
        value = f"{float(value):.6g}"
    print(f"{title}\t{value}")
)";
    std::vector<std::pair<std::string, std::string>> cells;
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + csv.string() + "' 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return cells;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    ::pclose(out);
    for (const std::string& line : lines(text)) {
        const std::size_t tab = line.find('\t');
        cells.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return cells;
}

// With GPS cells and the REIC titles the column line has one title more
// than the rows have cells; the README's reader puts every cell under its
// own title in each layout of a file, with pandas' ".1", ".2" on titles that
// stand again.
TEST_F(LoggerRun, TheReadmesPandasReaderPutsEveryCellUnderItsTitle) {
    const std::string reader = readmeReader();
    ASSERT_NE(reader.find("def read_tessalog3_csv("), std::string::npos) << "no reader in the README";
    if (std::system("/usr/bin/python3 -c 'import pandas' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 has no pandas";

    struct Case {
        const char* name;
        std::int32_t gpsOn, diOn;
        bool reic, ring;
    };
    const std::vector<Case> cases = {
        {"GPS cells and REIC, as in the demo", 1, 0, true, false},
        {"ring buffer with DI, GPS cells and REIC", 1, 1, true, true},
        {"REIC without GPS cells", 0, 1, true, false},
        {"GPS cells without REIC", 1, 0, false, false},
        {"ring buffer without GPS cells or REIC", 0, 0, false, true},
    };
    int second = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logger.emplace();
        clock.setLocal(localAt(2024, 5, 1, 12, 0, 10, 0));
        setup.gpsOn = c.gpsOn;
        setup.diOn = c.diOn;
        noData[1] = 1;
        logger->init(setup, table);
        logger->setProject("Bridge", "Tanaka", "north pier");
        logger->setReicColumns(c.reic ? 1 : 0);
        if (c.reic) logger->setBulletin(sampleBulletin());
        logger->setRowInterval(0.1);
        // Three rows: in ring-buffer mode the first one carries no bulletin.
        for (int i = 0; i < 3; ++i) {
            logger->handOverGps(GpsTime{2024, 5, 1, 12, 0, 5.0});
            ASSERT_TRUE(row(i == 0, c.ring));
            clock.advance(100ms);
        }
        logger->exit();
        const fs::path csv = dir.path() / fmt::format("case{}.csv", ++second);
        fs::rename(logger->lastFilePath(0), csv);

        std::vector<std::pair<std::string, std::string>> expected = {{"rows", "3"}};
        const auto add = [&](const std::string& title, const std::string& value) {
            const auto again = std::count_if(expected.begin() + 1, expected.end(), [&](const auto& cell) {
                return cell.first == title || cell.first.rfind(title + ".", 0) == 0;
            });
            expected.emplace_back(again == 0 ? title : fmt::format("{}.{}", title, again), value);
        };
        const auto addAll = [&](std::initializer_list<std::pair<const char*, const char*>> cells) {
            for (const auto& [title, value] : cells) add(title, value);
        };
        if (!c.ring) add("Hour-minute", "12:00 "), add("Second", "10.1");
        add("Temp", "1.2346"), add("Volt", ""), add("Count", "-3");
        if (c.diOn) add("DI15-0", "Hab");
        if (c.gpsOn)
            addAll({{"Year", "2024"},
                    {"Month", "5"},
                    {"Dat", "1"},
                    {"Hour", "12"},
                    {"Minute", "0"},
                    {"Second", c.ring ? "5.2" : "5.09"}});
        if (c.reic)
            addAll({{"REIC", "REIC"},
                    {"Info counter", "7"},
                    {"attribute", "2"},
                    {"Information update", "RXTIME"},
                    {"Year", "2024"},
                    {"Month", "5"},
                    {"Day", "1"},
                    {"Hour", "11"},
                    {"Minute", "59"},
                    {"Second", "30"},
                    {"Earthquake occurrence", "OCCTIME"},
                    {"Year", "2024"},
                    {"Month", "5"},
                    {"Day", "1"},
                    {"Hour", "11"},
                    {"Minute", "58"},
                    {"Second", "0"},
                    {"ATTR", "ATTR"},
                    {"Information dispatch number", "3"},
                    {"Epicenter name code", "301"},
                    {"Sea(1)-Land0) judgment", "1"},
                    {"Epicentral latitude", "35.5"},
                    {"Epicenter longitude", "139.25"},
                    {"Epicenter depth", "10"},
                    {"Magnitude", "6.8"}});
        EXPECT_EQ(readWithTheReadmesReader(reader, csv, dir.path()), expected);
    }
}

}  // namespace
}  // namespace quelt::csvlog
