/*
 * Starts child processes with posix_spawnp and holds a per-user lock file. startProgram and
 * openInFileManager both go through spawnChild, which returns a pid or an error number, and then
 * hand the pid to reapLater, whose detached thread waits for the exit and logs a failure. A start
 * therefore succeeds or fails at once, while trouble inside the child shows up later and only in
 * the log. InstanceLock stands apart: it holds an flock for as long as the object lives.
 */
#include "quelt/platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string_view>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "quelt/platform/log.h"

extern char** environ;

namespace quelt::platform {

namespace {

// The status a shell gives a command it could not run; a posix_spawn whose
// exec fails late reports it so too.
constexpr int kCouldNotRun = 127;

// posix_spawn's objects, released however the start ends.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The caller's environment with each NAME=value of extra in place of (or
// beside) the caller's own NAME.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // An entry without an equals sign counts as a name in full, since substr accepts npos as
        // the length.
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
            // The character after the name must be the equals sign, so a longer name with the same
            // beginning does not match: for PATH, the extra PATH=/bin has it at index 4 and
            // replaces the entry, while PATHS=x has an S there and does not.
            return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
        });
        if (!replaced) result.emplace_back(text);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

}  // namespace

pid_t spawnChild(const std::vector<std::string>& argv, ChildOutput output, int* error,
                 const std::vector<std::string>& environment) {
    // Stands as the reported error when there is no program name to start.
    int failed = EINVAL;
    pid_t pid = -1;
    if (!argv.empty() && !argv[0].empty()) {
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        SpawnSetup setup;
        if (output == ChildOutput::None) {
            posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
        }
        // Only the standard descriptors reach the child: the program's sockets,
        // lock and recording files stay its own.
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
        // The program blocks its close signals in every thread (one thread
        // takes them) and may ignore others; a child keeps neither, or kill
        // could not end it.
        sigset_t none;
        sigemptyset(&none);
        sigset_t every;
        sigfillset(&every);
        posix_spawnattr_setsigmask(&setup.attributes, &none);
        posix_spawnattr_setsigdefault(&setup.attributes, &every);
        // The mask and the default set take effect only when their flags are set here.
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (environment.empty()) {
            failed = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
        } else {
            // Must live until posix_spawnp returns, because envp points into these strings.
            const std::vector<std::string> entries = childEnvironment(environment);
            std::vector<char*> envp;
            envp.reserve(entries.size() + 1);
            for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            failed = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), envp.data());
        }
    }
    // A failed spawn leaves the pid unspecified, so callers can rely on a negative value.
    if (failed != 0) pid = -1;
    if (error) *error = failed;
    return pid;
}

namespace {

// Reaps the child on a thread of its own and logs the line that status
// calls for, if any.
void reapLater(pid_t pid, std::function<std::string(int status)> lineFor) {
    std::thread([pid, lineFor = std::move(lineFor)] {
        int status = 0;
        // Without this wait the ended child would stay a zombie. If waitpid fails for another
        // reason than EINTR, status is still 0, which reads as a normal exit with status 0, and
        // neither caller's function then logs a line.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        const std::string line = lineFor(status);
        if (!line.empty()) log(LogLevel::error, "process", line);
    }).detach();
}

}  // namespace

// True means that a child was created, not that the program ran well. An exec failure that only
// shows as exit status 127 is logged later by the reaping thread.
bool startProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int error = 0;
    const pid_t pid = spawnChild(argv, ChildOutput::Inherit, &error, environment);
    const std::string name = argv.empty() ? std::string() : argv[0];
    if (pid < 0) {
        log(LogLevel::error, "process", "cannot start " + name + ": " + std::strerror(error));
        return false;
    }
    reapLater(pid, [name](int status) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == kCouldNotRun)
            return "cannot start " + name + ": it could not be run (exit status 127)";
        return std::string();
    });
    return true;
}

bool openInFileManager(const std::filesystem::path& folder) {
    const std::string what = "cannot open " + folder.string() + " in a file manager: ";
    int error = 0;
    const pid_t pid = spawnChild({"xdg-open", folder.string()}, ChildOutput::None, &error);
    if (pid < 0) {
        log(LogLevel::error, "process", what + "xdg-open could not be started: " + std::strerror(error));
        return false;
    }
    reapLater(pid, [what](int status) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
        if (WIFEXITED(status)) return what + "xdg-open ended with status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return what + "xdg-open ended on signal " + std::to_string(WTERMSIG(status));
        return what + "xdg-open failed";
    });
    return true;
}

InstanceLock::InstanceLock(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset. With it unset, the name demo and user id 1000 give
    // /tmp/demo-1000.lock.
    std::filesystem::path folder = runtime && *runtime ? runtime : "/tmp";
    path_ = folder / (name + "-" + std::to_string(getuid()) + ".lock");
    // O_CLOEXEC keeps the descriptor, and the lock with it, out of programs started later;
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; fd_ is then -1, the
    // same as after a failed open.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

InstanceLock::~InstanceLock() {
    // Closing releases the lock. The file itself stays, because removing it could let two
    // processes lock different files under one path.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quelt::platform
