// SIGTERM to the real program while it measures: it ends as through the
// close box, and every CSV file is whole up to its last row, the last line
// ended. Snapshot rows reach the file one by one, ring-buffer rows a bank at
// a time; the end flushes what is left in either case.
#include "real_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace quelt::logger::testing {
namespace {

class SigtermTest : public RealProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    std::size_t rowCount() const {
        std::size_t n = 0;
        for (std::uint8_t c = 0; c < 4; ++c)
            for (const fs::path& f : logFiles(c)) n += rowsOf(f).size();
        return n;
    }

    // Every CSV file of cards 0 .. cards-1 is whole up to its last row, the
    // last line ended, each row once and in order.
    void expectWholeRows(std::uint8_t cards, bool ring) {
        for (std::uint8_t c = 0; c < cards; ++c) {
            SCOPED_TRACE(c);
            const auto files = logFiles(c);
            ASSERT_FALSE(files.empty());
            double previous = -1;
            for (const fs::path& f : files) {
                const std::string text = readWholeFile(f);
                ASSERT_FALSE(text.empty()) << f;
                EXPECT_EQ(text.back(), '\n') << f << " ends inside a line";
                std::istringstream in(text);
                std::string line;
                int lineNo = 0;
                while (std::getline(in, line)) {
                    ++lineNo;
                    Row r = splitCells(line);
                    // Snapshot rows begin with the two PC-time cells.
                    if (!ring && r.size() == 14) r.erase(r.begin(), r.begin() + 2);
                    ASSERT_EQ(r.size(), 12u) << f << ":" << lineNo << " " << line;
                    if (r[0] == "--") continue;
                    ASSERT_EQ(r[0], cell(1000 * (c + 1))) << f << ":" << lineNo;
                    const double place = std::stod(r[8]);
                    EXPECT_GT(place, previous) << f << ":" << lineNo << " a row repeated";
                    if (ring && previous >= 0) {
                        EXPECT_NEAR(place - previous, 10.0, 0.5) << f << ":" << lineNo << " a row missing";
                    }
                    previous = place;
                }
            }
        }
    }

    // Starts the program as startProgram does, but traced, and holds it at
    // the entry to its first step of its own: the flock of its instance lock,
    // which nothing before main takes. Only the loader and the libraries'
    // initialisers have run by then. Returns the pid, to be let go with
    // PTRACE_DETACH; -1 when it did not get there, -2 when this machine
    // does not let a test trace its child.
    pid_t startHeldAtItsLock(const fs::path& log) {
        // All the child needs is made before fork: between fork and exec it
        // only makes system calls.
        const std::string folder = dir.path().string();
        const std::vector<std::string> args{TESSALOG3_PROGRAM, "--folder", folder};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QUELT_UI_", 0) != 0) env.push_back(entry);
        }
        for (const std::string& e : programEnvironment()) env.push_back(e);
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        constexpr int kNoTrace = 126;

        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(1, 2) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoTrace);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid < 0) return -1;
        int status = 0;
        const auto fail = [&] {
            if (WIFEXITED(status) && WEXITSTATUS(status) == kNoTrace) return -2;
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            return -1;
        };
        // The stop after exec, then from one system call to the next.
        if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) return fail();
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        long passOn = 0;  // a signal the program got meanwhile
        while (::ptrace(PTRACE_SYSCALL, pid, nullptr, passOn) == 0) {
            passOn = 0;
            if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return fail();
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                passOn = WSTOPSIG(status);
                continue;
            }
            __ptrace_syscall_info call{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0) break;
            if (call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_flock) return pid;
        }
        return fail();
    }
};

TEST_P(SigtermTest, EveryCsvFileIsWholeUpToItsLastRow) {
    const bool ring = GetParam();
    for (std::uint8_t c = 0; c < 2; ++c) realTimeUnit(c);
    options.autoStart = 1;
    options.samplingTimeMs = 100;
    options.ringBufferMode = ring ? 1 : 0;
    options.clockDividerSetting = 4608;  // 100 rows a second, a bank every 1.28 s
    reic.lpfBits = 0;                    // snapshot rows carry the unit's words unfiltered
    writeSettingsFiles();

    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = startProgram(log);
    ASSERT_GT(pid, 0);
    // Measuring for some seconds: rows of both cards on the disk (ring
    // buffer: at least two banks each).
    const std::size_t want = ring ? 2 * 2 * 128 : 2 * 10;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (rowCount() < want && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    ASSERT_GE(rowCount(), want) << readWholeFile(log);
    std::this_thread::sleep_for(700ms);  // catches a bank or some rows under way
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitFor(pid, 60s), 0) << readWholeFile(log);

    expectWholeRows(2, ring);
}

