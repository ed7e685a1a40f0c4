// Other programs and the single-instance rule.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quelt::platform {

enum class ChildOutput { Inherit, None };

// The variable through which a program hands the helper programs it starts
// its own pid: a helper that does not find that process among its ancestors
// (its parent, or above launchers that do not exec it) when it looks was
// orphaned before it could look, as its program had already ended.
inline constexpr const char* kParentPidVariable = "QUELT_PARENT_PID";

// Starts argv[0] (a path, or a name looked up in PATH) with the arguments
// that follow: no shell, no descriptor beyond 0-2 inherited (with None, all
// three are /dev/null), the caller's environment (each NAME=value of
// environment added, in place of the caller's NAME if it has one) and
// folder, no signal blocked and every signal's default action, whatever the
// caller blocks or ignores. Returns the child, which the caller must reap;
// -1 when it could not be started, with the errno value in *error.
pid_t spawnChild(const std::vector<std::string>& argv, ChildOutput output, int* error,
                 const std::vector<std::string>& environment = {});

// Starts a program as spawnChild does. Nothing waits for it; a thread of its
// own reaps it when it ends. False when it could not be started. A start that
// fails leaves one line in the diagnostic log naming the program and the
// reason, also when the failure shows only as the child's exit status 127.
bool startProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// Opens folder in the desktop's file manager through xdg-open, without a
// shell and without waiting. xdg-open gets none of the program's standard
// descriptors (all three are /dev/null): without a file manager it writes
// many lines of its own. When it cannot be started or does not end with
// status 0, one line naming the folder goes to the diagnostic log. False
// when it could not be started.
bool openInFileManager(const std::filesystem::path& folder);

// A lock held by one process of this user at a time (flock on a file in
// $XDG_RUNTIME_DIR, else /tmp). Released when the object goes or the process
// ends, however it ends.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process holds it (or the lock file cannot be made).
    bool acquired() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace quelt::platform
