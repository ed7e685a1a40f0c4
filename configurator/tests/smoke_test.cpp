// Starts the real program on its own virtual X server and checks that its
// window comes up with the right title, pictures it and closes it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QueltRecords.h"
#include "quelt/testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const fs::path& cwd,
            const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QUELT_UI_", 0) == 0) continue;
        env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a child; -1 when it did not end in time (it is killed then).
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// An X server of the test's own on the first free display from :90.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const fs::path& logFolder) {
        for (int n = 90; n <= 99 && pid_ < 0; ++n) {
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            const pid_t pid = spawn({"/usr/bin/Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-screen", "0",
                                     "1280x1024x24"},
                                    {}, {}, logFolder / "xvfb.log");
            if (pid < 0) continue;
            const auto end = std::chrono::steady_clock::now() + 10s;
            int status = 0;
            bool exited = false;
            while (std::chrono::steady_clock::now() < end) {
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    exited = true;  // lost the display to another test: try the next
                    break;
                }
                if (fs::exists(socket)) break;
                std::this_thread::sleep_for(50ms);
            }
            if (exited) continue;
            if (!fs::exists(socket)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                continue;
            }
            pid_ = pid;
            display_ = ":" + std::to_string(n);
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitFor(pid_, 5s);
        }
    }
    bool ok() const { return pid_ > 0; }
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct ProgramRun {
    int exitCode;
    std::string title;
    std::uintmax_t pictureBytes;
    std::string log;
};

ProgramRun runProgram(const VirtualDisplay& display, const fs::path& workingFolder, const std::string& pictureName) {
    const fs::path picture = fs::path(QUELT_BINARY_DIR) / "artifacts" / pictureName;
    fs::create_directories(picture.parent_path());
    fs::remove(picture);
    fs::remove(picture.string() + ".title");
    const fs::path log = fs::path(QUELT_BINARY_DIR) / "artifacts" / (pictureName + ".log");
    const pid_t pid = spawn({CONFIGURATOR_PROGRAM},
                            {"DISPLAY=" + display.name(), "QUELT_UI_SCREENSHOT=" + picture.string(),
                             "QUELT_UI_SCREENSHOT_AFTER_MS=1500", "NO_AT_BRIDGE=1"},
                            workingFolder, log);
    ProgramRun run{-1, {}, 0, {}};
    if (pid < 0) return run;
    run.exitCode = waitFor(pid, 60s);
    run.title = readAll(picture.string() + ".title");
    std::error_code ec;
    run.pictureBytes = fs::file_size(picture, ec);
    run.log = readAll(log);
    return run;
}

class ConfiguratorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        display_ = std::make_unique<VirtualDisplay>(dir.path());
        ASSERT_TRUE(display_->ok()) << "no free display :90-:99 for Xvfb";
    }
    quelt::testing::TempDir dir;
    std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(ConfiguratorWindow, OpensWithItsTitleAndClosesWithoutSaving) {
    UnitAddressTable table{};
    for (int k = 0; k < 4; ++k) {
        table.ip1[k] = 127;
        table.ip4[k] = k + 1;
        table.port[k] = 9004 + k;
    }
    table.inUse[0] = 1;
    const fs::path file = dir / "ConfId.cid";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(&table), sizeof table);
    const std::string before = readAll(file);

    const ProgramRun run = runProgram(*display_, dir.path(), "configurator_window.png");
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.title, "CardIdConfigurator\n");
    EXPECT_GT(run.pictureBytes, 2000u) << run.log;
    EXPECT_EQ(readAll(file), before);  // closed as by the close box: nothing saved
}

TEST_F(ConfiguratorWindow, AMissingTableShowsItsMessageOverTheWindow) {
    const ProgramRun run = runProgram(*display_, dir.path(), "configurator_missing_table.png");
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.title, "CardIdConfigurator\n");
    EXPECT_GT(run.pictureBytes, 2000u) << run.log;
    EXPECT_FALSE(fs::exists(dir / "ConfId.cid"));
}

} // namespace