INSTANTIATE_TEST_SUITE_P(Modes, SigtermTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RingBuffer" : "Snapshot"; });

using SignalDuringStartup = SigtermTest;

// A signal while start-up waits on a box (ReicConfig.bin is missing), before
// the main dialog runs its loop, and a second one while the close is under
// way: the box goes, the start-up ends, and the program ends as through its
// close box, lock released.
TEST_F(SignalDuringStartup, EndsTheProgramWhileAStartupBoxIsOpen) {
    realTimeUnit(0);
    writeSettingsFiles();
    fs::remove(dir / "ReicConfig.bin");

    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = startProgram(log);
    ASSERT_GT(pid, 0);
    // The box comes up well within this; nothing answers it.
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGINT);
    EXPECT_EQ(waitFor(pid, 20s), 0) << readWholeFile(log);
    // The start-up got past the box: it wrote the default settings.
    EXPECT_TRUE(fs::exists(dir / "ReicConfig.bin"));
    EXPECT_FALSE(fs::exists(dir / "exitcom.bin"));
    EXPECT_TRUE(lockReleased()) << "the lock outlived the program";
}

using StraySignal = SigtermTest;

// A SIGUSR1 from outside is not the program's own request to stop taking
// signals: a SIGTERM after it still ends the program.
TEST_F(StraySignal, Sigusr1LeavesTheCloseSignalsWorking) {
    realTimeUnit(0);
    writeSettingsFiles();
    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = startProgram(log);
    ASSERT_GT(pid, 0);
    // The program connects to its unit once it takes its signals.
    ASSERT_TRUE(units[0]->waitForConnections(1, 30s)) << readWholeFile(log);
    ASSERT_EQ(::kill(pid, SIGUSR1), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitFor(pid, 20s), 0) << "SIGTERM after SIGUSR1 did not end the program\n" << readWholeFile(log);
    EXPECT_TRUE(lockReleased()) << "the lock outlived the program";
}

// The program with its outside programs (the stand-ins, copied into its
// folder) and an alarm sound whose player never ends and ignores SIGTERM.
class ProgramChildrenTest : public SigtermTest {
protected:
    void TearDown() override {
        for (pid_t left : leftChildren()) ::kill(left, SIGKILL);
        SigtermTest::TearDown();
    }

    void withOutsidePrograms() {
        // Copies, so that their folder is the program folder; the libraries
        // they find beside them are linked in.
        fs::copy_file(QUELT_SMTP_MODULE, dir / "QueltSmtpModule");
        fs::copy_file(QUELT_SEISRECV, dir / "seisrecv");
        for (const auto& entry : fs::directory_iterator(fs::path(QUELT_SEISRECV).parent_path()))
            if (entry.path().filename().string().rfind("libQuelt", 0) == 0)
                fs::create_symlink(entry.path(), dir / entry.path().filename());
        options.alarmMail = 1;
        reic.reicOn = 1;
    }

    // aplay, found first on the program's PATH: notes its start and then
    // plays for good.
    void withEndlessPlayer() {
        fs::create_directories(dir / "bin");
        const fs::path player = dir / "bin" / "aplay";
        std::ofstream(player) << "#!/bin/sh\n"
                              << "trap '' TERM INT HUP\n"
                              << "echo $$ >> '" << (dir / "player.started").string() << "'\n"
                              << "while :; do sleep 1; done\n";
        fs::permissions(player, fs::perms::owner_all);
        // Card 0's channel 0 is in alarm on every tick: the sound is asked
        // for again and again.
        records[0].alarmMode[0] = 1;
        records[0].alarmUpper[0] = 10;
    }

    pid_t startWithPlayer(const fs::path& log) {
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
        const pid_t pid = startProgram(log);
        setenv("PATH", path.c_str(), 1);
        return pid;
    }

    // Starts the program with both outside programs and a player that
    // never ends, on a unit whose alarm asks for the sound, and waits up to
    // 30 s until the sound plays and `standIns` stand-ins have started.
    pid_t startWhileTheSoundPlays(const fs::path& log, std::size_t standIns) {
        realTimeUnit(0);
        options.samplingTimeMs = 100;
        withOutsidePrograms();
        withEndlessPlayer();
        writeSettingsFiles();
        const pid_t pid = startWithPlayer(log);
        if (pid <= 0) return pid;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while ((!fs::exists(dir / "player.started") || countOf(readWholeFile(log), "stand-in started") < standIns) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        return pid;
    }

    // Processes started from the program folder (the stand-ins, the player)
    // that still run.
    std::vector<pid_t> leftChildren() const {
        std::vector<pid_t> left;
        const std::string folder = dir.path().string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string cmdline = readWholeFile(entry.path() / "cmdline");
            std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
            if (cmdline.find("--folder") != std::string::npos) continue;  // the program itself
            for (const char* child : {"/QueltSmtpModule", "/seisrecv", "/bin/aplay"})
                if (cmdline.find(folder + child) != std::string::npos) left.push_back(std::stoi(name));
        }
        return left;
    }

