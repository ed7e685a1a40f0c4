// Checks of the operator's text before any of it reaches an FTP server: the
// server name (with an optional ":port"), the login strings and every remote
// folder or file name built from settings or file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::logger {

inline constexpr std::uint16_t kFtpDefaultPort = 21;
inline constexpr std::size_t kFtpNameLimit = 255;  // the settings' text slots

struct FtpEndpoint {
    std::string host;  // a name, an IPv4 address or a bracketed IPv6 address
    std::uint16_t port = kFtpDefaultPort;
    bool operator==(const FtpEndpoint&) const = default;
};

// "host" or "host:port" (port 1-65535); "[v6]" or "[v6]:port". Anything that
// could change what the URL means (spaces, '/', '@', '?', '#', control
// characters) is refused.
std::optional<FtpEndpoint> parseFtpServer(std::string_view text);

// Login and password go to the server as command arguments: CR, LF or NUL in
// them would end the command early and start another.
bool isSafeCredential(std::string_view text);

// The destination directory as entered: folders separated by '/' (or '\',
// which some servers also take as a separator), below the login folder, or
// from the server's root when the text begins with a separator ("/data/csv").
struct DestinationDirectory {
    bool fromRoot = false;
    std::vector<std::string> folders;  // empty only for the root itself ("/")
    bool operator==(const DestinationDirectory&) const = default;
};

// Refused: empty, a ".." folder, an empty folder ("a//b", "//a"), control
// characters, more than 255 bytes.
std::optional<DestinationDirectory> splitDestinationDirectory(std::string_view text);

// One folder or file name below the destination: no separator, not "." or
// "..", no control characters, not empty, at most 255 bytes.
bool isSafeRemoteName(std::string_view name);

// "csv" followed by the target's subdirectory number.
std::string remoteFolderName(std::string_view subdir);

}  // namespace quelt::logger
