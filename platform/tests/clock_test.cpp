/*
 * Checks virtual time, calendar arithmetic and the default clock. The first test installs a
 * VirtualClock through ScopedClock, so the free functions now and sleepFor act on it without real
 * waiting; the calendar cases ask their own clock directly.
 */
#include "quelt/platform/clock.h"

#include <gtest/gtest.h>

using namespace quelt::platform;
using namespace std::chrono_literals;

TEST(Clock, VirtualSleepAdvancesAtOnce) {
    VirtualClock virtualClock;
    ScopedClock installed(virtualClock);
    const auto start = now();
    sleepFor(10s);
    EXPECT_EQ(now() - start, 10s);
    virtualClock.advance(500ms);
    EXPECT_EQ(now() - start, 10500ms);
}

TEST(Clock, VirtualLocalTimeCrossesMidnightAndMonthAndLeapDay) {
    struct Case {
        LocalTime start;
        std::chrono::milliseconds step;
        int y, mo, d, h, mi, s, ms, wd;
    };
    // A start lists year, month, weekday with 0 for Sunday, then day and time. Thursday 31
    // December 2026 plus 1 ms must turn every field over, to Friday 1 January 2027.
    const Case cases[] = {
        {{2026, 12, 4, 31, 23, 59, 59, 999}, 1ms, 2027, 1, 1, 0, 0, 0, 0, 5},
        {{2028, 2, 2, 28, 23, 59, 59, 0}, 1s, 2028, 2, 29, 0, 0, 0, 0, 2},
        {{2026, 3, 0, 1, 12, 0, 0, 0}, 36h, 2026, 3, 3, 0, 0, 0, 0, 2},
    };
    for (const auto& c : cases) {
        VirtualClock vc;
        vc.setLocal(c.start);
        vc.advance(c.step);
        const LocalTime t = vc.localNow();
        EXPECT_EQ(t.year, c.y);
        EXPECT_EQ(t.month, c.mo);
        EXPECT_EQ(t.day, c.d);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
        EXPECT_EQ(t.second, c.s);
        EXPECT_EQ(t.millisecond, c.ms);
        EXPECT_EQ(t.dayOfWeek, c.wd);
    }
}

TEST(Clock, CivilDaysRoundTrip) {
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    // 10957 days lead to 1 January 2000, and 31 + 29 more to 1 March.
    EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
    // Spans about 2190 years either side of 1970.
    for (std::int64_t days = -800000; days < 800000; days += 997) {
        int y, m, d;
        civilFromDays(days, y, m, d);
        ASSERT_EQ(daysFromCivil(y, m, d), days);
    }
}

TEST(Clock, SystemClockIsTheDefault) {
    EXPECT_EQ(&currentClock(), &currentClock());
    const LocalTime t = localNow();
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
}
