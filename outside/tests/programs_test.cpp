// The programs seisrecv and QueltSmtpModule run as child processes in a
// folder of their own: they end when exitcom.bin appears, seisrecv's sample
// bulletins reach libQueltSm and QueltSmtpModule logs the alarm states that
// libQueltPn hands over.
#include "QueltPn.h"
#include "QueltSm.h"
#include "bulletin_file.h"
#include "hand_over_file.h"

#include "quelt/platform/files.h"
#include "quelt/platform/process.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace std::chrono_literals;
using namespace quelt::outside;
using quelt::testing::readWholeFile;

namespace {

// Generous: the programs look every 500 ms, but the machine may be loaded.
constexpr auto kBound = 20s;
// Time for three of the programs' looks.
constexpr auto kSeveralLooks = 1500ms;

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const std::string kParentPid = quelt::platform::kParentPidVariable;

// The kernels a stand-in may meet: one with pidfd_open, and one older than
// 5.3 without it, played by a seccomp filter that answers ENOSYS.
enum class Kernel { WithPidfd, WithoutPidfd };

void PrintTo(Kernel kernel, std::ostream* out) {
    *out << (kernel == Kernel::WithPidfd ? "with pidfd_open" : "without pidfd_open");
}

// Starts program with its output in log, as posix_spawn would, under a
// filter that answers pidfd_open with ENOSYS for it and for whatever it
// starts. Between fork and exec only async-signal-safe calls.
pid_t spawnWithoutPidfd(const char* program, char* const argv[], char* const envp[], const char* log) {
    // pidfd_open has the same number on every architecture.
    static sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog hide{static_cast<unsigned short>(std::size(filter)), filter};
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    if (fd > 2) ::close(fd);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &hide) != 0)
        ::_exit(126);
    ::execve(program, argv, envp);
    ::_exit(127);
}

// One program run with its output in a log file of the test's folder, in
// the test's environment without the parent pid variable, plus env.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args, std::filesystem::path log,
          const std::vector<std::string>& env = {}, Kernel kernel = Kernel::WithPidfd)
        : log_(std::move(log)) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind(kParentPid + "=", 0) != 0) entries.emplace_back(*e);
        entries.insert(entries.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (const auto& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (kernel == Kernel::WithoutPidfd) {
            pid_ = spawnWithoutPidfd(program.c_str(), argv.data(), envp.data(), log_.c_str());
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    std::string log() const { return readWholeFile(log_); }
    bool logs(const std::string& part) const {
        return waitFor([&] { return log().find(part) != std::string::npos; });
    }
    bool running() { return pid_ > 0 && !ended(); }
    // The exit code, -1 for a signal, or -2 when it did not end in time.
    int exitCode() {
        if (pid_ <= 0 || !waitFor([&] { return ended(); })) return -2;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    pid_t pid() const { return pid_; }

private:
    bool ended() {
        if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        return reaped_;
    }

    std::filesystem::path log_;
    bool reaped_ = false;
    pid_t pid_ = -1;
    int status_ = 0;
};

const std::string kSeisrecv = QUELT_SEISRECV;
const std::string kSmtpModule = QUELT_SMTP_MODULE;

class OutsideProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder());
        quelt::platform::setProgramFolder(folder());
    }
    void TearDown() override { quelt::platform::setProgramFolder({}); }

    // The program folder; the logs stay outside it.
    std::filesystem::path folder() const { return dir / "program"; }

    std::unique_ptr<Child> start(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), {"--folder", folder().string()});
        return std::make_unique<Child>(program, args, dir / "log.txt");
    }

    void writeExitMarker() {
        const std::string records(520, '\0');
        ASSERT_TRUE(quelt::platform::atomicReplace(folder() / "exitcom.bin", std::as_bytes(std::span(records))));
    }

    quelt::testing::TempDir dir;
};

struct ProgramRun {
    const char* name;
    std::string program;
    std::vector<std::string> args;
};

const ProgramRun kRuns[] = {
    {"seisrecv waiting", kSeisrecv, {}},
    {"seisrecv with bulletins", kSeisrecv, {"--demo-bulletins", "0.2"}},
    {"QueltSmtpModule", kSmtpModule, {}},
};

