// A small file another process replaces from time to time, read again only
// when it changed: one stat per look while it stays the same.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace quelt::outside {

class WatchedFile {
public:
    explicit WatchedFile(std::size_t limit) : limit_(limit) {}

    // False when the file is as at the last look. True when it changed since
    // (or on the first look): content then holds the whole file, or nothing
    // when no regular file is there, it cannot be read or it is larger than
    // the limit. Never blocks on a pipe or device of that name.
    //
    // A change is seen by the file's identity, size and times; an atomic
    // replace always makes a new file, so no two bulletins look alike. A file
    // rewritten in place with the same size within one tick of the file
    // system's clock can go unseen.
    bool changed(const std::filesystem::path& path, std::optional<std::string>& content);

private:
    struct Stamp {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec statusChanged{};
        bool operator==(const Stamp& other) const;
    };
    static Stamp stampOf(const struct stat& st);

    std::size_t limit_;
    std::optional<Stamp> last_;
};

}  // namespace quelt::outside
