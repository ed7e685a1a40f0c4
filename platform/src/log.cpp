/*
 * Writes each message to standard error as one line of component, level and text, and never lets a
 * failure reach the caller.
 */
#include "quelt/platform/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quelt::platform {

namespace {

std::string_view levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    }
    return "?";
}

std::string logLine(LogLevel level, std::string_view component, std::string_view text) {
    std::string line;
    // The 12 covers two separators of 2 characters, the longest level name, "warning", with 7, and
    // the newline that log appends.
    line.reserve(component.size() + text.size() + 12);
    line.append(component).append(": ").append(levelName(level)).append(": ").append(text);
    return line;
}

}  // namespace

void log(LogLevel level, std::string_view component, std::string_view text) noexcept {
    try {
        const std::string line = logLine(level, component, text) + '\n';
        std::size_t at = 0;
        // A write may take only part of the line, so the rest follows from at. An interrupted call
        // is repeated; any other failure drops what remains.
        while (at < line.size()) {
            const ssize_t n = ::write(STDERR_FILENO, line.data() + at, line.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // Out of memory for the line: there is nowhere left to say so.
    }
}

}  // namespace quelt::platform
