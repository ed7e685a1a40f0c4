// The library as the device library links it: exactly its seven entry points
// are exported, and they work through the shared object.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "QueltScp.h"
#include "quelt/platform/messages.h"
#include "quelt/testing/exports.h"

namespace {

// Checks both the export list and the symbols of the built library, so a name added to or dropped
// from either one fails.
TEST(ScpExports, LibraryExportsExactlyItsSevenEntryPoints) {
    const std::set<std::string> expected = {"dQueltLinear",     "dQueltLinearFast", "vQueltColdJunctionCompensator",
                                            "bQueltZeroAdjust", "bQueltSpanAdjust", "dQueltPreScall",
                                            "dwQueltAlarm"};
    EXPECT_EQ(quelt::testing::listedExports(QUELT_SCP_EXPORTS), expected);
    const std::set<std::string> exported = quelt::testing::exportedSymbols(QUELT_SCP_FILE);
    // Stops here on an empty result, which points to the symbol listing and not to a missing entry
    // point.
    ASSERT_FALSE(exported.empty()) << "nm found nothing in " << QUELT_SCP_FILE;
    EXPECT_EQ(exported, expected);
}

TEST(ScpExports, RunThroughEntryPoints) {
    // Records message boxes instead of showing them; declared before `scoped`, so it outlives the
    // handler's registration.
    quelt::platform::RecordingMessageHandler boxes;
    quelt::platform::ScopedMessageHandler scoped(boxes);
    vQueltColdJunctionCompensator(25.0);
    int burnout = -1;
    // Count 0x8000 is zero and adds nothing, which leaves the 25.0 set above.
    EXPECT_EQ(dQueltLinear(0x8000, 3, &burnout, 0, 0, 0, 1, 0, 0), 25.0);
    EXPECT_EQ(burnout, 0);
    EXPECT_EQ(dQueltLinearFast(1234, 30, 0, 0, 0, 2.0, 4.0, 1.0), (1234 - 4.0) * 2.0 + 1.0);
    EXPECT_EQ(dQueltPreScall(22, 100, 0, 10000, 0), 0.01);
    EXPECT_EQ(dwQueltAlarm(5, 5.0, 10.0, 0.0), 2u);
    double zero = 0.0, span = 0.0;
    EXPECT_EQ(bQueltZeroAdjust(20, 0.0, 0x8000, 0.0, &zero, 0, 1.0, 0.0, 0.0), 1);
    // 0xFFFF is 32767 counts, well past the point where this resistance type exceeds its 800
    // degree limit, so the search gives up.
    EXPECT_EQ(bQueltSpanAdjust(17, 0.0, 0xFFFF, 0.0, &span, 0, 1.0, 0.0, 0.0), 0);
    // Exactly one text also proves that the successful zero search and the scaling call showed no
    // box.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Detect burn out"});
    // The temperature is process-wide and would otherwise carry over into later tests.
    vQueltColdJunctionCompensator(0.0);
}

}  // namespace
