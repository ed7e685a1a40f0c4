// Programs started by the program: a child can always be stopped, and a start
// that fails says so in one line.
#include "quelt/platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

namespace quelt::platform {
namespace {

using namespace std::chrono_literals;
using quelt::testing::readWholeFile;

// The diagnostic log (stderr) into a file for the life of the object; the
// file can be read while it is written.
class StderrToFile {
public:
    explicit StderrToFile(const std::filesystem::path& file) : file_(file) {
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // Until the file holds `lines` lines, at most 10 s.
    void waitForLines(int lines) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const std::string text = readWholeFile(file_);
            if (std::count(text.begin(), text.end(), '\n') >= lines || std::chrono::steady_clock::now() > end) return;
            std::this_thread::sleep_for(20ms);
        }
    }

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

// As the program is set: its close signals (and the signal thread's own)
// blocked in every thread, and here SIGINT ignored as well.
class ProgramSignals {
public:
    ProgramSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &savedMask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &savedInt_);
    }
    ~ProgramSignals() {
        sigaction(SIGINT, &savedInt_, nullptr);
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    }

private:
    sigset_t savedMask_{};
    struct sigaction savedInt_ {};
};

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Our child whose last argument is `mark`, once it runs; -1 after 10 s.
pid_t childWithMark(const std::string& mark) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = readWholeFile(entry.path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            long parent = 0;
            rest >> state >> parent;
            if (parent != ::getpid()) continue;
            std::string cmdline = readWholeFile(entry.path() / "cmdline");
            while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
            if (cmdline.size() >= mark.size() && cmdline.compare(cmdline.size() - mark.size(), mark.size(), mark) == 0)
                return static_cast<pid_t>(std::stol(name));
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Each of the signals a desktop or an operator ends a program with ends a
// started child, though the program itself blocks or ignores them.
TEST(StartProgram, ChildEndsOnASignalThatTheProgramBlocks) {
    ProgramSignals programSignals;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signal));
        // sleep adds its arguments up: the last one marks the child.
        const std::string mark = "0.00" + std::to_string(signal);
        ASSERT_TRUE(startProgram({"sleep", "30", mark}));
        const pid_t child = childWithMark(mark);
        ASSERT_GT(child, 0);
        ASSERT_EQ(::kill(child, signal), 0);
        // The reaper takes it once it has ended.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!gone(child) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
        const bool ended = gone(child);
        if (!ended) ::kill(child, SIGKILL);
        EXPECT_TRUE(ended) << "the child ignored the signal";
    }
}

// The sound player waits for its child itself: the same rule holds.
TEST(SpawnChild, ChildEndsOnSigtermThatTheProgramBlocks) {
    ProgramSignals programSignals;
    int error = 0;
    const pid_t child = spawnChild({"sleep", "30"}, ChildOutput::None, &error);
    ASSERT_GT(child, 0) << std::strerror(error);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the child ignored SIGTERM";
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A start that fails leaves one line naming the program and the reason:
// reported by the start itself, or only by the child's exit status 127.
TEST(StartProgram, AFailedStartLeavesOneLine) {
    quelt::testing::TempDir dir;
    const std::filesystem::path notExecutable = dir.path() / "QueltSmtpModule";
    { std::ofstream(notExecutable) << "#!/bin/sh\n"; }
    ::chmod(notExecutable.c_str(), 0644);
    const std::filesystem::path missing = dir.path() / "seisrecv";
    struct Case {
        std::vector<std::string> argv;
        bool started;
        std::string line;
    };
    const Case cases[] = {
        {{missing.string()},
         false,
         "process: error: cannot start " + missing.string() + ": No such file or directory\n"},
        {{notExecutable.string()},
         false,
         "process: error: cannot start " + notExecutable.string() + ": Permission denied\n"},
        {{"/bin/sh", "-c", "exit 127"},
         true,
         "process: error: cannot start /bin/sh: it could not be run (exit status 127)\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        const std::filesystem::path log = dir.path() / ("log" + std::to_string(++n));
        {
            StderrToFile capture(log);
            EXPECT_EQ(startProgram(c.argv), c.started);
            capture.waitForLines(1);
            std::this_thread::sleep_for(100ms);  // nothing more follows
        }
        EXPECT_EQ(readWholeFile(log), c.line);
    }
}

// A child that ends on its own, whatever its status other than 127, leaves
// nothing in the log.
TEST(StartProgram, AChildThatRanSaysNothing) {
    quelt::testing::TempDir dir;
    const std::filesystem::path log = dir.path() / "log";
    const std::filesystem::path done = dir.path() / "done";
    {
        StderrToFile capture(log);
        ASSERT_TRUE(startProgram({"/bin/sh", "-c", "touch " + done.string() + "; exit 3"}));
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(readWholeFile(log), "");
}

// The file manager gets none of the program's stderr, however much it
// writes there; the program leaves one line of its own when the folder
// could not be opened, and none when it was.
TEST(OpenInFileManager, LeavesOnlyTheProgramsOwnLineOnStderr) {
    quelt::testing::TempDir dir;
    const std::filesystem::path bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path folder = dir.path() / "LogFile";
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        const char* name;
        int status;  // of the stand-in xdg-open; -1: there is none
        bool started;
        std::string line;
    };
    const Case cases[] = {
        {"no file manager", 3, true,
         "process: error: cannot open " + folder.string() + " in a file manager: xdg-open ended with status 3\n"},
        {"opened", 0, true, ""},
        {"no xdg-open", -1, false,
         "process: error: cannot open " + folder.string() +
             " in a file manager: xdg-open could not be started: No such file or directory\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path done = dir.path() / ("done" + std::to_string(++n));
        std::filesystem::remove(bin / "xdg-open");
        if (c.status >= 0) {
            // As xdg-open does without a desktop: many lines of its own.
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                            << "for i in 1 2 3 4 5 6 7 8 9 10; do echo \"xdg-open: line $i\" >&2; "
                                            << "echo \"out $i\"; done\n"
                                            << "touch '" << done.string() << "'\n"
                                            << "exit " << c.status << "\n";
            ::chmod((bin / "xdg-open").c_str(), 0755);
        }
        const std::filesystem::path log = dir.path() / ("log" + std::to_string(n));
        {
            // Nothing but the stand-in is found as xdg-open; what it runs is.
            setenv("PATH", c.status >= 0 ? (bin.string() + ":" + savedPath).c_str() : bin.c_str(), 1);
            StderrToFile capture(log);
            EXPECT_EQ(openInFileManager(folder), c.started);
            setenv("PATH", savedPath.c_str(), 1);
            if (c.status >= 0) {
                const auto end = std::chrono::steady_clock::now() + 10s;
                while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(10ms);
                EXPECT_TRUE(std::filesystem::exists(done)) << "the stand-in xdg-open did not run";
            }
            if (!c.line.empty()) capture.waitForLines(1);
            std::this_thread::sleep_for(200ms);  // nothing more follows
        }
        EXPECT_EQ(readWholeFile(log), c.line);
    }
}

}  // namespace
}  // namespace quelt::platform
