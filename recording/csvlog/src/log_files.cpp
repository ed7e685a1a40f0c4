#include "log_files.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "quelt/platform/files.h"
#include "quelt/platform/text.h"

namespace quelt::csvlog {

namespace {
constexpr int kMaxNameAttempts = 1000;
constexpr std::size_t kStreamBuffer = 64 * 1024;
}  // namespace

std::string safeNamePart(std::string_view text) {
    std::string part;
    part.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unsafe = c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
        const bool secondDot = c == '.' && !part.empty() && part.back() == '.';
        part += unsafe || secondDot ? '_' : c;
    }
    return part;
}

std::optional<std::string> dayFolderPath(std::string_view folder, const platform::LocalTime& t) {
    std::string path = fmt::format("{}/{:04}_{:02}_{:02}", folder, t.year, t.month, t.day);
    if (path.size() > kMaxPathLength) return std::nullopt;
    return path;
}

FileStem fileStem(std::uint8_t card, const platform::LocalTime& t, const std::string* comment) {
    FileStem stem{fmt::format("ID{:02}_{:02}_{:02}_{:02}", card, t.hour, t.minute, t.second), {}};
    if (comment) {
        stem.fixed += '_';
        stem.comment = safeNamePart(*comment);
    }
    return stem;
}

bool CsvFile::create(const std::string& dayFolder, const FileStem& stem) {
    close();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string suffix = attempt == 1 ? std::string() : fmt::format("-{}", attempt);
        const std::string fixed = fmt::format("{}/{}", dayFolder, stem.fixed);
        const std::size_t fixedLength = fixed.size() + suffix.size() + std::string_view(".csv").size();
        if (fixedLength > kMaxPathLength) return false;
        const std::string_view comment = platform::utf8Prefix(stem.comment, kMaxPathLength - fixedLength);
        std::string path = fmt::format("{}{}{}.csv", fixed, comment, suffix);
        const int fd = platform::createExclusive(path);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        stream_ = ::fdopen(fd, "w");
        if (!stream_) {
            ::close(fd);
            return false;
        }
        std::setvbuf(stream_, nullptr, _IOFBF, kStreamBuffer);
        path_ = std::move(path);
        failed_ = false;
        return true;
    }
    return false;
}

bool CsvFile::write(std::span<const char> bytes, bool handOver) {
    if (!stream_ || failed_) return false;
    // One thread writes each file: the stream lock buys nothing per row.
    if (::fwrite_unlocked(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) failed_ = true;
    if (!failed_ && handOver && ::fflush_unlocked(stream_) != 0) failed_ = true;
    if (failed_) cutToWholeRows();
    return !failed_;
}

void CsvFile::cutToWholeRows() {
    // A full disk takes part of a buffer: the file would end inside a row
    // and a reader would take the stump for a row. What is still buffered
    // can never be written, so it goes, and the file ends after the last
    // line that reached it whole.
    ::__fpurge(stream_);
    const int fd = ::fileno(stream_);
    // The file was created for writing only: its tail is read through a
    // second descriptor.
    const int reader = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return;  // unreadable: left as it is
    off_t end = ::lseek(reader, 0, SEEK_END);
    off_t whole = 0;
    char tail[4096];
    while (end > 0) {
        const off_t from = end > static_cast<off_t>(sizeof tail) ? end - static_cast<off_t>(sizeof tail) : 0;
        const ssize_t n = ::pread(reader, tail, static_cast<std::size_t>(end - from), from);
        if (n <= 0) {
            whole = -1;  // unreadable: left as it is
            break;
        }
        ssize_t i = n;
        while (i > 0 && tail[i - 1] != '\n') --i;
        if (i > 0) {
            whole = from + i;
            break;
        }
        end = from;
    }
    ::close(reader);
    if (whole >= 0) (void)::ftruncate(fd, whole);
}

bool CsvFile::close() {
    if (!stream_) return true;
    bool ok = !failed_ && std::fflush(stream_) == 0;
    ok = ::fsync(::fileno(stream_)) == 0 && ok;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    failed_ = false;
    return ok;
}

}  // namespace quelt::csvlog
