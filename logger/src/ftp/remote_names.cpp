/*
 * Parses and checks the text from which server addresses, folders and file names are made, without
 * contacting a server. The parsers return nothing at the first thing they refuse, so a caller
 * never gets a partly read result. Text is refused rather than repaired, apart from "." folders
 * and one trailing separator, which the directory split drops.
 */
#include "ftp/remote_names.h"

#include <charconv>

namespace quelt::logger {

namespace {

bool isControl(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // the cast lets non-ASCII names through.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasControl(std::string_view text) {
    for (char c : text)
        if (isControl(c)) return true;
    return false;
}

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool isV6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// Five digits at most keep the value far from overflow. from_chars stops at the first non-digit,
// so the end check is what refuses "21x"; the range check refuses "0" and "65536".
std::optional<std::uint16_t> parsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<FtpEndpoint> parseFtpServer(std::string_view text) {
    if (text.empty() || text.size() > kFtpNameLimit) return std::nullopt;
    FtpEndpoint endpoint;
    std::string_view rest;
    // An IPv6 address has colons of its own, so only the closing bracket can tell where the port
    // begins.
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        const std::string_view inner = text.substr(1, close - 1);
        for (char c : inner)
            if (!isV6Char(c)) return std::nullopt;
        endpoint.host = std::string(text.substr(0, close + 1));
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        const std::string_view host = text.substr(0, colon);
        if (host.empty()) return std::nullopt;
        for (char c : host)
            if (!isHostChar(c)) return std::nullopt;
        endpoint.host = std::string(host);
        // The colon stays in rest, so "host:" reaches parsePort with an empty text and is refused,
        // while plain "host" keeps the default port.
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        const auto port = parsePort(rest.substr(1));
        if (!port) return std::nullopt;
        endpoint.port = *port;
    }
    return endpoint;
}

bool isSafeCredential(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end there.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// "/data/csv/" sets fromRoot and gives "data" and "csv"; the empty piece after the last separator
// ends the loop. In "a//b" the empty piece has a separator behind it, so the text is refused.
std::optional<DestinationDirectory> splitDestinationDirectory(std::string_view text) {
    if (text.empty() || text.size() > kFtpNameLimit || hasControl(text)) return std::nullopt;
    DestinationDirectory directory;
    if (isSeparator(text.front())) {
        directory.fromRoot = true;
        text.remove_prefix(1);
        if (text.empty()) return directory;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = text.find_first_of("/\\", start);
        const std::string_view folder = text.substr(start, sep == std::string_view::npos ? sep : sep - start);
        // A trailing separator ("data/") still names the folder before it.
        if (folder.empty() && sep == std::string_view::npos && start > 0) break;
        if (folder.empty() || folder == "..") return std::nullopt;
        if (folder != ".") directory.folders.emplace_back(folder);
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    // Reached with no folders by "." alone, which names nothing to enter; "/." still means the
    // root.
    if (directory.folders.empty() && !directory.fromRoot) return std::nullopt;
    return directory;
}

bool isSafeRemoteName(std::string_view name) {
    if (name.empty() || name.size() > kFtpNameLimit || name == "." || name == "..") return false;
    if (hasControl(name)) return false;
    return name.find_first_of("/\\") == std::string_view::npos;
}

std::string remoteFolderName(std::string_view subdir) {
    std::string folder = "csv";
    folder += subdir;
    return folder;
}

}  // namespace quelt::logger
