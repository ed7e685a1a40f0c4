// The program folder as tests, benchmarks and the soak set it up and read it
// back: the library's own NtConf.bin defaults, and a card's CSV files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Quelt3.h"
#include "files/reic_config.h"
#include "quelt/platform/files.h"
#include "quelt/simulator/unit_sim.h"

namespace quelt::logger::testing {

// The options the device library gives a missing NtConf.bin, read through a
// scratch file in folder that is removed again (its box is the caller's to
// forget). names receives the default channel names.
inline NtConfOptions libraryNtConfDefaults(const std::filesystem::path& folder, char (&names)[48][255]) {
    char texts[10][256] = {};
    NtConfOptions options{};
    const std::string scratch = (folder / "defaults.bin").string();
    vConfigRead(scratch.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                texts[8], texts[9], &options, names);
    std::filesystem::remove(scratch);
    return options;
}

// Enters a unit as the card's entry of the card table, in use.
inline void enterUnit(UnitAddressTable& table, std::uint8_t card, const simulator::UnitSimulator& unit) {
    const auto a = unit.address();
    table.ip1[card] = a[0];
    table.ip2[card] = a[1];
    table.ip3[card] = a[2];
    table.ip4[card] = a[3];
    table.port[card] = unit.port();
    table.inUse[card] = 1;
}

// The program folder of a real Tessalog3 run that measures by itself: card n
// at units[n], polling every samplingTimeMs, the measurement starting on its
// own, every channel of every card the raw word on a 0-1000 scale, no
// uploads, mail or outside programs. A ringDivider above 0 measures in
// ring-buffer mode with the units' clock at that divider; 0 in snapshot
// mode. Leaves the program folder set to folder (the REIC file is written
// there). false when a file could not be written.
inline bool writeAutoStartFolder(const std::filesystem::path& folder,
                                 const std::vector<const simulator::UnitSimulator*>& units,
                                 std::uint32_t samplingTimeMs, int ringDivider = 0) {
    UnitAddressTable table{};
    for (std::uint8_t card = 0; card < units.size() && card < 4; ++card) enterUnit(table, card, *units[card]);
    if (bWriteCardID(table, (folder / "ConfId.cid").c_str()) != 1) return false;

    char names[48][255] = {};
    NtConfOptions options = libraryNtConfDefaults(folder, names);
    options.samplingTimeMs = samplingTimeMs;
    options.autoStart = 1;
    options.ftp1Enabled = 0;
    options.ftp2Enabled = 0;
    options.alarmMail = 0;
    options.ringBufferMode = ringDivider > 0 ? 1 : 0;
    if (ringDivider > 0) options.clockDividerSetting = ringDivider;
    options.infrasoundMode = 0;
    options.shortFileTransfer = 0;
    vConfigWrite((folder / "NtConf.bin").c_str(), "", "", "", "", "", "", "", "", "", "", options, names);

    for (std::uint8_t card = 0; card < 4; ++card) {
        UnitRecord rec{};
        vQueltHardwareDefault(&rec);
        if (card < units.size()) {
            for (int ch = 0; ch < 12; ++ch) {
                rec.sensorType[ch] = 27;  // the raw word as the value
                rec.scaleOn[ch] = 0;
                rec.alarmMode[ch] = 0;
                rec.afterUpper[ch] = 1000;
                rec.afterLower[ch] = 0;
            }
        }
        vDbWrite(rec, card);
    }
    if (bQueltSystemStore((folder / "ConfMlt.scp").c_str(), UnitAddressTable{}) != 1) return false;
    platform::setProgramFolder(folder);
    return writeReicConfig({0, 0, 3});  // REIC off: no outside programs
}

// The card's CSV files under programFolder/LogFile in the order they were
// started: by day folder and time, files started within one second carrying
// "-2", "-3" ... after the time.
inline std::vector<std::filesystem::path> cardLogFiles(const std::filesystem::path& programFolder, std::uint8_t card) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::pair<std::string, int>, fs::path>> found;
    const std::string prefix = fmt::format("ID{:02}_", card);
    if (!fs::exists(programFolder / "LogFile")) return {};
    for (const auto& e : fs::recursive_directory_iterator(programFolder / "LogFile")) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || e.path().extension() != ".csv") continue;
        std::string stem = e.path().stem().string();
        int attempt = 1;
        if (const auto dash = stem.rfind('-'); dash != std::string::npos) {
            attempt = std::atoi(stem.substr(dash + 1).c_str());
            stem = stem.substr(0, dash);
        }
        found.push_back({{e.path().parent_path().filename().string() + "/" + stem, attempt}, e.path()});
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> files;
    for (auto& f : found) files.push_back(f.second);
    return files;
}

}  // namespace quelt::logger::testing
