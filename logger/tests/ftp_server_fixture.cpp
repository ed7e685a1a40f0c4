/*
 * Runs the Python FTP server script as a child process, learns its port from the child's standard
 * output and answers questions about received commands from the child's log file. The constructor
 * blocks until the port line arrives, the output ends or the wait times out, so a test checks
 * started() before it uses address(). The log queries read the file afresh on every call, and the
 * destructor kills and reaps the child.
 */
#include "ftp_server_fixture.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quelt::logger::testing {

namespace fs = std::filesystem;

FtpTestServer::FtpTestServer(const fs::path& root, FtpServerOptions options)
    : root_(root / "server"), logFile_(root / "server.log") {
    fs::create_directories(root_);
    std::vector<std::string> args = {
        "/usr/bin/python3", QUELT_SOURCE_DIR "/logger/tests/ftp_test_server.py", "--root", root_.string(), "--log",
        logFile_.string()};
    for (const auto& u : options.users) {
        args.push_back("--user");
        args.push_back(u.name + ":" + u.password + ":" + u.home + ":" + u.perms);
    }
    if (options.silent) args.push_back("--silent");
    if (options.noSize) args.push_back("--no-size");
    if (!options.stallOn.empty()) {
        args.push_back("--stall-on");
        args.push_back(options.stallOn);
    }
    if (!options.loginFolder.empty()) {
        args.push_back("--login-folder");
        args.push_back(options.loginFolder);
    }
    // The pointers lead into the strings of args, so args must be complete by now: a later
    // push_back could move the strings and leave argv dangling.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        // The value of pid_ is unspecified after a failed spawn; -1 makes the destructor skip the
        // kill.
        pid_ = -1;
        ::close(out[0]);
        return;
    }
    // Wait for "PORT <n>", at most 15 s (the interpreter starts cold on CI).
    std::string line;
    pollfd pfd{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 15000) > 0) {
        char buffer[64];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // Zero means the child closed its output, for example by exiting early; without a port
        // line port_ stays 0 and started() is false.
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // "PORT 40123\n" leaves "40123\n" after substr(5), and stoi stops at the newline.
    if (line.rfind("PORT ", 0) == 0) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

FtpTestServer::~FtpTestServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
}

std::vector<std::string> FtpTestServer::log() const {
    std::vector<std::string> lines;
    std::ifstream in(logFile_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int FtpTestServer::count(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : log())
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

bool FtpTestServer::waitForCount(const std::string& prefix, int n, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count is checked before the deadline, so even a zero timeout gets one look at the log.
    while (count(prefix) < n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace quelt::logger::testing
