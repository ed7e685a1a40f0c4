// The library as the program links it: exactly the entry points are
// exported, and records pass by value through the C interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "QueltTrlogMl.h"
#include "quelt/platform/messages.h"

namespace {

std::set<std::string> listedExports() {
    std::set<std::string> names;
    std::ifstream in(QUELT_TRLOGML_EXPORTS);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.insert(line);
    }
    return names;
}

std::set<std::string> definedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name(line);
        name = name.substr(0, name.find(' '));
        names.insert(name);
    }
    ::pclose(pipe);
    return names;
}

TEST(TrendExports, LibraryExportsExactlyItsEntryPoints) {
    const std::set<std::string> listed = listedExports();
    ASSERT_EQ(listed.size(), 7u);
    std::set<std::string> exported;
    for (const std::string& name : definedDynamicSymbols(QUELT_TRLOGML_FILE)) {
        if (name.rfind("QUELT", 0) == 0 || name.empty()) continue;  // version node
        exported.insert(name);
    }
    EXPECT_EQ(exported, listed);
}

TEST(TrendExports, RunThroughEntryPoints) {
    quelt::platform::RecordingMessageHandler boxes;
    quelt::platform::ScopedMessageHandler scoped(boxes);
    TrendGraphSetup setup{};
    setup.right = 1;
    setup.bottom = 100;
    setup.scale[4][1] = 2.0;
    UnitAddressTable table{};
    table.inUse[1] = 1;
    TrendSample sample{};
    sample.value[4][1] = 10.0;

    ASSERT_EQ(bQueltInitializeGraphicBufferMl_EX(setup, table), 1);
    EXPECT_EQ(bQueltInitializeGraphicBufferMl_EX(setup, table), 0);
    ASSERT_EQ(bQueltWriteGraphicBufferMl(sample, 1, table), 1);

    int32_t plotY[12], noData[12], marker = 0, position = -1, depth = -1;
    SystemTime time{};
    ASSERT_EQ(bQueltReadGraphicBufferAutoMl(plotY, noData, &marker, &time, &position, 1), 1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(plotY[4], 80);
    EXPECT_EQ(noData[4], 0);
    EXPECT_EQ(marker, 1);
    ASSERT_EQ(bQueltReadGraphicBufferMl(0, plotY, noData, &marker, &time, 1), 1);
    EXPECT_EQ(plotY[4], 80);
    double raw[12];
    ASSERT_EQ(bQueltReadGraphicDataMl(0, raw, noData, 1), 1);
    EXPECT_EQ(raw[4], 10.0);
    ASSERT_EQ(bQueltGetBufferDepthMl(&depth), 1);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(bQueltExitGraphicBufferMl(), 1);
    EXPECT_EQ(bQueltExitGraphicBufferMl(), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Duplicate command.(1)"});
}

} // namespace