TEST_F(OutsideProgramsTest, EndWhenTheExitMarkerAppears) {
    for (const ProgramRun& run : kRuns) {
        SCOPED_TRACE(run.name);
        std::filesystem::remove(folder() / "exitcom.bin");
        auto child = start(run.program, run.args);
        ASSERT_TRUE(child->started());
        ASSERT_TRUE(child->logs("stand-in started in " + folder().string())) << child->log();
        EXPECT_TRUE(child->running());
        writeExitMarker();
        EXPECT_EQ(child->exitCode(), 0) << child->log();
        EXPECT_NE(child->log().find("exitcom.bin found: ending"), std::string::npos) << child->log();
    }
}

TEST_F(OutsideProgramsTest, EndAtOnceWhenTheMarkerIsAlreadyThere) {
    writeExitMarker();
    for (const ProgramRun& run : kRuns) {
        SCOPED_TRACE(run.name);
        auto child = start(run.program, run.args);
        EXPECT_EQ(child->exitCode(), 0) << child->log();
        EXPECT_FALSE(std::filesystem::exists(folder() / kBulletinFileName));
    }
}

TEST_F(OutsideProgramsTest, EndOnAStopSignal) {
    for (const ProgramRun& run : kRuns) {
        SCOPED_TRACE(run.name);
        auto child = start(run.program, run.args);
        ASSERT_TRUE(child->logs("stand-in started")) << child->log();
        ::kill(child->pid(), SIGTERM);
        EXPECT_EQ(child->exitCode(), 0) << child->log();
    }
}

// A process that has ended, or is only waiting to be reaped.
bool gone(pid_t pid) {
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// The program that started a stand-in ends without leaving the marker (its
// close box, a signal, a crash): the stand-in ends too, not with init as its
// parent.
TEST_F(OutsideProgramsTest, EndWhenTheProgramThatStartedThemEnds) {
    for (const ProgramRun& run : kRuns) {
        SCOPED_TRACE(run.name);
        const std::filesystem::path pidFile = dir / "stand-in.pid";
        std::filesystem::remove(pidFile);
        // A shell plays the program: it starts the stand-in, waits until
        // the stand-in runs, and ends.
        std::string command = "'" + run.program + "' --folder '" + folder().string() + "'";
        for (const std::string& a : run.args) command += " '" + a + "'";
        auto parent = std::make_unique<Child>(
            "/bin/sh",
            std::vector<std::string>{"-c", command + " & echo $! > '" + pidFile.string() +
                                               "'; until grep -q 'stand-in started' '" + (dir / "log.txt").string() +
                                               "'; do sleep 0.05; done"},
            dir / "log.txt");
        ASSERT_TRUE(parent->started());
        ASSERT_TRUE(parent->logs("stand-in started")) << parent->log();
        EXPECT_EQ(parent->exitCode(), 0);
        const pid_t standIn = static_cast<pid_t>(std::stol(readWholeFile(pidFile)));
        const bool ended = waitFor([&] { return gone(standIn); });
        if (!ended) ::kill(standIn, SIGKILL);
        EXPECT_TRUE(ended) << "the stand-in outlived the program that started it\n" << parent->log();
        EXPECT_NE(parent->log().find("has ended: ending"), std::string::npos) << parent->log();
    }
}

// True when pid is gone within limit; else it is killed.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!gone(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (gone(pid)) return true;
    ::kill(pid, SIGKILL);
    return false;
}

std::string quoted(const ProgramRun& run, const std::filesystem::path& folder) {
    std::string command = "'" + run.program + "' --folder '" + folder.string() + "'";
    for (const std::string& a : run.args) command += " '" + a + "'";
    return command;
}

std::string endLine(pid_t parent) {
    return "the program that started it (pid " + std::to_string(parent) + ") has ended";
}

// How a stand-in may come to run below the program that names itself in its
// environment: as its child, or through launchers that start it as a child
// of their own and wait for it (a shell running "stand-in; true" does not
// exec it), so that the program is a grandparent or further up.
struct Launch {
    const char* name;
    std::string launchers;  // put before the stand-in's command
};

