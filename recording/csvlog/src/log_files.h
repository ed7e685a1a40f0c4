// Where a card's CSV files go and how they are opened: day folders under the
// run's folder, names from the card and the start time, created exclusively so
// a new file never truncates an earlier one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quelt/platform/clock.h"

namespace quelt::csvlog {

// Longest path the logger hands out (vGetLogFilename's buffer less its zero).
inline constexpr std::size_t kMaxPathLength = 255;

// Operator text reduced to a part of one file name: no folder separators, no
// "..", no control characters, so it can never name another folder.
std::string safeNamePart(std::string_view text);

// "<folder>/YYYY_MM_DD", or nothing when it would not fit.
std::optional<std::string> dayFolderPath(std::string_view folder, const platform::LocalTime& time);

// A file's name without its ".csv": the fixed part, and the comment's part
// that follows it. Only the comment's part may be cut to make a path fit, so
// that a long comment can never keep a file from being created.
struct FileStem {
    std::string fixed;
    std::string comment;
};

// "IDcc_hh_mm_ss" and, when the comment goes into the name, "_" with the
// comment as a safe name part.
FileStem fileStem(std::uint8_t card, const platform::LocalTime& time, const std::string* comment);

// An open CSV file. Closing flushes and syncs it to the disk.
class CsvFile {
public:
    CsvFile() = default;
    ~CsvFile() { close(); }
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // Creates "<dayFolder>/<stem>.csv", or "<stem>-2.csv", "-3" ... when that
    // name is taken, with the stem's comment part cut at a character boundary
    // where the whole path would not fit in kMaxPathLength. Fails when no
    // free name fits even with the comment part left empty, or the folder
    // cannot take the file.
    bool create(const std::string& dayFolder, const FileStem& stem);

    bool isOpen() const { return stream_ != nullptr; }
    const std::string& path() const { return path_; }

    // Hands the bytes to the stream, and with handOver also to the system, so
    // a crash of the program after this call loses none of them; false once
    // anything written to this file has failed.
    bool write(std::span<const char> bytes, bool handOver);
    // Flush, fsync and close; false when any of it (or an earlier write) failed.
    bool close();

private:
    void cutToWholeRows();

    std::FILE* stream_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

}  // namespace quelt::csvlog
