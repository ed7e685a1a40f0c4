// Short packets written per second into the work file, binary (with GPS and
// REIC groups) and text, each beside a baseline that writes packets of the
// same length with one plain fwrite. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "QueltLogSp.h"
#include "quelt/bench/counter_reporter.h"
#include "quelt/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder removed at the end of the benchmark.
using ScratchFolder = quelt::testing::TempDir;

// One logging session with the library, from set-up to exit. The set-up calls take no handle, so
// their settings belong to the library as a whole; sessions here follow one another and do not
// overlap.
struct PacketRun {
    // Must stay declared before the two paths, which are built from it in the initialiser list.
    fs::path folder;
    std::string work;
    std::string shortFile;
    LoggerSetup setup{};
    double values[12] = {};

    PacketRun(const fs::path& base, int32_t form)
        : folder(base / "SPcache"),
          work((folder / "work_file.bin").string()),
          shortFile((folder / "short_file.bin").string()) {
        for (int ch = 0; ch < 12; ++ch) {
            setup.channelOn[ch][0] = 1;
            // Channel 0 starts at 20.0 and channel 11 at 35.07, so the columns differ.
            values[ch] = 20.0 + ch * 1.37;
        }
        vQueltTypeSp(form);
        vSetReicEnable_short(1);
        vSetReicParam_short(1, 17, 3, SystemTime{2025, 12, 3, 31, 23, 50, 1, 0},
                            SystemTime{2025, 12, 3, 31, 23, 49, 30, 0}, 4, 350, 0, 35.25, 139.75, 40.0, 5.5);
        vQueltAddSetupSp(0.1);
        vQueltLoggerInitSp();
    }
    ~PacketRun() { vQueltLoggerExitSp(work.c_str(), shortFile.c_str()); }

    // Writes packet n and returns whether the library accepted it. Passing n = 0 sets the flag
    // that starts a new work file.
    bool packet(std::uint64_t n) {
        // Each channel drifts at its own rate, 0.00731 a packet for channel 0 and 0.08772 for
        // channel 11, so successive packets carry new values.
        for (int ch = 0; ch < 12; ++ch) values[ch] += 0.00731 * (ch + 1);
        // The seconds wrap every 60000 packets to stay below 60: n = 61234 gives 1.234.
        bQueltAddGpsWriteSp(GpsTime{2024, 5, 1, 12, 0, static_cast<double>(n % 60000) / 1000.0});
        return bQueltShortPacketWrite(values, folder.c_str(), work.c_str(), shortFile.c_str(), n == 0 ? 1 : 0, 12,
                                      setup, 1) == 1;
    }
};

// Bytes per packet of the form, measured on a short run.
std::size_t packetLength(int32_t form) {
    // Declared before the run so that it is destroyed after it: the exit call still finds the
    // folder.
    ScratchFolder scratch;
    PacketRun run(scratch.path(), form);
    for (std::uint64_t n = 0; n < 16; ++n) run.packet(n);
    run.packet(0);  // rotation: the 16 packets become the short file
    std::error_code ec;
    return static_cast<std::size_t>(fs::file_size(run.shortFile, ec) / 16);
}

void Packets(benchmark::State& state) {
    ScratchFolder scratch;
    PacketRun run(scratch.path(), static_cast<int32_t>(state.range(0)));
    std::uint64_t n = 0;
    for (auto _ : state) {
        // A refused packet ends the loop before n is raised, so n counts accepted packets only.
        if (!run.packet(n)) {
            state.SkipWithError("packet refused");
            break;
        }
        ++n;
    }
    state.counters["packets_per_second"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

void BaselineFwrite(benchmark::State& state) {
    ScratchFolder scratch;
    // Measured before the timed loop, and its logging session has ended by then. Only the length
    // matters, not the filler.
    const std::string packet(packetLength(static_cast<int32_t>(state.range(0))), '7');
    std::FILE* file = std::fopen((scratch.path() / "baseline.bin").c_str(), "w");
    if (!file) {
        state.SkipWithError("cannot create baseline file");
        return;
    }
    std::uint64_t n = 0;
    for (auto _ : state) {
        // Goes through the stdio buffer, so most calls only copy bytes.
        std::fwrite(packet.data(), 1, packet.size(), file);
        ++n;
    }
    std::fclose(file);
    // The rate is taken over CPU time, as real time is not requested; time spent waiting for the
    // disk does not count.
    state.counters["packets_per_second"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

// Argument: the packet form, 0 binary, 1 text.
BENCHMARK(BaselineFwrite)->Arg(0)->Arg(1)->MinTime(0.5);
BENCHMARK(Packets)->Arg(0)->Arg(1)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quelt::bench::CounterReporter reporter("packets_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string form : {"0", "1"}) {
        const auto ratio = reporter.ratio("Packets/" + form, "BaselineFwrite/" + form);
        // A benchmark filter on the command line can leave out one side of the pair.
        if (!ratio) continue;
        std::printf("%s packets: %zu bytes, logger packets/s %.0f, fwrite packets/s %.0f, ratio %.3f\n",
                    form == "0" ? "binary" : "text", packetLength(form == "0" ? 0 : 1),
                    *reporter.value("Packets/" + form), *reporter.value("BaselineFwrite/" + form), *ratio);
    }
    benchmark::Shutdown();
    return 0;
}