    bool noChildrenLeft(std::chrono::seconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!leftChildren().empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
        return leftChildren().empty();
    }

    static std::size_t countOf(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// SIGTERM while the alarm sound plays and both outside programs run: the
// program ends without waiting for the sound, its lock goes with it, and
// neither the player nor an outside program is left.
TEST_F(ProgramChildrenTest, SigtermEndsThePlayerAndLeavesNoChild) {
    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = startWhileTheSoundPlays(log, 2);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(fs::exists(dir / "player.started")) << readWholeFile(log);
    ASSERT_EQ(countOf(readWholeFile(log), "stand-in started"), 2u) << readWholeFile(log);
    // Each stand-in was told the program's pid, by which it can tell
    // whether the program had already ended when it started.
    for (pid_t child : leftChildren()) {
        const fs::path proc = "/proc/" + std::to_string(child);
        if (readWholeFile(proc / "cmdline").find("/bin/aplay") != std::string::npos) continue;
        std::string environment = "\n" + readWholeFile(proc / "environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        EXPECT_NE(environment.find("\nQUELT_PARENT_PID=" + std::to_string(pid) + "\n"), std::string::npos)
            << "pid " << child << ":\n"
            << environment;
    }

    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitFor(pid, 30s), 0) << "the program waited for the sound\n" << readWholeFile(log);
    std::printf("[ measured ] SIGTERM to the end of the program: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                        .count()));
    EXPECT_TRUE(lockReleased()) << "the lock outlived the program";
    EXPECT_TRUE(noChildrenLeft(10s)) << ::testing::PrintToString(leftChildren()) << "\n" << readWholeFile(log);
    EXPECT_FALSE(fs::exists(dir / "exitcom.bin"));
}

// SIGTERM while start-up waits on a box: the start-up goes on to its end
// but starts no outside program, since the program is already on its way out.
TEST_F(ProgramChildrenTest, ASignalDuringStartupStartsNoOutsideProgram) {
    realTimeUnit(0);
    withOutsidePrograms();
    writeSettingsFiles();
    // ReicConfig.bin is missing: its box holds the start-up, and REIC is on
    // by the defaults then written.
    fs::remove(dir / "ReicConfig.bin");
    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = startProgram(log);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitFor(pid, 20s), 0) << readWholeFile(log);
    ASSERT_TRUE(fs::exists(dir / "ReicConfig.bin")) << "the start-up did not get past its box";
    EXPECT_TRUE(noChildrenLeft(10s)) << ::testing::PrintToString(leftChildren());
    EXPECT_EQ(countOf(readWholeFile(log), "stand-in started"), 0u) << readWholeFile(log);
}

// A close signal from the program's first step on, before its window or
// the thread that takes the signals exist, and during the start after it:
// the signal waits until that thread takes it, and the program ends as
// through its close box, with status 0, its lock free and no outside
// program left. The moments count from the program's first step; a signal
// before it comes while the loader still maps the libraries, before any
// code of the program runs, and gets the system's default action.
TEST_F(ProgramChildrenTest, ACloseSignalFromTheFirstStepOnEndsTheProgram) {
    realTimeUnit(0);
    withOutsidePrograms();
    writeSettingsFiles();
    struct Moment {
        const char* name;
        int signal;
        std::chrono::milliseconds after;  // 0: while held at the first step
    };
    const Moment moments[] = {
        {"SIGTERM at the first step", SIGTERM, 0ms}, {"SIGINT at the first step", SIGINT, 0ms},
        {"SIGHUP at the first step", SIGHUP, 0ms},   {"SIGTERM 10 ms after it", SIGTERM, 10ms},
        {"SIGTERM 30 ms after it", SIGTERM, 30ms},   {"SIGTERM 100 ms after it", SIGTERM, 100ms},
        {"SIGTERM 200 ms after it", SIGTERM, 200ms}, {"SIGTERM 300 ms after it", SIGTERM, 300ms},
    };
    const fs::path log = dir / "tessalog3.log";
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        const pid_t pid = startHeldAtItsLock(log);
        if (pid == -2) {
            GTEST_SKIP() << "this machine does not let a test trace its child";
        }
        ASSERT_GT(pid, 0) << "the program did not get to its instance lock\n" << readWholeFile(log);
        if (m.after == 0ms) {
            ASSERT_EQ(::kill(pid, m.signal), 0);
        }
        const auto released = std::chrono::steady_clock::now();
        ASSERT_EQ(::ptrace(PTRACE_DETACH, pid, nullptr, nullptr), 0);
        if (m.after > 0ms) {
            std::this_thread::sleep_until(released + m.after);
            ASSERT_EQ(::kill(pid, m.signal), 0);
        }
        EXPECT_EQ(waitFor(pid, 30s), 0) << "128: ended by the signal\n" << readWholeFile(log);
        std::printf("[ measured ] %s: ended %lld ms after its first step\n", m.name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - released)
                                               .count()));
        EXPECT_TRUE(lockReleased()) << "the lock outlived the program";
        EXPECT_TRUE(noChildrenLeft(10s)) << ::testing::PrintToString(leftChildren()) << "\n" << readWholeFile(log);
    }
}

