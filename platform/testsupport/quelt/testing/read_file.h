// The whole content of a file as the tests compare it: every byte, no line
// ending translated. A missing or unreadable file reads as empty, so a test
// that expects content fails on its comparison.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>

namespace quelt::testing {

inline std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    try {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        // The read failed after the open: a folder, or the /proc file of a
        // process that ended in between.
        return {};
    }
}

}  // namespace quelt::testing
