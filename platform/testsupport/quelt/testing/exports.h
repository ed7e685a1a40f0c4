// What a built shared library exports, and what its export list says it
// should: the two sets a library's export test compares.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace quelt::testing {

// Names of the functions and data a shared library defines in its dynamic
// symbol table, read with nm. Version nodes (absolute symbols) are left out.
inline std::set<std::string> exportedSymbols(const std::filesystem::path& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only --format=posix '" + library.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        const std::size_t space = text.find(' ');
        if (space == std::string::npos || space == 0) continue;
        const char kind = space + 1 < text.size() ? text[space + 1] : '?';
        if (kind == 'A') continue;
        names.insert(text.substr(0, space));
    }
    ::pclose(pipe);
    return names;
}

// The names of an export list file: one per line, blank lines and lines
// starting with '#' ignored.
inline std::set<std::string> listedExports(const std::filesystem::path& listFile) {
    std::set<std::string> names;
    std::ifstream in(listFile);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') names.insert(line);
    }
    return names;
}

}  // namespace quelt::testing
