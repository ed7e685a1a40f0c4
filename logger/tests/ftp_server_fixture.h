// A real FTP server for the upload tests: tests/ftp_test_server.py started on
// 127.0.0.1 with a free port and a root folder of its own, stopped afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quelt::logger::testing {

struct FtpUser {
    std::string name;
    std::string password;
    std::string home;   // below the server's root
    std::string perms;  // pyftpdlib letters: e cwd, l list, r read, w store, m mkdir, d delete
};

struct FtpServerOptions {
    std::vector<FtpUser> users;
    bool silent = false;  // accept connections, never answer
    bool noSize = false;  // a server without the SIZE command
    std::string stallOn;  // falls silent when this command arrives
    // Where a login leaves every user, below their home; empty: the home.
    std::string loginFolder;
};

inline FtpServerOptions withUsers(std::vector<FtpUser> users) {
    FtpServerOptions options;
    options.users = std::move(users);
    return options;
}

inline FtpServerOptions silentServer() {
    FtpServerOptions options;
    options.silent = true;
    return options;
}

class FtpTestServer {
public:
    FtpTestServer(const std::filesystem::path& root, FtpServerOptions options);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    bool started() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& root() const { return root_; }

    // Every command received so far, "CONNECT" for each connection.
    std::vector<std::string> log() const;
    int count(const std::string& prefix) const;
    // Waits until count(prefix) reaches n or timeout passes; false on time-out.
    // A silent server logs a connection only when it gets round to accepting
    // it, which on a loaded machine can be after the client has given up.
    bool waitForCount(const std::string& prefix, int n, std::chrono::milliseconds timeout) const;

private:
    std::filesystem::path root_;
    std::filesystem::path logFile_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace quelt::logger::testing