const std::string kLauncher = "sh -c '\"$@\"; true' launcher ";

const Launch kLaunches[] = {
    {"as its child", ""},
    {"through a shell", kLauncher},
    {"through two shells", kLauncher + kLauncher},
};

// The stand-in's command, through a shell that writes its pid to pidFile
// and then becomes the stand-in.
std::string reporting(const ProgramRun& run, const std::filesystem::path& folder,
                      const std::filesystem::path& pidFile) {
    return "sh -c 'echo $$ > \"" + pidFile.string() + "\"; exec \"$0\" \"$@\"' " + quoted(run, folder);
}

pid_t readPid(const std::filesystem::path& file) { return static_cast<pid_t>(std::stol(readWholeFile(file))); }

// Whether this machine lets a test hide pidfd_open from the stand-ins.
bool pidfdCanBeHidden() {
    static const bool can = [] {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        char* const envp[] = {nullptr};
        const pid_t pid = spawnWithoutPidfd(argv[0], argv, envp, "/dev/null");
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

// The stand-ins and the program that names itself, once on each kernel:
// without pidfd_open they tell the program by its start time instead.
class NamedProgramTest : public OutsideProgramsTest, public ::testing::WithParamInterface<Kernel> {
protected:
    void SetUp() override {
        OutsideProgramsTest::SetUp();
        if (GetParam() == Kernel::WithoutPidfd && !pidfdCanBeHidden())
            GTEST_SKIP() << "no seccomp filter can be set here to hide pidfd_open";
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, NamedProgramTest, ::testing::Values(Kernel::WithPidfd, Kernel::WithoutPidfd),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                             return info.param == Kernel::WithPidfd ? "WithPidfd" : "WithoutPidfd";
                         });

// A stand-in that does not find the named process among its ancestors when
// it starts was handed to another parent before it could look: its program
// has ended already, and it ends at once, as when the program ends later,
// instead of running on for good. A live process that is no ancestor is
// what the program's pid looks like once another process has it: the same.
TEST_P(NamedProgramTest, EndAtOnceWhenTheNamedProgramIsNotTheirAncestor) {
    const std::filesystem::path go = dir / "go";
    const std::filesystem::path pidFile = dir / "stand-in.pid";
    for (const ProgramRun& run : kRuns) {
        for (const Launch& launch : kLaunches) {
            SCOPED_TRACE(std::string(run.name) + ", " + launch.name);
            std::filesystem::remove(go);
            std::filesystem::remove(pidFile);
            std::filesystem::remove(folder() / kBulletinFileName);
            // A shell plays the program: it names itself, leaves a subshell
            // that becomes the launch of the stand-in once told to, and ends.
            // The subshell is told only after the shell has been reaped.
            Child parent("/bin/sh",
                         {"-c", "(until [ -e '" + go.string() + "' ]; do sleep 0.02; done; " + kParentPid +
                                    "=$$ exec " + launch.launchers + reporting(run, folder(), pidFile) + ") &"},
                         dir / "log.txt", {}, GetParam());
            ASSERT_EQ(parent.exitCode(), 0);
            { std::ofstream(go).flush(); }
            ASSERT_TRUE(parent.logs("stand-in started")) << parent.log();
            const pid_t standIn = readPid(pidFile);
            EXPECT_TRUE(endsWithin(standIn, 1500ms)) << "the stand-in runs on without its program\n" << parent.log();
            EXPECT_NE(parent.log().find(endLine(parent.pid()) + ": ending"), std::string::npos) << parent.log();
            EXPECT_FALSE(std::filesystem::exists(folder() / kBulletinFileName)) << "it wrote a bulletin first";
        }
    }
    Child other("/bin/sleep", {"60"}, dir / "other.txt");
    ASSERT_TRUE(other.started());
    for (const ProgramRun& run : kRuns) {
        SCOPED_TRACE(std::string(run.name) + ", named a live process that is not its ancestor");
        std::filesystem::remove(folder() / kBulletinFileName);
        std::vector<std::string> args{"--folder", folder().string()};
        args.insert(args.end(), run.args.begin(), run.args.end());
        Child child(run.program, args, dir / "log.txt", {kParentPid + "=" + std::to_string(other.pid())}, GetParam());
        EXPECT_EQ(child.exitCode(), 0) << child.log();
        EXPECT_NE(child.log().find(endLine(other.pid()) + ": ending"), std::string::npos) << child.log();
        EXPECT_FALSE(std::filesystem::exists(folder() / kBulletinFileName)) << "it wrote a bulletin first";
    }
    EXPECT_TRUE(other.running()) << "the process named was harmed";
}

// Named by the program, a stand-in runs for as long as the program does,
// whether the program started it or launchers between them did, and ends
// soon after the program ends. All launches run at once.
TEST_P(NamedProgramTest, RunWhileTheNamedProgramRuns) {
    struct Run {
        std::string name;
        std::filesystem::path stop;
        std::filesystem::path pidFile;
        std::unique_ptr<Child> program;
        pid_t standIn = -1;
    };
    std::vector<Run> runs;
    for (const ProgramRun& run : kRuns) {
        for (const Launch& launch : kLaunches) {
            const std::string id = std::to_string(runs.size());
            const std::filesystem::path folder = dir / ("program" + id);
            std::filesystem::create_directory(folder);
            Run r{std::string(run.name) + ", " + launch.name, dir / ("stop" + id), dir / ("stand-in" + id + ".pid"),
                  nullptr};
            r.program = std::make_unique<Child>(
                "/bin/sh",
                std::vector<std::string>{"-c", kParentPid + "=$$ " + launch.launchers +
                                                   reporting(run, folder, r.pidFile) + " & until [ -e '" +
                                                   r.stop.string() + "' ]; do sleep 0.02; done"},
                dir / ("log" + id + ".txt"), std::vector<std::string>{}, GetParam());
            runs.push_back(std::move(r));
        }
    }
    for (Run& r : runs) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.program->logs("stand-in started")) << r.program->log();
        r.standIn = readPid(r.pidFile);
    }
    std::this_thread::sleep_for(2s);  // four of the stand-ins' looks
    for (Run& r : runs) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(gone(r.standIn)) << r.program->log();
        EXPECT_EQ(r.program->log().find("has ended"), std::string::npos) << r.program->log();
    }
    for (Run& r : runs) std::ofstream(r.stop).flush();
    for (Run& r : runs) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.program->exitCode(), 0);
        EXPECT_TRUE(endsWithin(r.standIn, 3s)) << "the stand-in outlived its program\n" << r.program->log();
        EXPECT_NE(r.program->log().find(endLine(r.program->pid()) + ": ending"), std::string::npos) << r.program->log();
    }
}

