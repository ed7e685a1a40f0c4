// Uploads against a real FTP server on 127.0.0.1.
#include "ftp/ftp_status.h"
#include "ftp_server_fixture.h"

#include "quelt/platform/clock.h"
#include "quelt/platform/loopback_guard.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>

using namespace quelt::logger;
using quelt::logger::testing::FtpServerOptions;
using quelt::logger::testing::FtpTestServer;
using quelt::logger::testing::FtpUser;
using quelt::logger::testing::silentServer;
using quelt::logger::testing::withUsers;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Keeps the texts in the order shown. It needs no lock, because outcomes reach it only while the
// test pumps the queue on its own thread.
class RecordingView : public FtpResultView {
public:
    void showFtpResult(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The user-interface thread's end of the dialog's post, kept to what these
// tests need: the worker posts outcomes through post(), and they run only
// when the test pumps, on the test's thread. The dialog's own post is tested
// with the dialog layer; here the uploads' side is what matters.
class UiThreadQueue {
public:
    // The returned function keeps a pointer to this queue, so the queue must outlive whatever
    // holds the function. It may be called from any thread.
    UploadQueue::UiPost post() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            posted_.notify_all();
        };
    }
    // Runs what was posted so far; returns how many.
    int pump() {
        // The tasks are swapped out and run without the lock, so a task may post again without
        // deadlock. Whatever is posted meanwhile stays for the next pump and is not in the
        // returned number.
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        return static_cast<int>(tasks.size());
    }
    // Waits until something is posted (or the time-out passes), then pumps.
    int waitAndPump(std::chrono::milliseconds timeout) {
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping and after every wake-up, so a post made
            // before the wait is not missed and a spurious wake-up does not end it. After a
            // time-out the pump normally finds nothing and returns 0.
            posted_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
        }
        return pump();
    }
    // Counts the tasks posted but not yet run, without running them.
    std::size_t queued() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// Replaces a file that already exists. The temporary stream is closed at the end of its statement,
// so the content is written out before the caller goes on.
void spit(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Bytes that a text-mode transfer would change.
std::string binaryContent(std::size_t size) {
    std::string s;
    // Every seventh byte is a bare newline, starting with the first; the others run through the
    // byte range, such as 31 for i = 1 and 279 & 0xFF = 23 for i = 9. With the three bytes added
    // below, a size of 5000 gives 5003 bytes.
    for (std::size_t i = 0; i < size; ++i) s.push_back(static_cast<char>(i % 7 == 0 ? '\n' : (i * 31) & 0xFF));
    s += "\r\n\x1a";
    return s;
}

// For servers that answer: long enough that a loaded machine never turns a
// slow answer into a failure. Tests that wait on a silent server set their own.
FtpTimeouts generousTimeouts() { return {10000ms, 10000ms, 20000ms, 10s}; }

// Common ground for the uploads against a real server. A test starts its server, calls
// makeUploads(), asks for uploads and then calls finish(), after which the view, the counters and
// the server's folders can be checked. Nothing reaches the view before finish() or a pump.
class FtpUploadTest : public ::testing::Test {
protected:
    // Separate from the fixture's construction so that a test can choose its own time-outs; it
    // must run before uploads is used, which is null until then.
    void makeUploads(FtpTimeouts timeouts = generousTimeouts()) {
        UploadQueueOptions options;
        options.drainBound = 3000ms;
        uploads = std::make_unique<FtpUploads>(makeCurlFtpClient({timeouts, /*loopbackOnly=*/true}), ui.post(), view,
                                               options);
    }

    // Waits until every upload asked for has finished and its outcome arrived.
    void finish() {
        // The bound turns an upload that hangs into a failed assertion instead of a test run that
        // never ends. The short waits in the loop make it look at unfinished() again even when
        // nothing is posted.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (uploads->unfinished() > 0 && std::chrono::steady_clock::now() < deadline) ui.waitAndPump(20ms);
        // The loop ends on the number of unfinished uploads, not on an empty queue, so the last
        // outcome may have been posted after the last pump.
        ui.pump();
        ASSERT_EQ(uploads->unfinished(), 0u) << "uploads did not finish";
    }

    // The password is fixed, so a server user needs "secret" as password to be let in; a test for
    // a refused login changes the field afterwards.
    FtpTarget target(const FtpTestServer& server, std::string login, std::string directory, std::string subdir) {
        return FtpTarget{server.address(), std::move(login), "secret", std::move(directory), std::move(subdir)};
    }

    fs::path localFile(const std::string& name, const std::string& content) {
        const fs::path p = dir / "LogFile" / name;
        spit(p, content);
        return p;
    }

    // Members are destroyed in reverse order: uploads goes first, while the queue it posts to and
    // the view it reports to still exist. Keep it declared after them.
    quelt::platform::ScopedLoopbackGuard guard;
    quelt::testing::TempDir dir;
    RecordingView view;
    UiThreadQueue ui;
    std::unique_ptr<FtpUploads> uploads;
};

TEST_F(FtpUploadTest, TwoTargetsEachGetTheFileInTheirOwnSubfolderAndCountsFollow) {
    // The third field is the user's home below the server's root, so the same destination "data"
    // means t1/data for one user and t2/data for the other.
    FtpTestServer server(dir.path(), withUsers({{"one", "secret", "t1", "elrwmd"}, {"two", "secret", "t2", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "t1/data");
    fs::create_directories(server.root() / "t2/data");
    makeUploads();
    const std::string content = binaryContent(5000);
    const fs::path file = localFile("card1_0001.csv", content);

    uploads->uploadLogFile(file, 0, target(server, "one", "data", "12"), "2026_12_17");
    finish();
    EXPECT_THAT(view.texts, ElementsAre("FTP-successful(1)(0)"));
    // The text shows the running counts of both targets, so the second upload reports (1)(1)
    // although its own target has received only one file.
    uploads->uploadLogFile(file, 1, target(server, "two", "data", "34"), "2026_12_17");
    finish();
    EXPECT_THAT(view.texts, ElementsAre("FTP-successful(1)(0)", "FTP-successful(1)(1)"));

    // The subdir "12" becomes the folder csv12, with the day folder below it. Neither existed
    // before, so the upload had to create both.
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "t1/data/csv12/2026_12_17/card1_0001.csv"), content);
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "t2/data/csv34/2026_12_17/card1_0001.csv"), content);
    EXPECT_FALSE(fs::exists(server.root() / "t1/data/csv34"));
    // Each upload has its own connection, closed when it ends.
    EXPECT_EQ(server.count("CONNECT"), 2);
    EXPECT_EQ(server.count("QUIT"), 2);
}

