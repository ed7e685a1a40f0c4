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
#include <sys/stat.h>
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

}  // namespace

OutsideProgram::OutsideProgram(std::string name) : name_(std::move(name)), parent_(::getppid()) {
    catchStopSignals();
    // Started by the program, we are told its pid: when our parent is
    // another process by now, the program ended before we could note it,
    // and runUntilExit ends at its first look. Started by hand, without the
    // variable, the parent we have now is the one we wait for.
    const char* named = std::getenv(platform::kParentPidVariable);
    if (!named) return;
    const std::string_view text(named);
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec == std::errc() && end == text.data() + text.size() && pid > 0) {
        parent_ = pid;
    } else {
        log(fmt::format("{}=\"{}\" is not a process id: ignored, watching its parent, pid {}",
                        platform::kParentPidVariable, text, parent_));
    }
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
        // The program that started us is gone (we were handed to another
        // parent): a close box or a signal ends it without a marker, and we
        // must not outlive it. Polled rather than PR_SET_PDEATHSIG, which
        // fires when the starting thread ends, not the process.
        if (::getppid() != parent_) {
            log(fmt::format("the program that started it (pid {}) has ended: ending", parent_));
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
