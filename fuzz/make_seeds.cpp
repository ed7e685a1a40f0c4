// Writes the seed inputs of every fuzz target with the system's own
// writers: the library's ConfMlt.scp, NtConf.bin and ConfId.cid writers,
// the program's ReicConfig.bin writer, the Project dialog's writer, and
// replies the simulated unit produces.
//
// Usage: quelt_fuzz_seeds <folder>   (one subfolder per target)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <quelt/platform/files.h>
#include <quelt/platform/text.h>
#include <quelt/simulator/unit_sim.h>

#include "Quelt3.h"
#include "dialogs/project/project_file.h"
#include "driver_state.h"
#include "files/reic_config.h"
#include "support/fuzz_support.h"
#include "unit_replies_input.h"

namespace fs = std::filesystem;
using namespace quelt;
using namespace quelt::fuzz;

namespace {

// Fills one folder per fuzz target with starting inputs by running the real writers on chosen
// settings. main silences the message boxes, then calls one function per target with the folder
// that subfolder made for it. Two of them touch state that outlives the call: confMltSeeds resets
// the driver state around its work, and reicSeeds puts the program folder back. Unit replies take
// another path: a simulated unit is set up and advanced, its words become bytes, and these are
// packed into a list of reads.
fs::path subfolder(const fs::path& root, const char* name) {
    // Creates the root as well if it is missing, and accepts a folder that already exists.
    fs::create_directories(root / name);
    return root / name;
}

void confMltSeeds(const fs::path& out) {
    // A zeroed table has no card in use, the same condition under which the fuzz target loads
    // these files.
    const UnitAddressTable noCards{};
    device::resetDriverStateForTesting();
    bQueltSystemStore((out / "factory").c_str(), noCards);
    // Every sensor type on some channel, with its defaults.
    for (std::uint32_t first = 0; first < 52; first += 12) {
        // Back to the factory records, so that nothing of the previous file's sensor types remains
        // in this one.
        device::resetDriverStateForTesting();
        // A card's twelve channels take consecutive types from first + card, modulo 52: with first
        // = 12, card 1 gets 13 to 24. Card 0 alone meets all 52 types over the five files; the
        // last starts at 48 and wraps round to 7.
        for (std::uint8_t card = 0; card < 4; ++card)
            for (std::uint8_t channel = 0; channel < 12; ++channel)
                bQueltScpDefault((first + channel + card) % 52, card, channel);
        bQueltSystemStore((out / ("types" + std::to_string(first))).c_str(), noCards);
    }
    device::resetDriverStateForTesting();
}

void ntConfSeeds(const fs::path& out) {
    char texts[10][256];
    NtConfOptions options{};
    // Static keeps these 12 KB off the stack.
    static char names[48][255];
    // A missing file is created with the defaults.
    vConfigRead((out / "defaults").c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                texts[7], texts[8], texts[9], &options, names);
    // Two groups of five, one per upload target: server, two credentials, destination directory
    // and one more text. The first server has a port, the second is a bracketed IPv6 address
    // without one. A comma and a quote in one credential and an empty one in the other group
    // exercise the texts' edge cases.
    const char* settings[10] = {
        "ftp.example.net:2121", "alice", "pa,ss\"word", "upload/site", "7", "[::1]", "bob", "", "a/b/c", "12"};
    // The read above filled options and names, so whatever is not set here keeps its default.
    options.ftp1Enabled = 1;
    options.ringBufferMode = 1;
    options.infrasoundMode = 1;
    options.infrasoundFactor = 3.5;
    // The first and the last of the 48 slots are used, so an error in the slot stride would show.
    // The comma matters because a name becomes a CSV column title, which must not contain one.
    platform::copyToSlot(names[0], 255, "Temperatur, Halle 1");
    platform::copyToSlot(names[47], 255, "測定io3-ch11");
    vConfigWrite((out / "settings").c_str(), settings[0], settings[1], settings[2], settings[3], settings[4],
                 settings[5], settings[6], settings[7], settings[8], settings[9], options, names);
}

void cardIdSeeds(const fs::path& out) {
    UnitAddressTable table{};
    bWriteCardID(table, (out / "none").c_str());
    for (int card = 0; card < 4; ++card) {
        table.ip1[card] = 127;
        table.ip4[card] = card + 1;
        table.port[card] = 9010 + card;
        // Cards 1 and 3 get 1, cards 0 and 2 get 2. The fuzz target counts only 1 as in use, so
        // the card walks meet gaps and a flag that is neither 0 nor 1.
        table.inUse[card] = card % 2 == 1 ? 1 : 2;
    }
    bWriteCardID(table, (out / "odd").c_str());
    for (int& used : table.inUse) used = 1;
    bWriteCardID(table, (out / "all").c_str());
}

void reicSeeds(const fs::path& out) {
    const fs::path before = platform::programFolder();
    // writeReicConfig takes no path and writes below the program folder, which is therefore
    // pointed at the output for a while.
    platform::setProgramFolder(out);
    logger::writeReicConfig({1, 0, 3});
    // Both files are written under the same name, so the first must be moved away before the
    // second is written.
    fs::rename(logger::reicConfigPath(), out / "defaults");
    logger::writeReicConfig({7, 123456, 1});
    fs::rename(logger::reicConfigPath(), out / "values");
    platform::setProgramFolder(before);
}

void projectSeeds(const fs::path& out) {
    // The sets cover empty fields, multi-byte text, a comment that looks like a path, and 300
    // characters for a field of 256 bytes (768 / 3), which the writer has to shorten. The comma
    // and line break end up in the CSV project line.
    const logger::ProjectTexts sets[] = {{"", "", ""},
                                         {"P1", "N2", ""},
                                         {"Brücke Süd", "Messung 3", "../etc/Nacht 2"},
                                         {std::string(300, 'x'), "測定", "a,b\nc"}};
    int n = 0;
    for (const auto& set : sets) logger::writeProjectFile(out / ("project" + std::to_string(n++)), set);
}

void unitReplySeeds(const fs::path& out) {
    using namespace std::chrono_literals;
    // The unit is never started: its words are taken by direct calls, without a connection.
    simulator::UnitSimulator unit;
    for (int channel = 0; channel < 8; ++channel)
        unit.setAnalog(channel, simulator::Signal::ramp(1000.0 * channel, 5000));
    unit.setCounter(0, simulator::Signal::ramp(0x1000000, 1000));
    // The lowest count the infrasound window still accepts; counter 0 is given a value well inside
    // it.
    unit.setCounter(1, simulator::Signal::steady(0xE00000));
    unit.setDigitalInputs(0xA5);
    unit.setBoardTemperatureRaw(800);
    simulator::GpsClock gps;
    gps.year = 2026;
    gps.month = 12;
    gps.day = 17;
    gps.hour = 6;
    gps.minute = 30;
    gps.second = 42;
    gps.millisecond = 500;
    unit.setGps(gps);
    unit.setRegister(simulator::reg::kClockDivider, 3600);
    unit.setRegister(simulator::reg::kMode, 1u << 8);
    // Time moves on only after signals, clock and registers are set, so that the replies taken
    // below reflect them.
    unit.advance(1500ms);

    const auto snapshot = unit.snapshotWords();
    const auto bank = unit.peekBank();
    const std::uint32_t status = unit.statusWord();
    const auto snapshotBytes = wordsToBytes(snapshot.data(), snapshot.size());
    const auto bankBytes = wordsToBytes(bank.data(), bank.size());
    const auto statusBytes = wordsToBytes(&status, 1);

    // setup may use bits 0 and 1 only, because the number of reads is merged in above them. reads
    // must not be empty, since that number is stored less one.
    struct Seed {
        const char* name;
        std::uint8_t setup;
        std::vector<ReadSpec> reads;
    };
    // The payloads are the three replies encoded above; the reads differ only in kind, shape, flag
    // and number.
    const std::vector<Seed> seeds = {
        {"snapshot", 0x00, {{ReadKind::Snapshot, Shape::Whole, false, 0, snapshotBytes}}},
        {"snapshot_infrasound",
         0x02,
         {{ReadKind::Snapshot, Shape::Whole, true, 0, snapshotBytes},
          {ReadKind::Snapshot, Shape::Extra, false, 3, snapshotBytes}}},
        {"bank", 0x00, {{ReadKind::Bank, Shape::Whole, false, 0, bankBytes}}},
        {"ring_stop",
         0x00,
         {{ReadKind::StatusThenLastBank, Shape::Whole, false, 0, statusBytes},
          {ReadKind::Bank, Shape::Split, false, 77, bankBytes}}},
        {"variant_cut",
         0x01,
         {{ReadKind::Status, Shape::Extra, false, 9, statusBytes},
          {ReadKind::Snapshot, Shape::Cut, false, 20, snapshotBytes},
          {ReadKind::Bank, Shape::Whole, false, 0, bankBytes},
          {ReadKind::Snapshot, Shape::Whole, false, 0, snapshotBytes}}},
        {"closed",
         0x00,
         {{ReadKind::Snapshot, Shape::Split, false, 10, snapshotBytes},
          {ReadKind::Bank, Shape::CutThenClose, false, 200, bankBytes}}},
    };
    for (const Seed& seed : seeds) {
        std::vector<std::uint8_t> input;
        // For variant_cut, setup 1 and four reads give 1 | 3 << 2 = 13.
        input.push_back(static_cast<std::uint8_t>(seed.setup | (seed.reads.size() - 1) << 2));
        // Sensor types: thermocouples, voltage ranges, counters.
        const std::uint8_t types[12] = {1, 2, 7, 17, 19, 21, 26, 36, 27, 30, 34, 0};
        // The order is the input's layout: the setup byte, twelve sensor types, then the reads in
        // sequence.
        input.insert(input.end(), std::begin(types), std::end(types));
        for (const ReadSpec& read : seed.reads) appendRead(input, read);
        writeRaw(out / seed.name, input);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    messages();  // the writers' boxes (the missing NtConf.bin) stay quiet
    confMltSeeds(subfolder(root, "confmlt"));
    ntConfSeeds(subfolder(root, "ntconf"));
    cardIdSeeds(subfolder(root, "confid"));
    reicSeeds(subfolder(root, "reic_config"));
    projectSeeds(subfolder(root, "project"));
    unitReplySeeds(subfolder(root, "unit_replies"));
    return 0;
}
