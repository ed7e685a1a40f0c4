// seisrecv: stand-in for the REIC bulletin receiver. It receives nothing and
// sends nothing; it ends when exitcom.bin appears in the program folder or
// the program that started it ends.
//   seisrecv [--folder DIR] [--demo-bulletins SECONDS]
// With --demo-bulletins it writes a new sample bulletin (counter + 1) into
// ReicBulletin.txt at once and then every SECONDS, for libQueltSm to serve.
#include "bulletin_file.h"
#include "demo_bulletin.h"
#include "outside_program.h"

#include "quelt/platform/files.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <string>

using namespace quelt::outside;
using Clock = std::chrono::steady_clock;

namespace {

int usage() {
    std::fputs(
        "usage: seisrecv [--folder DIR] [--demo-bulletins SECONDS]\n"
        "  --folder DIR             program folder (default: this program's folder)\n"
        "  --demo-bulletins SECONDS write a sample bulletin to ReicBulletin.txt every\n"
        "                           SECONDS (0.1 to 86400); without it seisrecv only waits\n"
        "Ends when exitcom.bin appears in the program folder or the program that\n"
        "started it ends.\n",
        stderr);
    return 2;
}

bool parseSeconds(const std::string& text, double& seconds) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
    return ec == std::errc() && ptr == end && std::isfinite(seconds) && seconds >= 0.1 && seconds <= 86400.0;
}

// Continues the counter of a bulletin already in the folder, so a restart
// still brings a new counter.
std::int32_t firstCounter(const std::filesystem::path& file) {
    const auto content = quelt::platform::readFile(file, kBulletinFileLimit);
    if (content.status != quelt::platform::ReadStatus::Ok) return 1;
    const std::string text(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size());
    const auto previous = parseBulletin(text);
    return previous ? nextCounter(previous->integers[field::kCounter]) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    double seconds = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (arg == "--folder" && i + 1 < argc && argv[i + 1][0] != '\0') {
            folder = argv[++i];
        } else if (arg == "--demo-bulletins" && i + 1 < argc && parseSeconds(argv[i + 1], seconds)) {
            ++i;
        } else {
            return usage();
        }
    }

    OutsideProgram program("seisrecv");
    if (!program.useFolder(folder)) return 1;
    const std::filesystem::path file = program.folder() / kBulletinFileName;
    program.log(fmt::format("stand-in started in {}: receives nothing, sends nothing; ends when {} appears",
                            program.folder().string(), kExitMarkerName));
    if (seconds == 0.0) {
        program.log("no receiver here: waiting (--demo-bulletins SECONDS writes sample bulletins)");
        return program.runUntilExit([] { return kPollPeriod; });
    }

    program.log(fmt::format("a sample bulletin every {} s into {}", seconds, file.string()));
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::int32_t counter = firstCounter(file);
    Clock::time_point due = Clock::now();
    return program.runUntilExit([&] {
        const Clock::time_point now = Clock::now();
        if (now >= due) {
            const Bulletin bulletin = demoBulletin(counter, std::time(nullptr));
            const std::string text = formatBulletin(bulletin);
            const auto written = quelt::platform::atomicReplace(file, std::as_bytes(std::span(text)));
            if (written) {
                program.log("would hand on " + describeBulletin(bulletin));
                counter = nextCounter(counter);
            } else {
                program.log("cannot write the bulletin: " + written.error);
            }
            due += period;
            if (due <= now) due = now + period;  // after a stall, no burst of bulletins
        }
        return std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    });
}
