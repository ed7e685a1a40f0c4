// QueltSmtpModule: stand-in for the alarm mail program. It watches the
// hand-over file SmtpPn.bin that libQueltPn writes and logs the alarm states
// it would mail when they change; it sends nothing. It ends when exitcom.bin
// appears in the program folder or the program that started it ends.
//   QueltSmtpModule [--folder DIR]
#include "hand_over_file.h"
#include "outside_program.h"
#include "watched_file.h"

#include <cstdio>
#include <fmt/format.h>
#include <optional>
#include <string>

using namespace quelt::outside;

namespace {

int usage() {
    std::fputs(
        "usage: QueltSmtpModule [--folder DIR]\n"
        "  --folder DIR  program folder (default: this program's folder)\n"
        "Logs the alarm states handed over in SmtpPn.bin; ends when exitcom.bin appears\n"
        "in the program folder or the program that started it ends. Sends no mail.\n",
        stderr);
    return 2;
}

std::string describe(const HandOver& handOver) {
    std::string states;
    std::string alarms;
    for (int k = 0; k < quelt::kChannels; ++k) {
        const std::int32_t state = handOver.alarmStates[k];
        states += fmt::format("{}{}", k == 0 ? "" : " ", state);
        if (state == 0) continue;
        const char* name = state == 1 ? "warning" : state == 2 ? "careful" : "state";
        alarms += fmt::format("{}channel {} {}", alarms.empty() ? "" : ", ", k, name);
        if (state != 1 && state != 2) alarms += fmt::format(" {}", state);
    }
    return fmt::format("alarm states [{}] flag {}: {}", states, handOver.flag,
                       alarms.empty() ? "no alarm, nothing to mail" : "would mail: " + alarms);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (arg == "--folder" && i + 1 < argc && argv[i + 1][0] != '\0') {
            folder = argv[++i];
        } else {
            return usage();
        }
    }

    OutsideProgram program("QueltSmtpModule");
    if (!program.useFolder(folder)) return 1;
    const std::filesystem::path file = program.folder() / kHandOverFileName;
    program.log(fmt::format("stand-in started in {}: watches {}, sends no mail; ends when {} appears",
                            program.folder().string(), kHandOverFileName, kExitMarkerName));

    // The library rewrites the file on every tick of an alarm; only a change
    // of the states is news.
    WatchedFile watched(4096);  // larger than a record, so a wrong file is named as such
    std::optional<HandOver> last;
    bool present = false;
    return program.runUntilExit([&] {
        std::optional<std::string> content;
        if (!watched.changed(file, content)) return kPollPeriod;
        if (!content) {
            if (present) program.log(fmt::format("{} removed", kHandOverFileName));
            present = false;
            last.reset();
            return kPollPeriod;
        }
        present = true;
        const std::optional<HandOver> handOver = decodeHandOver(*content);
        if (!handOver) {
            program.log(
                fmt::format("{} is not a hand-over record ({} bytes): ignored", kHandOverFileName, content->size()));
        } else if (handOver != last) {
            program.log(describe(*handOver));
            last = handOver;
        }
        return kPollPeriod;
    });
}
