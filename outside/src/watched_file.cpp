#include "watched_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelt::outside {

bool WatchedFile::Stamp::operator==(const Stamp& o) const {
    if (present != o.present) return false;
    if (!present) return true;
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && statusChanged.tv_sec == o.statusChanged.tv_sec &&
           statusChanged.tv_nsec == o.statusChanged.tv_nsec;
}

WatchedFile::Stamp WatchedFile::stampOf(const struct stat& st) {
    Stamp s;
    s.present = S_ISREG(st.st_mode);
    if (!s.present) return s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.statusChanged = st.st_ctim;
    return s;
}

bool WatchedFile::changed(const std::filesystem::path& path, std::optional<std::string>& content) {
    content.reset();
    struct stat st {};
    const Stamp seen = ::stat(path.c_str(), &st) == 0 ? stampOf(st) : Stamp{};
    if (last_ && *last_ == seen) return false;
    last_ = seen;
    if (!seen.present) return true;

    // O_NONBLOCK: something other than a regular file put there since the
    // stat must not hold the caller up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    // The stamp of what was opened, so a replace between the stat and the
    // open is read now and not taken for a change at the next look.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return true;
    }
    last_ = stampOf(st);
    std::string text;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > limit_) {
            ok = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (ok) content = std::move(text);
    return true;
}

}  // namespace quelt::outside