#ifdef QUELT_HAVE_XTEST

using SignalWithAWindowOpen = SigtermTest;

// Setting1 open while idle: a signal ends it and the program, and a second
// signal during the close does no harm.
TEST_F(SignalWithAWindowOpen, Setting1OpenWhileIdle) {
    realTimeUnit(0);
    options.samplingTimeMs = 100;
    writeSettingsFiles();
    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = startProgram(log);
    ASSERT_GT(pid, 0);
    // The buttons come alive 7.5 s after start-up.
    const bool opened = clickUntilUp(display->name(), kSetting1At, "Setting1");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGHUP);
    EXPECT_EQ(waitFor(pid, 20s), 0) << readWholeFile(log) << "Xvfb " << display->name() << ":\n"
                                    << readWholeFile(dir / "xvfb.log");
    ASSERT_TRUE(opened) << "Setting1 did not open";
    EXPECT_FALSE(fs::exists(dir / "exitcom.bin"));
    EXPECT_TRUE(lockReleased()) << "the lock outlived the program";
}

// The Exit question open while measuring: a signal puts it away and ends
// the program as its close box does; every CSV file is whole.
TEST_F(SignalWithAWindowOpen, ExitQuestionOpenWhileMeasuring) {
    realTimeUnit(0);
    options.autoStart = 1;
    options.samplingTimeMs = 100;
    reic.lpfBits = 0;
    writeSettingsFiles();
    const fs::path log = dir / "tessalog3.log";
    const pid_t pid = startProgram(log);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (rowCount() < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    const bool asked = rowCount() >= 10 && clickUntilUp(display->name(), kExitAt, "Tessalog3");
    // Rows go on while the question is open.
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitFor(pid, 20s), 0) << readWholeFile(log);
    ASSERT_TRUE(asked) << "the Exit question did not come up";
    expectWholeRows(1, false);
    EXPECT_FALSE(fs::exists(dir / "exitcom.bin"));
    EXPECT_TRUE(lockReleased()) << "the lock outlived the program";
}

// Exit while the alarm sound plays and both outside programs run: the
// program ends after the Exit steps without waiting for the sound, and
// leaves no child behind.
TEST_F(ProgramChildrenTest, ExitEndsThePlayerAndLeavesNoChild) {
    const fs::path log = dir / "tessalog3.log";
    // The buttons come alive 7.5 s after start-up; the sound plays by then.
    const pid_t pid = startWhileTheSoundPlays(log, 0);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(fs::exists(dir / "player.started")) << readWholeFile(log);
    // Exit while idle asks nothing: a click that lands ends the program.
    int status = -1;
    bool ended = false;
    auto clicked = std::chrono::steady_clock::now();
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!ended && std::chrono::steady_clock::now() < end) {
        if (!fs::exists(dir / "exitcom.bin")) {
            clickAt(display->name(), kExitAt);
            clicked = std::chrono::steady_clock::now();
        }
        for (int i = 0; i < 40 && !ended; ++i) {
            std::this_thread::sleep_for(100ms);
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
        }
    }
    if (!ended) waitFor(pid, 0s);
    ASSERT_TRUE(ended) << "the program did not end after Exit\n" << readWholeFile(log);
    std::printf(
        "[ measured ] Exit click to the end of the program: %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked).count()));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(dir / "exitcom.bin"));
    EXPECT_TRUE(lockReleased()) << "the lock outlived the program";
    EXPECT_TRUE(noChildrenLeft(10s)) << ::testing::PrintToString(leftChildren());
}

#endif  // QUELT_HAVE_XTEST

}  // namespace
}  // namespace quelt::logger::testing
