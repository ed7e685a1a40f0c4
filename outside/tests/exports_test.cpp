// The libraries as the program links them: exactly the entry points are
// exported.
#include "quelt/testing/exports.h"

#include <gtest/gtest.h>

namespace {

TEST(OutsideExports, EachLibraryExportsExactlyItsEntryPoints) {
    const struct {
        const char* library;
        const char* list;
        std::size_t count;
    } libraries[] = {
        {QUELT_SM_FILE, QUELT_SM_EXPORTS, 2},
        {QUELT_PN_FILE, QUELT_PN_EXPORTS, 1},
    };
    for (const auto& l : libraries) {
        SCOPED_TRACE(l.library);
        const std::set<std::string> listed = quelt::testing::listedExports(l.list);
        ASSERT_EQ(listed.size(), l.count);
        EXPECT_EQ(quelt::testing::exportedSymbols(l.library), listed);
    }
}

}  // namespace
