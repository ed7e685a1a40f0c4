// One earthquake bulletin for the tests of both file loggers, so the rows and
// packets they expect are built from the same values. Its milliseconds are
// set on purpose: neither logger writes them.
#pragma once

#include "quelt/reic_bulletin.h"

namespace quelt::testing {

inline recording::ReicBulletin sampleBulletin() {
    recording::ReicBulletin b;
    b.valid = 1;
    b.infoCounter = 7;
    b.attribute = 2;
    b.receivedTime = SystemTime{2024, 5, 3, 1, 11, 59, 30, 999};
    b.occurrenceTime = SystemTime{2024, 5, 3, 1, 11, 58, 0, 0};
    b.dispatchNumber = 3;
    b.epicenterCode = 301;
    b.seaLand = 1;
    b.latitude = 35.5;
    b.longitude = 139.25;
    b.depth = 10.0;
    b.magnitude = 6.8;
    return b;
}

}  // namespace quelt::testing
