#include "log_files.h"

#include <cerrno>
#include <fmt/format.h>
#include <unistd.h>

#include "quelt/platform/files.h"

namespace quelt::csvlog {

namespace {
constexpr int kMaxNameAttempts = 1000;
constexpr std::size_t kStreamBuffer = 64 * 1024;
} // namespace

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

std::string fileStem(std::uint8_t card, const platform::LocalTime& t, const std::string* comment) {
    std::string stem = fmt::format("ID{:02}_{:02}_{:02}_{:02}", card, t.hour, t.minute, t.second);
    if (comment) {
        stem += '_';
        stem += safeNamePart(*comment);
    }
    return stem;
}

bool CsvFile::create(const std::string& dayFolder, const std::string& stem) {
    close();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        std::string path = attempt == 1 ? fmt::format("{}/{}.csv", dayFolder, stem)
                                        : fmt::format("{}/{}-{}.csv", dayFolder, stem, attempt);
        if (path.size() > kMaxPathLength) return false;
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
    return !failed_;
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

} // namespace quelt::csvlog