TEST_F(FtpUploadTest, FileStartedBeforeMidnightLandsInTheDayItWasStarted) {
    // The upload runs after midnight; the caller asked for it with the day
    // the file was started, and the worker must not take the date again.
    quelt::platform::VirtualClock clock;
    clock.setLocal({.year = 2026, .month = 12, .day = 18, .hour = 0, .minute = 0, .second = 5});
    quelt::platform::ScopedClock useClock(clock);
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data/csv12/2026_12_17");
    makeUploads();
    const fs::path file = localFile("a.csv", "rows\n");

    uploads->uploadLogFile(file, 0, target(server, "u", "data", "12"), "2026_12_17");
    finish();

    EXPECT_THAT(view.texts, ElementsAre("FTP-successful(1)(0)"));
    EXPECT_TRUE(fs::exists(server.root() / "data/csv12/2026_12_17/a.csv"));
    EXPECT_FALSE(fs::exists(server.root() / "data/csv12/2026_12_18"));
    // Proves that the virtual clock was already in the next day, so a worker that took the date
    // itself would have used the folder checked just above.
    EXPECT_EQ(formatDayFolder(clock.localNow()), "2026_12_18");
}

TEST_F(FtpUploadTest, RefusedLoginShowsConnectErrorAndTheNextUploadConnectsAgain) {
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data");
    makeUploads();
    const fs::path file = localFile("a.csv", "x");

    FtpTarget wrong = target(server, "u", "data", "1");
    wrong.password = "wrong";
    uploads->uploadLogFile(file, 0, wrong, "2026_12_17");
    finish();
    EXPECT_THAT(view.texts, ElementsAre("InternetConnect-Error"));
    EXPECT_FALSE(fs::exists(server.root() / "data/csv1"));

    uploads->uploadLogFile(file, 0, target(server, "u", "data", "1"), "2026_12_17");
    finish();
    EXPECT_THAT(view.texts, ElementsAre("InternetConnect-Error", "FTP-successful(1)(0)"));
    // One connection for the refused login and one for the upload after it: the refused login is
    // not tried again, and its connection is not used again.
    EXPECT_EQ(server.count("CONNECT"), 2);
    // The password travelled only as the login command's argument.
    for (const auto& line : server.log()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(FtpUploadTest, MissingDestinationDirectoryIsReportedAndNeverCreated) {
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    makeUploads();
    const fs::path file = localFile("a.csv", "x");

    uploads->uploadLogFile(file, 0, target(server, "u", "nowhere", "1"), "2026_12_17");
    // A short file shows no text when it succeeds, but a missing destination is reported for it
    // just as for a log file, hence two texts below.
    uploads->uploadShortFile(localFile("short_file.bin", "p"), 1, target(server, "u", "nowhere", "1"), false);
    finish();

    EXPECT_THAT(view.texts, ElementsAre("FtpSetCurrentDirectory-Error", "FtpSetCurrentDirectory-Error"));
    EXPECT_FALSE(fs::exists(server.root() / "nowhere"));
    // The destination itself must already exist on the server; only the csv folder and the day
    // folder below it are ever created. Without the destination, no file is sent either.
    EXPECT_EQ(server.count("MKD"), 0);
    EXPECT_EQ(server.count("STOR"), 0);
    EXPECT_EQ(uploads->status().shortUploadCount(), (std::array<int, 2>{0, 0}));
}

TEST_F(FtpUploadTest, AbsoluteDestinationStartsAtTheServerRootAndARelativeOneAtTheLoginFolder) {
    // The login leaves the user in a folder of its own, so the two readings
    // of a destination land in different places.
    FtpServerOptions options = withUsers({{"u", "secret", "", "elrwmd"}});
    options.loginFolder = "users/u";
    FtpTestServer server(dir.path(), options);
    ASSERT_TRUE(server.started());
    // Both places exist beforehand, so a destination read the wrong way would succeed and put the
    // file in the wrong tree, where the checks below would notice it, instead of failing as a
    // missing directory.
    fs::create_directories(server.root() / "data/csv");
    fs::create_directories(server.root() / "users/u/data/csv");
    makeUploads();
    const fs::path file = localFile("a.csv", "rows\n");
    const fs::path shortFile = localFile("short_file.bin", "packets");

    uploads->uploadLogFile(file, 0, target(server, "u", "/data/csv", "7"), "2026_12_17");
    uploads->uploadShortFile(shortFile, 0, target(server, "u", "/data/csv", "7"), false);
    uploads->uploadLogFile(file, 1, target(server, "u", "data/csv", "8"), "2026_12_17");
    finish();

    // Three uploads give two texts, since the short file's success is only counted. The first log
    // file went to target 0 and the second to target 1.
    EXPECT_THAT(view.texts, ElementsAre("FTP-successful(1)(0)", "FTP-successful(1)(1)"));
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "data/csv/csv7/2026_12_17/a.csv"), "rows\n");
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "data/csv/csv7/short_file.bin"), "packets");
    EXPECT_EQ(uploads->status().shortUploadCount(), (std::array<int, 2>{1, 0}));
    EXPECT_FALSE(fs::exists(server.root() / "users/u/data/csv/csv7"));
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "users/u/data/csv/csv8/2026_12_17/a.csv"), "rows\n");
    EXPECT_FALSE(fs::exists(server.root() / "data/csv/csv8"));
}

