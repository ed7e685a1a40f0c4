// Start-up of the whole program against simulated units.
#include "program_fixture.h"

#include "quelt/platform/files.h"

namespace quelt::logger::testing {
namespace {

TEST_F(ProgramTest, StartsWithOneCardAndWaitsInTheStartupDisplay) {
    addUnit(0);
    ASSERT_TRUE(start()) << ::testing::PrintToString(backend.boxTexts());
    EXPECT_EQ(state().AppState, kStartupDisplay);
    EXPECT_EQ(state().cardFailed[0], 0);
    EXPECT_EQ(state().displayedCard, 0);
    EXPECT_FALSE(dlg().isEnabled(kStartStop));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "LogFile"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "SPcache"));
    EXPECT_TRUE(backend.boxTexts().empty()) << ::testing::PrintToString(backend.boxTexts());
}

} // namespace
} // namespace quelt::logger::testing
