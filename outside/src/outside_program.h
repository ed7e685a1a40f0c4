// What the two stand-in programs share: the program folder (--folder DIR,
// else the executable's), a log line on stderr, and the wait for the exit
// marker exitcom.bin that Tessalog3 leaves in that folder when it exits, or
// for the end of the program that started them (directly or through
// launchers that do not exec them).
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
    // ends the program through runUntilExit, and takes hold of the program
    // to wait for: the one QUELT_PARENT_PID names when it is among this
    // process's ancestors (else that program has ended already), or, without
    // the variable, the parent this process has now.
    explicit OutsideProgram(std::string name);
    ~OutsideProgram();
    OutsideProgram(const OutsideProgram&) = delete;
    OutsideProgram& operator=(const OutsideProgram&) = delete;

    // Takes the folder (empty: the executable's) as the program folder. False,
    // after a log line, when it is not a folder.
    bool useFolder(const std::string& folder);
    const std::filesystem::path& folder() const { return folder_; }

    // One line "<local time> <name>: <text>" on stderr.
    void log(std::string_view text) const;

    // Calls poll at once and then about every kPollPeriod until exitcom.bin
    // is in the folder, SIGTERM, SIGINT or SIGHUP arrives, or the program
    // that started this one has ended (at once when it had ended before the
    // constructor looked). poll returns how long the program may sleep at
    // most before the next call (capped at kPollPeriod). Returns the exit
    // code: 0.
    int runUntilExit(const std::function<std::chrono::milliseconds()>& poll);

private:
    bool programEnded() const;

    std::string name_;
    std::filesystem::path folder_;
    pid_t program_;                     // the program whose end ends this one
    bool named_ = false;                // program_ came from QUELT_PARENT_PID
    bool endedBeforeStart_ = false;     // named, but no longer among the ancestors
    int pidfd_ = -1;                    // named: readable once the program has ended
    unsigned long long startTime_ = 0;  // named, without a pidfd: tells the program from a later holder of its pid
};

}  // namespace quelt::outside