TEST_F(FtpUploadTest, MissingAbsoluteDestinationIsReportedAndNeverCreated) {
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    makeUploads();

    // The leading slash takes the path from the server's root, but a missing folder there is
    // treated like a missing relative one.
    uploads->uploadLogFile(localFile("a.csv", "x"), 0, target(server, "u", "/nowhere/csv", "1"), "2026_12_17");
    finish();

    EXPECT_THAT(view.texts, ElementsAre("FtpSetCurrentDirectory-Error"));
    EXPECT_FALSE(fs::exists(server.root() / "nowhere"));
    EXPECT_EQ(server.count("MKD"), 0);
    EXPECT_EQ(server.count("STOR"), 0);
}

TEST_F(FtpUploadTest, ShortFileReplacesItsPredecessorAndIsCountedWithoutText) {
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    // The old file is much longer than the 303 bytes that replace it, so any part of it left
    // behind would show up in the comparison. Writing it also creates data/csv7.
    spit(server.root() / "data/csv7/short_file.bin", std::string(9000, 'o'));
    makeUploads();
    const std::string content = binaryContent(300);

    uploads->uploadShortFile(localFile("short_file.bin", content), 1, target(server, "u", "data", "7"), false);
    // The last argument chooses the name on the server: false stores short_file.bin and true
    // short_file.csv, from the same local name. No day folder is used for short files.
    uploads->uploadShortFile(localFile("short_file.bin", content), 0, target(server, "u", "data", "7"), true);
    finish();

    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "data/csv7/short_file.bin"), content);
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "data/csv7/short_file.csv"), content);
    EXPECT_THAT(view.texts, IsEmpty());
    EXPECT_EQ(uploads->status().shortUploadCount(), (std::array<int, 2>{1, 1}));
    EXPECT_EQ(uploads->status().csvUploadCount(), (std::array<int, 2>{0, 0}));
    // The predecessor is deleted on the server before its replacement is stored, which is why the
    // user needs the d permission here.
    EXPECT_EQ(server.count("DELE short_file.bin"), 1);
}

