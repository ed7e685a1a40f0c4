// The library as the program links it: exactly the entry points are
// exported, and records pass by value through the C interface.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "QueltTrlogMl.h"
#include "quelt/platform/messages.h"
#include "quelt/testing/exports.h"

namespace {

// Comparing whole sets catches a missing symbol as well as an extra one. The count stops a short
// or empty list from being taken as the expected interface.
TEST(TrendExports, LibraryExportsExactlyItsEntryPoints) {
    const std::set<std::string> listed = quelt::testing::listedExports(QUELT_TRLOGML_EXPORTS);
    ASSERT_EQ(listed.size(), 7u);
    EXPECT_EQ(quelt::testing::exportedSymbols(QUELT_TRLOGML_FILE), listed);
}

TEST(TrendExports, RunThroughEntryPoints) {
    quelt::platform::RecordingMessageHandler boxes;
    quelt::platform::ScopedMessageHandler scoped(boxes);
    TrendGraphSetup setup{};
    // Columns 0 to 1 leave room for two writes, so the single write below does not fill the buffer
    // and position and depth stay real numbers.
    setup.right = 1;
    setup.bottom = 100;
    setup.scale[4][1] = 2.0;
    UnitAddressTable table{};
    table.inUse[1] = 1;
    TrendSample sample{};
    sample.value[4][1] = 10.0;

    ASSERT_EQ(bQueltInitializeGraphicBufferMl_EX(setup, table), 1);
    // The refused second start must leave the run untouched, as the write that follows still has
    // to succeed.
    EXPECT_EQ(bQueltInitializeGraphicBufferMl_EX(setup, table), 0);
    ASSERT_EQ(bQueltWriteGraphicBufferMl(sample, 1, table), 1);

    int32_t plotY[12], noData[12], marker = 0, position = -1, depth = -1;
    SystemTime time{};
    ASSERT_EQ(bQueltReadGraphicBufferAutoMl(plotY, noData, &marker, &time, &position, 1), 1);
    EXPECT_EQ(position, 0);
    // 10.0 * 2.0 is 20 pixels, and 100 - 20 gives 80; the zeroed set-up means no offset and no
    // clamping.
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
    // Only the repeated start shows a box; the repeated stop just returns 0.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Duplicate command.(1)"});
}

}  // namespace
