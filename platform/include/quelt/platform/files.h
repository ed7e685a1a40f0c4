// File operations of the system: the program folder, folders, copies, free
// space and the atomic replace used for every settings or table file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quelt::platform {

namespace fs = std::filesystem;

// Result of a file operation: ok, or a short error text for the operator.
struct FileResult {
    bool ok = true;
    std::string error;
    explicit operator bool() const { return ok; }
    static FileResult success() { return {}; }
    static FileResult failure(std::string text) { return {false, std::move(text)}; }
};

// The folder of the running executable (from /proc/self/exe), or the folder
// set by setProgramFolder() (tests and the demo).
fs::path programFolder();
void setProgramFolder(const fs::path& folder);  // empty path restores the default

// Creates one folder; success when it exists afterwards.
FileResult createFolder(const fs::path& folder);
// Deletes a file; success when it is gone afterwards (also when it never existed).
FileResult deleteFile(const fs::path& file);
FileResult copyFile(const fs::path& from, const fs::path& to, bool overwrite);
// Free bytes available to this user on the volume holding path.
std::optional<std::uint64_t> freeSpace(const fs::path& path);

// Replaces a file's whole content so a reader sees either the old or the new
// file, never a part: temporary file in the same folder, write, fsync, rename,
// fsync of the folder. The new file gets the given mode. A failure leaves the
// old file as it was and removes the temporary file. A file that is a
// symbolic link has the file it points to replaced; the link stays.
FileResult atomicReplace(const fs::path& file, std::span<const std::byte> data, mode_t mode = 0644);

template <typename Record>
FileResult atomicReplaceRecord(const fs::path& file, const Record& record, mode_t mode = 0644) {
    return atomicReplace(file, std::as_bytes(std::span<const Record, 1>(&record, 1)), mode);
}

// Reading a fixed-layout file.
enum class ReadStatus { Ok, Missing, Unreadable, WrongSize };

struct FileBytes {
    ReadStatus status = ReadStatus::Missing;
    std::vector<std::byte> bytes;
};

// How readFile opens a file. ReadWrite opens it as a file that will be
// written back is opened, so a read-only file counts as Unreadable.
enum class OpenMode { ReadOnly, ReadWrite };

// Reads a whole file (up to maxBytes; a larger file is WrongSize).
FileBytes readFile(const fs::path& file, std::size_t maxBytes = 16 * 1024 * 1024, OpenMode mode = OpenMode::ReadOnly);

// Whether atomicReplace may put a new file at this path: nothing is there
// yet, or a regular file (links followed) that this process may write. A
// rename would go through a read-only file too; callers that must not
// replace what the operator cannot write ask this first.
bool replaceable(const fs::path& file);

// Reads a file that must be exactly sizeof(Record) bytes into record; record
// is left untouched unless the status is Ok.
template <typename Record>
ReadStatus readRecord(const fs::path& file, Record& record) {
    FileBytes content = readFile(file, sizeof(Record) + 1);
    if (content.status != ReadStatus::Ok) return content.status;
    if (content.bytes.size() != sizeof(Record)) return ReadStatus::WrongSize;
    std::memcpy(&record, content.bytes.data(), sizeof(Record));
    return ReadStatus::Ok;
}

// Creates a file that must not exist yet (never truncates one that does) and
// returns its open descriptor, or -1 with errno set (EEXIST on a clash).
int createExclusive(const fs::path& file, mode_t mode = 0644);

}  // namespace quelt::platform