TEST_F(FtpUploadTest, ShortFileIsTakenWhenAskedEvenIfReplacedBeforeItIsSent) {
    // The first upload is held by a silent server until the short file has
    // been replaced locally; only then does the silent server go away and let
    // the worker reach the short file's upload. No time-out decides the order.
    std::optional<FtpTestServer> silent;
    // Held in an optional so that the test can end this server midway. Its own folder "s" keeps
    // its root and log apart from those of the second server.
    silent.emplace(dir.path() / "s", silentServer());
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    fs::create_directories(server.root() / "data");
    ASSERT_TRUE(silent->started());
    ASSERT_TRUE(server.started());
    makeUploads();
    const fs::path shortFile = localFile("short_file.bin", "first packets");
    const fs::path logFile = localFile("a.csv", "x");

    uploads->uploadLogFile(logFile, 0, target(*silent, "u", "data", "1"), "2026_12_17");
    ASSERT_TRUE(silent->waitForCount("CONNECT", 1, 30s)) << "the first upload never reached the silent server";
    // The content has to be taken during this call, because the file is overwritten on the next
    // line while the worker is still busy with the first upload.
    uploads->uploadShortFile(shortFile, 0, target(server, "u", "data", "1"), false);
    spit(shortFile, "later packets, longer");
    EXPECT_EQ(uploads->unfinished(), 2u) << "the short file's upload ran before the file was replaced";
    silent.reset();  // the held connection is closed: the first upload fails at once
    finish();

    EXPECT_THAT(view.texts, ElementsAre("InternetConnect-Error"));
    // The old content on the server shows that the upload did not open the local file again when
    // its turn came.
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "data/csv1/short_file.bin"), "first packets");
}

TEST_F(FtpUploadTest, MissingShortFileFailsSilently) {
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data");
    makeUploads();
    // This path was never created. The failure changes no counter and, unlike a missing
    // destination, shows no text.
    uploads->uploadShortFile(dir / "SPcache/short_file.bin", 0, target(server, "u", "data", "1"), false);
    finish();
    EXPECT_THAT(view.texts, IsEmpty());
    EXPECT_EQ(uploads->status().shortUploadCount(), (std::array<int, 2>{0, 0}));
}

TEST_F(FtpUploadTest, ServerWithoutWritePermissionEndsInVerifyErrorAfterAllAttempts) {
    // The permissions lack w and m. The folders are made beforehand, so the refusal comes at the
    // put and not at a folder on the way.
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elr"}}));
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data/csv1/2026_12_17");
    makeUploads();

    uploads->uploadLogFile(localFile("a.csv", "x"), 0, target(server, "u", "data", "1"), "2026_12_17");
    finish();

    EXPECT_THAT(view.texts, ElementsAre("Verift-Error"));
    // A put that the server refuses is repeated up to the limit, and only then does the single
    // error text appear.
    EXPECT_EQ(server.count("STOR"), kPutAttempts);
    EXPECT_FALSE(fs::exists(server.root() / "data/csv1/2026_12_17/a.csv"));
    EXPECT_EQ(uploads->status().csvUploadCount(), (std::array<int, 2>{0, 0}));
}

