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
