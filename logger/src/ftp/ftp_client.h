// The FTP operations an upload needs, one connection per session, shaped like
// the stateful client the uploads were designed around: log in, change into a
// folder, create one, put, look at a remote file, delete, close.
#pragma once

#include "ftp/remote_names.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quelt::logger {

struct FtpCredentials {
    std::string login;  // empty: anonymous
    std::string password;
};

// What a put sends: the local file as it is when sent, or bytes taken earlier.
struct UploadSource {
    std::filesystem::path path;
    std::optional<std::vector<std::byte>> bytes;
};

class FtpSession {
public:
    virtual ~FtpSession() = default;  // closes the connection
    // Connects and logs in.
    virtual bool login() = 0;
    // Changes into the folders below the current one, as one step: either all
    // of them are entered or the current folder stays.
    virtual bool enter(std::span<const std::string> folders) = 0;
    // The same from the server's root folder instead of the current one.
    virtual bool enterFromRoot(std::span<const std::string> folders) = 0;
    // Goes back to the parent folder.
    virtual void leave() = 0;
    // Creates a folder in the current one; the result is not needed.
    virtual void makeFolder(const std::string& name) = 0;
    // Sends source as remoteName in the current folder, unchanged (binary).
    // Returns the number of bytes sent, nothing on failure.
    virtual std::optional<std::uint64_t> put(const UploadSource& source, const std::string& remoteName) = 0;
    // Size of a remote file in the current folder, nothing when it cannot be had.
    virtual std::optional<std::uint64_t> remoteSize(const std::string& remoteName) = 0;
    // Deletes a remote file in the current folder; a missing file is no error.
    virtual void remove(const std::string& remoteName) = 0;
};

class FtpClient {
public:
    virtual ~FtpClient() = default;
    // A session that is not yet connected; nothing when the client cannot
    // make one at all. While *abort is true every operation fails at once.
    virtual std::unique_ptr<FtpSession> open(const FtpEndpoint& endpoint, const FtpCredentials& credentials,
                                             const std::atomic<bool>* abort) = 0;
};

struct FtpTimeouts {
    // Reaching the server and its greeting.
    std::chrono::milliseconds connect{10000};
    // Every command that moves no file: login, folders, size, delete.
    std::chrono::milliseconds command{20000};
    // A whole put or read-back of a file.
    std::chrono::milliseconds transfer{300000};
    // A transfer that moves nothing for this long is given up.
    std::chrono::seconds stall{30};
};

struct CurlFtpOptions {
    FtpTimeouts timeouts;
    // Refuse to open any socket outside 127.0.0.0/8 and ::1 (tests).
    bool loopbackOnly = false;
};

// The client on libcurl. The login and password are handed to libcurl as
// options, never written into a URL and never logged.
std::unique_ptr<FtpClient> makeCurlFtpClient(const CurlFtpOptions& options);

}  // namespace quelt::logger