TEST_F(FtpUploadTest, FoldersThatCannotBeCreatedLeaveTheFileInTheFolderReached) {
    // Without the m permission each MKD is refused. The upload stays in data after csv1 fails,
    // tries the day folder from there, stays again and stores the file as data/a.csv, which still
    // counts as a success.
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrw"}}));
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data");
    makeUploads();

    uploads->uploadLogFile(localFile("a.csv", "rows"), 0, target(server, "u", "data", "1"), "2026_12_17");
    finish();

    EXPECT_THAT(view.texts, ElementsAre("FTP-successful(1)(0)"));
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "data/a.csv"), "rows");
    EXPECT_EQ(server.count("MKD csv1"), kFolderTries);
    // The day folder gets its full number of tries even though csv1 could not be made.
    EXPECT_EQ(server.count("MKD 2026_12_17"), kFolderTries);
}

TEST_F(FtpUploadTest, ServerWithoutSizeCommandIsVerifiedByReadingTheFileBack) {
    FtpServerOptions options = withUsers({{"u", "secret", "", "elrwmd"}});
    options.noSize = true;
    FtpTestServer server(dir.path(), options);
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data");
    makeUploads();
    const std::string content = binaryContent(2000);

    uploads->uploadLogFile(localFile("a.csv", content), 0, target(server, "u", "data", "1"), "2026_12_17");
    finish();

    EXPECT_THAT(view.texts, ElementsAre("FTP-successful(1)(0)"));
    EXPECT_EQ(quelt::testing::readWholeFile(server.root() / "data/csv1/2026_12_17/a.csv"), content);
    // With no SIZE to compare, the stored file has to be fetched again, so at least one RETR must
    // appear in the log.
    EXPECT_GE(server.count("RETR"), 1);
}

