#include "outside_program.h"

#include "quelt/platform/files.h"
#include "quelt/platform/process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quelt::outside {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal) { g_stopSignal = signal; }

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool present(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
}

// Sleeps, but a stop signal ends the sleep at once.
void pause(std::chrono::milliseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec request{static_cast<time_t>(seconds.count()),
                     static_cast<long>(std::chrono::nanoseconds(duration - seconds).count())};
    ::nanosleep(&request, nullptr);
}

struct ProcessStat {
    pid_t parent = 0;
    unsigned long long startTime = 0;  // clock ticks after boot
    bool ended = false;                // a zombie, waiting to be reaped
};

// What /proc/<pid>/stat tells of a process; nothing when there is none.
std::optional<ProcessStat> processStat(pid_t pid) {
    std::ifstream file(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // The name in parentheses may hold spaces and parentheses itself: the
    // fields that follow it start after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    ProcessStat stat;
    fields >> state >> stat.parent;
    std::string skipped;
    for (int field = 5; field < 22; ++field) fields >> skipped;
    fields >> stat.startTime;
    if (!fields) return std::nullopt;
    stat.ended = state == 'Z' || state == 'X';
    return stat;
}

// Whether pid is this process's parent, its parent's parent, and so on up
// to the first process.
bool isAncestor(pid_t pid) {
    pid_t at = ::getppid();
    // Bounded, should processes that end during the walk make the chain
    // read loop.
    for (int depth = 0; depth < 4096 && at > 0; ++depth) {
        if (at == pid) return true;
        const auto stat = processStat(at);
        if (!stat) return false;
        at = stat->parent;
    }
    return false;
}

// A descriptor that refers to the process pid for as long as it is open,
// whatever process has that pid later (close-on-exec). -1 with errno set
// when it cannot be had: ESRCH when there is no such process, ENOSYS on a
// kernel older than 5.3.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

OutsideProgram::OutsideProgram(std::string name) : name_(std::move(name)), program_(::getppid()) {
    catchStopSignals();
    // Started by hand, without the variable, the parent we have now is the
    // one we wait for.
    const char* named = std::getenv(platform::kParentPidVariable);
    if (!named) return;
    const std::string_view text(named);
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) {
        log(fmt::format("{}=\"{}\" is not a process id: ignored, watching its parent, pid {}",
                        platform::kParentPidVariable, text, program_));
        return;
    }
    // Started by the program, we are told its pid. It may have started us
    // through launchers that do not exec us, so it need not be our parent,
    // but while it runs it is among our ancestors. When it is not, it ended
    // before we could look (its pid may be another process's by now), and
    // runUntilExit ends at its first look.
    // The process with the pid is held (by a pidfd, else by its start time)
    // before the look: an ancestor has been one since before we began, so
    // an ancestor with that pid at the look is the process held, and its
    // end is what runUntilExit waits for.
    program_ = pid;
    named_ = true;
    pidfd_ = openPidfd(pid);
    if (pidfd_ < 0) {
        if (errno == ESRCH) {
            endedBeforeStart_ = true;
            return;
        }
        const auto stat = processStat(pid);
        if (!stat || stat->ended) {
            endedBeforeStart_ = true;
            return;
        }
        startTime_ = stat->startTime;
    }
    endedBeforeStart_ = !isAncestor(pid);
}

OutsideProgram::~OutsideProgram() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool OutsideProgram::programEnded() const {
    // Unnamed, the parent we had at the start: once it has ended we are
    // handed to another parent.
    if (!named_) return ::getppid() != program_;
    if (endedBeforeStart_) return true;
    if (pidfd_ >= 0) {
        // Readable once the process has ended.
        pollfd watch{pidfd_, POLLIN, 0};
        return ::poll(&watch, 1, 0) > 0;
    }
    const auto stat = processStat(program_);
    return !stat || stat->ended || stat->startTime != startTime_;
}

bool OutsideProgram::useFolder(const std::string& folder) {
    if (!folder.empty()) platform::setProgramFolder(folder);
    folder_ = platform::programFolder();
    struct stat st {};
    if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        log(fmt::format("{} is not a folder", folder_.string()));
        return false;
    }
    return true;
}

void OutsideProgram::log(std::string_view text) const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string line = fmt::format("{} {}: {}\n", stamp, name_, text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int OutsideProgram::runUntilExit(const std::function<std::chrono::milliseconds()>& poll) {
    const std::filesystem::path marker = folder_ / kExitMarkerName;
    for (;;) {
        if (g_stopSignal != 0) {
            log(fmt::format("signal {}: ending", static_cast<int>(g_stopSignal)));
            return 0;
        }
        // The program that started us is gone: a close box or a signal ends
        // it without a marker, and we must not outlive it. Polled rather than
        // PR_SET_PDEATHSIG, which fires when the starting thread ends, not
        // the process, and only for the direct parent.
        if (programEnded()) {
            log(fmt::format("the program that started it (pid {}) has ended: ending", program_));
            return 0;
        }
        if (present(marker)) {
            log(fmt::format("{} found: ending", marker.string()));
            return 0;
        }
        const auto wait = std::clamp(poll(), std::chrono::milliseconds(1), kPollPeriod);
        pause(wait);
    }
}

}  // namespace quelt::outside
