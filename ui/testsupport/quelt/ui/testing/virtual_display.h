// Window tests: child processes and an X server of the test's own.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quelt::ui::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a program with the environment minus DISPLAY and QUELT_UI_*, plus
// extraEnv, in cwd (empty: ours), output to log.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const fs::path& cwd,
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
inline int waitFor(pid_t pid, std::chrono::milliseconds limit) {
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

// An X server of the test's own on the first free display from :90 to :129.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const fs::path& logFolder) {
        for (int n = 90; n <= 129 && pid_ < 0; ++n) {
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const fs::path taken = "/tmp/.X" + std::to_string(n) + "-lock";
            // A lock left by a server that is gone (a run that was killed)
            // does not take the display: Xvfb clears such a lock itself.
            if (fs::exists(taken) ? serverAlive(taken) : fs::exists(socket)) continue;
            // No reset when the last client leaves: a test that looks at the
            // screen before the program under test has connected would
            // otherwise reset the server under the program's own opening.
            const pid_t pid = spawn({"/usr/bin/Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-noreset",
                                     "-screen", "0", "1280x1024x24"},
                                    {}, {}, logFolder / "xvfb.log");
            if (pid < 0) continue;
            // Ours once the lock file names our server: another test may
            // have raced us to the same display, and then ours exits.
            const fs::path lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const auto end = std::chrono::steady_clock::now() + 10s;
            int status = 0;
            bool up = false;
            while (std::chrono::steady_clock::now() < end) {
                if (::waitpid(pid, &status, WNOHANG) == pid) break;
                if (lockHolder(lock) == pid && opens(socket, pid)) {
                    up = true;
                    break;
                }
                std::this_thread::sleep_for(50ms);
            }
            if (!up) {
                if (::waitpid(pid, &status, WNOHANG) == 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                }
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
    // Whether a client opens the display at our server, tried as Xlib does:
    // the abstract socket first, then the socket file. Either may still
    // belong to a server on this display that is just ending (its lock
    // already gone): the display is ours once the connection reaches our
    // server and its opening request is answered with success.
    static bool opens(const fs::path& socket, pid_t server) {
        const std::string path = socket.string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() + 1 >= sizeof(address.sun_path)) return false;
        std::memcpy(address.sun_path + 1, path.c_str(), path.size());  // abstract: a leading zero byte
        const socklen_t abstractLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), abstractLength) == 0;
        if (!connected) {
            address = {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        }
        ucred peer{};
        socklen_t peerLength = sizeof(peer);
        bool opened = false;
        if (connected && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) == 0 && peer.pid == server) {
            // Little-endian, protocol 11.0, no authorisation.
            const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            pollfd ready{fd, POLLIN, 0};
            unsigned char status = 0;
            opened = ::send(fd, request, sizeof(request), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(request)) &&
                     ::poll(&ready, 1, 2000) == 1 && ::recv(fd, &status, 1, 0) == 1 && status == 1;
        }
        ::close(fd);
        return opened;
    }

    static bool serverAlive(const fs::path& lock) {
        const pid_t holder = lockHolder(lock);
        return holder <= 0 || ::kill(holder, 0) == 0 || errno == EPERM;
    }

    static pid_t lockHolder(const fs::path& lock) {
        std::ifstream in(lock);
        long pid = -1;
        in >> pid;
        return in ? static_cast<pid_t>(pid) : -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quelt::ui::testing
