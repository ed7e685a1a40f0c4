// libQuelt3.so exports exactly the names of its export list.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "quelt/testing/exports.h"

namespace {

// Compares the symbols the built library defines with the names in its export list in both
// directions, so that an extra symbol and a missing one each fail with the name printed.
std::set<std::string> listedNames() { return quelt::testing::listedExports(QUELT3_EXPORTS); }

TEST(Exports, OnlyListedNamesAreDefined) {
    const std::string library = QUELT_BINARY_DIR "/bin/libQuelt3.so";
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    const std::set<std::string> exported = quelt::testing::exportedSymbols(library);
    const std::set<std::string> listed = listedNames();
    // Stops on an empty set, because the first loop below would then pass without checking a
    // single name.
    ASSERT_FALSE(exported.empty()) << "nm found nothing in " << library;
    for (const std::string& name : exported) EXPECT_TRUE(listed.count(name)) << "exported but not listed: " << name;
    for (const std::string& name : listed) EXPECT_TRUE(exported.count(name)) << "listed but not exported: " << name;
}

}  // namespace