// A value that is no process id is named in one line and otherwise ignored:
// the stand-in watches the parent it has, as when started by hand.
TEST_F(OutsideProgramsTest, IgnoreANamedParentThatIsNoProcessId) {
    const char* values[] = {"", "abc", "0", "-1", "12x", " 12", "99999999999"};
    std::vector<std::unique_ptr<Child>> children;
    for (const char* value : values)
        children.push_back(std::make_unique<Child>(kSmtpModule, std::vector<std::string>{"--folder", folder().string()},
                                                   dir / ("log" + std::to_string(children.size()) + ".txt"),
                                                   std::vector<std::string>{kParentPid + "=" + value}));
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_TRUE(children[i]->logs(kParentPid + "=\"" + values[i] +
                                      "\" is not a process id: ignored, watching its parent, pid " +
                                      std::to_string(::getpid())))
            << children[i]->log();
    }
    std::this_thread::sleep_for(kSeveralLooks);
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_TRUE(children[i]->running()) << children[i]->log();
    }
    writeExitMarker();
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_EQ(children[i]->exitCode(), 0) << children[i]->log();
        EXPECT_NE(children[i]->log().find("exitcom.bin found: ending"), std::string::npos) << children[i]->log();
    }
}

TEST_F(OutsideProgramsTest, RefuseAWrongCommandLine) {
    const ProgramRun runs[] = {
        {"no seconds", kSeisrecv, {"--demo-bulletins"}},
        {"zero seconds", kSeisrecv, {"--demo-bulletins", "0"}},
        {"not a number", kSeisrecv, {"--demo-bulletins", "1s"}},
        {"unknown option", kSeisrecv, {"--send"}},
        {"no folder", kSeisrecv, {"--folder"}},
        {"seisrecv's option", kSmtpModule, {"--demo-bulletins", "1"}},
        {"an argument", kSmtpModule, {"now"}},
    };
    for (const ProgramRun& run : runs) {
        SCOPED_TRACE(run.name);
        Child child(run.program, run.args, dir / "log.txt");
        EXPECT_EQ(child.exitCode(), 2);
        EXPECT_NE(child.log().find("usage:"), std::string::npos) << child.log();
    }
    for (const std::string& program : {kSeisrecv, kSmtpModule}) {
        Child child(program, {"--folder", (dir / "missing").string()}, dir / "log.txt");
        EXPECT_EQ(child.exitCode(), 1);
        EXPECT_NE(child.log().find("is not a folder"), std::string::npos) << child.log();
    }
}

