// The library as the device library links it: exactly its seven entry points
// are exported, and they work through the shared object.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "QueltScp.h"
#include "quelt/platform/messages.h"

namespace {

std::set<std::string> definedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name(line);
        name = name.substr(0, name.find(' '));
        if (!name.empty()) names.insert(name);
    }
    ::pclose(pipe);
    return names;
}

TEST(ScpExports, LibraryExportsExactlyItsSevenEntryPoints) {
    const std::set<std::string> expected = {
        "dQueltLinear",   "dQueltLinearFast", "vQueltColdJunctionCompensator", "bQueltZeroAdjust",
        "bQueltSpanAdjust", "dQueltPreScall", "dwQueltAlarm"};
    std::set<std::string> listed;
    std::ifstream in(QUELT_SCP_EXPORTS);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) listed.insert(line);
    }
    EXPECT_EQ(listed, expected);
    const std::set<std::string> exported = definedDynamicSymbols(QUELT_SCP_FILE);
    ASSERT_FALSE(exported.empty()) << "nm found nothing in " << QUELT_SCP_FILE;
    EXPECT_EQ(exported, expected);
}

TEST(ScpExports, RunThroughEntryPoints) {
    quelt::platform::RecordingMessageHandler boxes;
    quelt::platform::ScopedMessageHandler scoped(boxes);
    vQueltColdJunctionCompensator(25.0);
    int burnout = -1;
    EXPECT_EQ(dQueltLinear(0x8000, 3, &burnout, 0, 0, 0, 1, 0, 0), 25.0);
    EXPECT_EQ(burnout, 0);
    EXPECT_EQ(dQueltLinearFast(1234, 30, 0, 0, 0, 2.0, 4.0, 1.0), (1234 - 4.0) * 2.0 + 1.0);
    EXPECT_EQ(dQueltPreScall(22, 100, 0, 10000, 0), 0.01);
    EXPECT_EQ(dwQueltAlarm(5, 5.0, 10.0, 0.0), 2u);
    double zero = 0.0, span = 0.0;
    EXPECT_EQ(bQueltZeroAdjust(20, 0.0, 0x8000, 0.0, &zero, 0, 1.0, 0.0, 0.0), 1);
    EXPECT_EQ(bQueltSpanAdjust(17, 0.0, 0xFFFF, 0.0, &span, 0, 1.0, 0.0, 0.0), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Detect burn out"});
    vQueltColdJunctionCompensator(0.0);
}

} // namespace
