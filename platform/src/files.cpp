/*
 * Wraps the file operations the program needs, reporting failures as results with a message or a
 * status. The central path is atomicReplace: it writes a temporary file beside the target, flushes
 * it, renames it over the target, flushes the folder and then clears temporaries left by dead
 * processes. A reader therefore sees either the old content or the new, not a mixture. The only
 * state shared between threads is the program folder, kept under a mutex.
 */
#include "quelt/platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quelt::platform {

namespace {

std::mutex g_folderMutex;
fs::path g_programFolder;

std::string describe(const char* what, const fs::path& path, int err) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

// A single write may take fewer bytes than asked, so the rest is offered again until nothing is
// left. On false, errno still holds the reason for the caller.
bool writeAll(int fd, const std::byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A rename is an entry in the folder, so the folder itself must be flushed for it to survive a
// power loss. Failure is ignored: the file has already been replaced.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Temporary files of this file whose writing process is gone: what saves
// killed in the middle left. Without this each such kill would leave one
// more. A writer that is still alive (another process saving the same file
// now) keeps its file.
void removeLeftTemporaries(const fs::path& file) {
    const std::string prefix = file.filename().string() + ".tmp";
    std::error_code ec;
    for (auto it = fs::directory_iterator(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t dot = name.find('.', prefix.size());
        if (dot == std::string::npos || dot == prefix.size()) continue;
        // The name is taken apart as atomicReplace builds it: for settings.ini, the file
        // settings.ini.tmp1234.567 yields 1234. Up to nine digits fit both the conversion and a
        // process id.
        const std::string digits = name.substr(prefix.size(), dot - prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        const pid_t writer = static_cast<pid_t>(std::stol(digits));
        // Another thread of this process may be in the middle of a save, so its own files stay.
        if (writer <= 0 || writer == ::getpid()) continue;
        // Signal 0 only tests for existence. ESRCH alone proves the writer gone; EPERM, for one,
        // means a live process of another user.
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
        ::unlink(it->path().c_str());
    }
}

}  // namespace

// The folder given to setProgramFolder comes first, then that of the running executable, then the
// current one. Setting an empty path brings back the search.
fs::path programFolder() {
    {
        std::lock_guard lock(g_folderMutex);
        if (!g_programFolder.empty()) return g_programFolder;
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

void setProgramFolder(const fs::path& folder) {
    std::lock_guard lock(g_folderMutex);
    g_programFolder = folder;
}

// An existing folder, or a link to one, counts as success. Missing parents are not created, and
// errno is kept early because stat can overwrite it.
FileResult createFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0755) == 0) return FileResult::success();
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FileResult::success();
    return FileResult::failure(describe("cannot create folder", folder, err));
}

// A file that is already missing counts as deleted.
FileResult deleteFile(const fs::path& file) {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return FileResult::success();
    return FileResult::failure(describe("cannot delete", file, errno));
}

FileResult copyFile(const fs::path& from, const fs::path& to, bool overwrite) {
    std::error_code ec;
    const auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    // A false result is a failure even when ec holds no error; the message then says that the
    // target exists.
    if (!fs::copy_file(from, to, options, ec) || ec) {
        return FileResult::failure("cannot copy " + from.string() + " to " + to.string() + ": " +
                                   (ec ? ec.message() : std::string("target exists")));
    }
    return FileResult::success();
}

std::optional<std::uint64_t> freeSpace(const fs::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for privileged users and is counted in units of
    // f_frsize: 1000 blocks of 4096 bytes give 4096000. Widening first keeps the product in 64
    // bits.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

FileResult atomicReplace(const fs::path& given, std::span<const std::byte> data, mode_t mode) {
    // A settings file kept as a link elsewhere: replace the file it points
    // to, as writing through the link would, not the link itself.
    std::error_code notALink;  // a missing file is simply no link
    fs::path file = given;
    if (fs::is_symlink(given, notALink)) {
        std::error_code linkError;
        // The weak form also resolves a link whose target does not exist yet, so a first save can
        // create it.
        file = fs::weakly_canonical(given, linkError);
        if (linkError)
            return FileResult::failure("cannot follow the link " + given.string() + ": " + linkError.message());
    }
    const fs::path folder = file.parent_path();
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // The writer's process id in the name: a forked child carries on the
    // parent's random sequence, and a temporary file left by a killed save
    // is told by its writer being gone.
    const std::string tempPrefix = file.filename().string() + ".tmp" + std::to_string(::getpid()) + ".";
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // The temporary file shares the target's folder because rename cannot cross file systems.
        temp = folder / (tempPrefix + std::to_string(rng() & 0xFFFFFF));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a name already taken is worth another try, up to 16 in all; other errors would just
        // repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return FileResult::failure(describe("cannot write", file, errno));

    // The umask can strip bits from the mode given to open, so fchmod sets them exactly. The fsync
    // must come before the rename, or a crash could leave the new name on incomplete data.
    const bool written = writeAll(fd, data.data(), data.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Saved here because close can change errno.
    const int writeErr = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        return FileResult::failure(describe("cannot write", file, written ? errno : writeErr));
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return FileResult::failure(describe("cannot replace", file, err));
    }
    syncFolder(folder);
    removeLeftTemporaries(file);
    return FileResult::success();
}

// Gives the whole file or no bytes. ReadWrite still only reads, but makes a file that cannot be
// opened for writing come back as Unreadable.
FileBytes readFile(const fs::path& file, std::size_t maxBytes, OpenMode mode) {
    FileBytes out;
    const int fd = ::open(file.c_str(), (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        out.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable;
        return out;
    }
    out.status = ReadStatus::Ok;
    std::byte buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.status = ReadStatus::Unreadable;
            break;
        }
        if (n == 0) break;
        // Tested before appending, so the result never grows past maxBytes; a file of exactly that
        // size is still Ok.
        if (out.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            out.status = ReadStatus::WrongSize;
            break;
        }
        out.bytes.insert(out.bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    if (out.status != ReadStatus::Ok) out.bytes.clear();
    return out;
}

// A missing file counts as replaceable. For an existing one the write permission is asked for
// explicitly, since a rename needs only that of the folder and would replace a read-only file too.
bool replaceable(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) && ::access(file.c_str(), W_OK) == 0;
}

// Fails with -1 and EEXIST if the name is taken, even by a dangling link. The caller owns the
// descriptor returned and must close it.
int createExclusive(const fs::path& file, mode_t mode) {
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

}  // namespace quelt::platform
