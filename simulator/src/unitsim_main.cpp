// unitsim: plays one to four I/O units on 127.0.0.x until Ctrl-C.
//   unitsim --cid ConfId.cid            the units in use of a card table
//   unitsim 127.0.0.1:9010 [...]        units at the given addresses
// Options: --id HEX (identification register), --ring-quiet (no status line)
#include "unitsim_setup.h"

#include "quelt/platform/loopback_guard.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace quelt::simulator;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: unitsim [--id HEX] --cid ConfId.cid\n"
                 "       unitsim [--id HEX] ADDRESS:PORT [ADDRESS:PORT ...]   (1 to 4, 127.0.0.0/8 only)\n");
    return 2;
}

// Lively values for the demo: each analogue channel a sine of its own,
// the counters ramps, GPS time from the PC's UTC clock.
void setDemoSignals(UnitSimulator& unit, int card) {
    for (int k = 0; k < 8; ++k) {
        unit.setAnalog(k, Signal::sine(32768 + 1000 * card, 1500.0 * (k + 1), 2.0 + k));
        // Inputs switched to zero read the offset-binary zero, a few counts
        // off as a real input would, so the host's auto-zero finds a small
        // offset.
        unit.setZeroReading(k, static_cast<std::uint16_t>(32768 + 3 * k - 10));
    }
    for (int c = 0; c < 4; ++c) unit.setCounter(c, Signal::ramp(0, 10.0 * (c + 1)));
    unit.setDigitalInputs(static_cast<std::uint16_t>(0x00A5 + card));
    unit.setBoardTemperatureRaw(800 + 16 * card);
    std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    GpsClock gps;
    gps.year = utc.tm_year + 1900;
    gps.month = utc.tm_mon + 1;
    gps.day = utc.tm_mday;
    gps.hour = utc.tm_hour;
    gps.minute = utc.tm_min;
    gps.second = utc.tm_sec;
    gps.running = true;
    unit.setGps(gps);
}

}  // namespace

int main(int argc, char** argv) {
    quelt::platform::setLoopbackGuard(true);
    std::vector<ServedUnit> units;
    std::string error;
    std::uint32_t identification = kVariantIdentification;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--cid" && i + 1 < argc) {
            if (!unitsFromCardTable(argv[++i], units, error)) {
                std::fprintf(stderr, "unitsim: %s\n", error.c_str());
                return 1;
            }
        } else if (arg == "--id" && i + 1 < argc) {
            char* end = nullptr;
            identification = static_cast<std::uint32_t>(std::strtoul(argv[++i], &end, 16));
            if (!end || *end) return usage();
        } else if (!arg.empty() && arg[0] != '-') {
            ServedUnit unit;
            if (!unitFromArgument(arg, static_cast<int>(units.size()), unit, error)) {
                std::fprintf(stderr, "unitsim: %s\n", error.c_str());
                return 1;
            }
            units.push_back(unit);
        } else {
            return usage();
        }
    }
    if (units.empty() || units.size() > 4) return usage();

    // Block the stop signals before any thread starts, then wait for them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<std::unique_ptr<UnitSimulator>> running;
    for (auto& served : units) {
        served.options.identification = identification;
        served.options.virtualTime = false;
        auto unit = std::make_unique<UnitSimulator>(served.options);
        setDemoSignals(*unit, served.card);
        if (!unit->start(&error)) {
            std::fprintf(stderr, "unitsim: card %d: %s\n", served.card, error.c_str());
            return 1;
        }
        std::printf("unitsim: card %d on %u.%u.%u.%u:%u\n", served.card, served.options.address[0],
                    served.options.address[1], served.options.address[2], served.options.address[3], unit->port());
        running.push_back(std::move(unit));
    }
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    for (auto& unit : running) unit->stop();
    std::printf("unitsim: stopped\n");
    return 0;
}
