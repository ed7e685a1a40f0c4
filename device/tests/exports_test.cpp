// libQuelt3.so exports exactly the names of its export lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

std::set<std::string> listedNames() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(QUELT_SOURCE_DIR "/device/exports")) {
        if (entry.path().extension() != ".list") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') names.insert(line);
    }
    return names;
}

TEST(Exports, OnlyListedNamesAreDefined) {
    const std::string library = QUELT_BINARY_DIR "/bin/libQuelt3.so";
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    const std::string command = "nm -D --defined-only " + library;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const auto space = text.rfind(' ');
        const std::string name = text.substr(space + 1);
        const char kind = space >= 2 ? text[space - 1] : '?';
        if (kind == 'A') continue;  // version node, not a symbol
        exported.insert(name);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    const std::set<std::string> listed = listedNames();
    for (const std::string& name : exported) EXPECT_TRUE(listed.count(name)) << "exported but not listed: " << name;
    for (const std::string& name : listed) EXPECT_TRUE(exported.count(name)) << "listed but not exported: " << name;
}

} // namespace
