// The shared records must keep the byte layout of the files and callers.
#include "QueltRecords.h"

#include <gtest/gtest.h>

TEST(Records, LayoutsMatchTheFiles) {
    EXPECT_EQ(sizeof(UnitAddressTable), 96u);
    EXPECT_EQ(offsetof(UnitAddressTable, ip2), 16u);
    EXPECT_EQ(offsetof(UnitAddressTable, ip3), 32u);
    EXPECT_EQ(offsetof(UnitAddressTable, ip4), 48u);
    EXPECT_EQ(sizeof(GpsTime), 32u);
    EXPECT_EQ(offsetof(LoggerSetup, title), 24u);
}