TEST_F(FtpUploadTest, SilentServerTimesOutWithoutHoldingUpTheCaller) {
    FtpTestServer silent(dir.path(), silentServer());
    ASSERT_TRUE(silent.started());
    makeUploads({2000ms, 5000ms, 5000ms, 5s});
    const fs::path file = localFile("a.csv", "x");

    const auto before = std::chrono::steady_clock::now();
    // The result only says that the queue accepted the upload; the failure arrives later, through
    // the view.
    EXPECT_TRUE(uploads->uploadLogFile(file, 0, target(silent, "u", "data", "1"), "2026_12_17"));
    const auto asked = std::chrono::steady_clock::now() - before;
    // A caller that waited for the server would have come back only after
    // the 2 s connect time-out, with the upload over.
    EXPECT_EQ(uploads->unfinished(), 1u) << "asking for an upload waited for the server";
    EXPECT_LT(asked, 1000ms) << "asking for an upload waited for the server";
    finish();

    EXPECT_THAT(view.texts, ElementsAre("InternetConnect-Error"));
    // The wait comes first because the server may log the connection only after the client has
    // given up; the exact count on the next line then rules out a second one.
    EXPECT_TRUE(silent.waitForCount("CONNECT", 1, 10s));
    EXPECT_EQ(silent.count("CONNECT"), 1) << "the connection was tried again";
    // libcurl's own connect time-out is 300 s.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

TEST_F(FtpUploadTest, ServerThatFallsSilentDuringThePutCostsOneTimeOutNotOnePerAttempt) {
    FtpServerOptions options = withUsers({{"u", "secret", "", "elrwmd"}});
    // The server answers normally up to STOR, so the login and the folder changes succeed and only
    // the put meets silence.
    options.stallOn = "STOR";
    FtpTestServer server(dir.path(), options);
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data/csv1/2026_12_17");
    // The login and the folders must succeed on a loaded machine: generous
    // connect and put time-outs (the put's covers the passive connection and
    // the folder changes before STOR). What gives up is the 5 s wait for the
    // reply to STOR.
    makeUploads({10000ms, 5000ms, 15000ms, 5s});

    const auto before = std::chrono::steady_clock::now();
    uploads->uploadLogFile(localFile("a.csv", "x"), 0, target(server, "u", "data", "1"), "2026_12_17");
    finish();

    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_THAT(view.texts, ElementsAre("Verift-Error")) << ::testing::PrintToString(server.log());
    // A put that times out is not repeated, unlike one the server refuses, which is tried
    // kPutAttempts times.
    EXPECT_EQ(server.count("STOR"), 1) << ::testing::PrintToString(server.log());
    EXPECT_LT(took, 45s);  // one time-out per attempt would take over 150 s
}

TEST_F(FtpUploadTest, StopLetsWaitingUploadsFinishInTheOrderAsked) {
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data");
    makeUploads();
    // The names are out of alphabetical order on purpose: a queue that sorted them would fail the
    // checks below. Each file contains its own name.
    for (const char* name : {"c.csv", "a.csv", "b.csv"})
        uploads->uploadLogFile(localFile(name, name), 0, target(server, "u", "data", "1"), "2026_12_17");

    // The result is the number of uploads given up, so 0 means that all three ran to their end
    // within the bound.
    EXPECT_EQ(uploads->stop(30s), 0u);
    // The outcomes are only posted by the worker; without this pump the view would still be empty
    // after the stop.
    ui.pump();

    std::vector<std::string> stored;
    // The log holds every command of the three connections; the STOR lines alone give the order in
    // which the files were sent.
    for (const auto& line : server.log())
        if (line.rfind("STOR ", 0) == 0) stored.push_back(line.substr(5));
    EXPECT_THAT(stored, ElementsAre("c.csv", "a.csv", "b.csv"));
    EXPECT_THAT(view.texts, ElementsAre("FTP-successful(1)(0)", "FTP-successful(2)(0)", "FTP-successful(3)(0)"));
    EXPECT_FALSE(uploads->uploadLogFile(localFile("d.csv", "d"), 0, target(server, "u", "data", "1"), "x"))
        << "a stopped queue takes no more uploads";
}

TEST_F(FtpUploadTest, StopGivesUpWithinItsBoundOnAServerThatNeverAnswers) {
    FtpTestServer silent(dir.path(), silentServer());
    ASSERT_TRUE(silent.started());
    makeUploads({60000ms, 60000ms, 60000ms, 60s});
    // One upload is held by the silent server while two wait behind it; the stop gives up all
    // three, hence the 3 below.
    for (int i = 0; i < 3; ++i)
        uploads->uploadLogFile(localFile("a.csv", "x"), 0, target(silent, "u", "data", "1"), "2026_12_17");

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(uploads->stop(200ms), 3u);
    // Far below the 60 s the upload under way would otherwise wait.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);
    // Pumped so that an outcome posted by a cancelled upload would show up; an empty view without
    // it would prove nothing.
    ui.pump();
    EXPECT_THAT(view.texts, IsEmpty()) << "a cancelled upload reports nothing";
}

// Operator text that would leave the destination or inject commands is
// refused before anything is sent.
struct RefusedCase {
    // Also becomes the end of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    const char* server;  // nullptr: the test server's address
    const char* login;
    const char* directory;
    const char* subdir;
    const char* file;
    // The one text expected in the view. Server and login cases end in the connect error;
    // directory, subdir and file name cases end in the directory error, although no directory
    // change is ever sent.
    const char* text;
};

// GoogleTest finds this function by its argument type and prints the case's name; otherwise it
// would print the raw bytes of the struct, which are mere pointers.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedTextTest : public FtpUploadTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTextTest, NothingReachesTheServer) {
    const RefusedCase& c = GetParam();
    FtpTestServer server(dir.path(), withUsers({{"u", "secret", "", "elrwmd"}}));
    ASSERT_TRUE(server.started());
    fs::create_directories(server.root() / "data");
    makeUploads();
    FtpTarget t{c.server ? c.server : server.address(), c.login, "secret", c.directory, c.subdir};

    uploads->uploadLogFile(localFile(c.file, "x"), 0, t, "2026_12_17");
    finish();

    EXPECT_THAT(view.texts, ElementsAre(c.text));
    // The checks come before the connection, so even a bad subdir or file name must leave no trace
    // in the server's log.
    EXPECT_EQ(server.count("CONNECT"), 0);
    EXPECT_FALSE(fs::exists(server.root() / "x"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTextTest,
    ::testing::Values(
        RefusedCase{"SubdirUp", nullptr, "u", "data", "../x", "a.csv", "FtpSetCurrentDirectory-Error"},
        RefusedCase{"SubdirBackslashUp", nullptr, "u", "data", "..\\x", "a.csv", "FtpSetCurrentDirectory-Error"},
        RefusedCase{"SubdirNewline", nullptr, "u", "data", "1\r\nDELE a", "a.csv", "FtpSetCurrentDirectory-Error"},
        RefusedCase{"DirectoryUp", nullptr, "u", "data/../..", "1", "a.csv", "FtpSetCurrentDirectory-Error"},
        RefusedCase{"DirectoryAbsoluteUp", nullptr, "u", "/data/../..", "1", "a.csv", "FtpSetCurrentDirectory-Error"},
        RefusedCase{"DirectoryEmpty", nullptr, "u", "", "1", "a.csv", "FtpSetCurrentDirectory-Error"},
        RefusedCase{"FileNameControl", nullptr, "u", "data", "1", "a\x01.csv", "FtpSetCurrentDirectory-Error"},
        RefusedCase{"LoginNewline", nullptr, "u\r\nMKD x", "data", "1", "a.csv", "InternetConnect-Error"},
        RefusedCase{"ServerWithPath", "127.0.0.1/x", "u", "data", "1", "a.csv", "InternetConnect-Error"},
        RefusedCase{"ServerBadPort", "127.0.0.1:99999", "u", "data", "1", "a.csv", "InternetConnect-Error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A client that can hold the worker inside its first call and never makes a
// session, as when the FTP library cannot be set up at all.
class NoSessionClient : public FtpClient {
public:
    // Counts the call, then blocks the worker until release(). The wait gives up the mutex, so the
    // test can call waitOpened() and release() meanwhile. The cancel flag is ignored, so only
    // release() lets the worker go on.
    std::unique_ptr<FtpSession> open(const FtpEndpoint&, const FtpCredentials&, const std::atomic<bool>*) override {
        std::unique_lock lock(mutex);
        ++opened;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        return nullptr;
    }
    // The flag stays set, so a release before the first open() also works, and every later call
    // passes straight through.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Returns after 10 s even if the count was not reached, so a worker that never starts cannot
    // hang the test here.
    void waitOpened(int n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return opened >= n; });
    }
    std::mutex mutex;
    // Shared by both directions, "opened has grown" and "released is set", which is why it is
    // always signalled with notify_all.
    std::condition_variable changed;
    int opened = 0;
    bool released = false;
};

// The address is never contacted, because NoSessionClient opens no connection.
const FtpTarget kAnyTarget{"127.0.0.1:21", "u", "p", "data", "1"};

TEST(FtpUploadQueue, NoSessionAtAllIsReportedAsInternetOpenError) {
    RecordingView view;
    UiThreadQueue ui;
    auto client = std::make_unique<NoSessionClient>();
    // Released before the client is handed over, so the worker never blocks and the null session
    // is reported at once.
    client->release();
    FtpUploads uploads(std::move(client), ui.post(), view);
    uploads.uploadLogFile("a.csv", 0, kAnyTarget, "2026_12_17");
    // Waits for the worker to finish the upload, so that its outcome is already posted when the
    // queue is pumped.
    uploads.stop(10s);
    ui.pump();
    EXPECT_THAT(view.texts, ElementsAre("InternetOpen-Error"));
}

TEST(FtpUploadQueue, UploadsBeyondTheWaitingLimitAreDroppedWithoutText) {
    RecordingView view;
    UiThreadQueue ui;
    auto client = std::make_unique<NoSessionClient>();
    // The uploads object takes over the client below; this reference keeps the gate within reach
    // and holds only as long as that object keeps the client.
    NoSessionClient& gate = *client;
    UploadQueueOptions options;
    options.maxWaiting = 2;
    FtpUploads uploads(std::move(client), ui.post(), view, options);

    EXPECT_TRUE(uploads.uploadLogFile("a.csv", 0, kAnyTarget, "d"));
    // Without this wait the first upload might still be counted among the waiting ones, and c.csv
    // could then be the one turned away.
    gate.waitOpened(1);  // the first is under way, held
    EXPECT_TRUE(uploads.uploadLogFile("b.csv", 0, kAnyTarget, "d"));
    EXPECT_TRUE(uploads.uploadLogFile("c.csv", 0, kAnyTarget, "d"));
    EXPECT_FALSE(uploads.uploadLogFile("d.csv", 0, kAnyTarget, "d"));
    // One under way plus the two allowed to wait; the refused d.csv is not counted.
    EXPECT_EQ(uploads.unfinished(), 3u);
    EXPECT_EQ(ui.queued(), 0u) << "nothing reaches the window while the upload is held";

    gate.release();
    EXPECT_EQ(uploads.stop(10s), 0u);
    ui.pump();
    // Each accepted upload ends with a text of its own, since the client gives none of them a
    // session; a fourth text would mean that the dropped upload had been reported as well.
    EXPECT_EQ(view.texts.size(), 3u);
}

}  // namespace
