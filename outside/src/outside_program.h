// What the two stand-in programs share: the program folder (--folder DIR,
// else the executable's), a log line on stderr, and the wait for the exit
// marker exitcom.bin that Tessalog3 leaves in that folder when it exits, or
// for the end of the process that started them.
// Neither program opens a socket: nothing leaves the machine.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quelt::outside {

inline constexpr const char* kExitMarkerName = "exitcom.bin";
inline constexpr std::chrono::milliseconds kPollPeriod{500};

class OutsideProgram {
public:
    // Catches the stop signals from here on, so one that arrives early still
    // ends the program through runUntilExit.
    explicit OutsideProgram(std::string name);

    // Takes the folder (empty: the executable's) as the program folder. False,
    // after a log line, when it is not a folder.
    bool useFolder(const std::string& folder);
    const std::filesystem::path& folder() const { return folder_; }

    // One line "<local time> <name>: <text>" on stderr.
    void log(std::string_view text) const;

    // Calls poll at once and then about every kPollPeriod until exitcom.bin
    // is in the folder, SIGTERM, SIGINT or SIGHUP arrives, or the process that
    // started this one has ended (at once when QUELT_PARENT_PID names a
    // process that is not this one's parent: it ended before this one could
    // look). poll returns how
    // long the program may sleep at most before the next call (capped at
    // kPollPeriod). Returns the exit code: 0.
    int runUntilExit(const std::function<std::chrono::milliseconds()>& poll);

private:
    std::string name_;
    std::filesystem::path folder_;
    pid_t parent_;  // the process that started this one, as named by it or else as found
};

}  // namespace quelt::outside