TEST_F(OutsideProgramsTest, SeisrecvBulletinsReachQueltSm) {
    // A bulletin from an earlier run: the counter goes on from it.
    Bulletin earlier;
    earlier.integers = {41, 1, 2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0, 1, 301, 0};
    const std::string text = formatBulletin(earlier);
    ASSERT_TRUE(quelt::platform::atomicReplace(folder() / kBulletinFileName, std::as_bytes(std::span(text))));

    auto child = start(kSeisrecv, {"--demo-bulletins", "0.2"});
    std::int32_t seen = 0;
    ASSERT_TRUE(waitFor([&] { return (seen = iQueltSmInteger(0)) > 41; })) << child->log();
    EXPECT_GE(iQueltSmInteger(field::kReceived), 2026);
    EXPECT_GT(dQueltSmReal(field::kMagnitude), 0.0);
    ASSERT_TRUE(waitFor([&] { return iQueltSmInteger(0) > seen; })) << child->log();
    writeExitMarker();
    EXPECT_EQ(child->exitCode(), 0);
    const std::string log = child->log();
    EXPECT_NE(log.find("would hand on bulletin 42:"), std::string::npos) << log;
    EXPECT_NE(log.find("would hand on bulletin 43:"), std::string::npos) << log;
}

TEST_F(OutsideProgramsTest, SmtpModuleLogsEachChangeOfTheAlarmStates) {
    auto child = start(kSmtpModule, {});
    ASSERT_TRUE(child->logs("stand-in started")) << child->log();
    const std::string path = (folder() / kHandOverFileName).string();
    const int32_t first[12] = {0, 1, 2};
    ASSERT_EQ(iQueltPnEntry12(path.c_str(), first, 0), 1);
    const std::string firstLine =
        "alarm states [0 1 2 0 0 0 0 0 0 0 0 0] flag 0: would mail: "
        "channel 1 warning, channel 2 careful";
    ASSERT_TRUE(child->logs(firstLine)) << child->log();
    // Written again on the next tick of the alarm: nothing new to tell.
    ASSERT_EQ(iQueltPnEntry12(path.c_str(), first, 0), 1);
    const int32_t second[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(iQueltPnEntry12(path.c_str(), second, 0), 1);
    ASSERT_TRUE(child->logs("alarm states [0 0 0 0 0 0 0 0 0 0 0 1] flag 0: would mail: channel 11 warning"))
        << child->log();
    EXPECT_EQ(count(child->log(), firstLine), 1u) << child->log();

    ASSERT_TRUE(quelt::platform::deleteFile(path));
    ASSERT_TRUE(child->logs("SmtpPn.bin removed")) << child->log();
    const std::string junk = "not alarm states";
    ASSERT_TRUE(quelt::platform::atomicReplace(path, std::as_bytes(std::span(junk))));
    ASSERT_TRUE(child->logs("SmtpPn.bin is not a hand-over record (16 bytes): ignored")) << child->log();
    writeExitMarker();
    EXPECT_EQ(child->exitCode(), 0);
}

}  // namespace
