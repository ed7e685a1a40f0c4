#include "quelt/gps_stamp.h"

#include <algorithm>
#include <cmath>

#include "quelt/platform/clock.h"

namespace quelt::recording {

namespace {

bool sameMinute(const GpsTime& a, const GpsTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

bool sameTime(const GpsTime& a, const GpsTime& b) { return sameMinute(a, b) && a.seconds == b.seconds; }

// The PC time between this row and the last, 90 % of it, never more than one
// row interval; a PC clock that did not move falls back to the row interval.
double pcStep(double pcSeconds, double lastPcSeconds, double rowInterval) {
    const double elapsed = pcSeconds >= lastPcSeconds ? pcSeconds - lastPcSeconds : pcSeconds + 60.0 - lastPcSeconds;
    const double step = 0.9 * elapsed;
    if (step <= 0.0) return rowInterval;
    return std::min(step, rowInterval);
}

// Last day + 1 of the month, or 0 for a month value that has no end.
std::uint32_t dayAfterMonthEnd(std::uint32_t year, std::uint32_t month) {
    switch (month) {
    case 2: return year % 4 == 0 ? 30 : 29;
    case 4:
    case 6:
    case 9:
    case 11: return 31;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 32;
    default: return 0;
    }
}

}  // namespace

GpsTime GpsStamp::addSeconds(GpsTime time, double seconds) {
    // Unsigned arithmetic as the units' times are carried: a field out of
    // range wraps instead of overflowing.
    auto year = static_cast<std::uint32_t>(time.year);
    auto month = static_cast<std::uint32_t>(time.month);
    auto day = static_cast<std::uint32_t>(time.day);
    auto hour = static_cast<std::uint32_t>(time.hour);
    auto minute = static_cast<std::uint32_t>(time.minute);

    time.seconds += seconds;
    if (time.seconds >= 60.0) {
        time.seconds -= 60.0;
        minute += 1;
    }
    if (minute >= 60) {
        minute -= 60;
        hour += 1;
    }
    if (hour >= 24) {
        hour -= 24;
        day += 1;
        const std::uint32_t end = dayAfterMonthEnd(year, month);
        if (end != 0 && day >= end) {
            day = 1;
            if (month == 12) {
                month = 1;
                year += 1;
            } else {
                month += 1;
            }
        }
    }
    time.year = static_cast<std::int32_t>(year);
    time.month = static_cast<std::int32_t>(month);
    time.day = static_cast<std::int32_t>(day);
    time.hour = static_cast<std::int32_t>(hour);
    time.minute = static_cast<std::int32_t>(minute);
    return time;
}

GpsTime GpsStamp::stampSnapshot(double pcSeconds, double rowInterval, bool rowsWrittenThisRun) {
    State& s = state_;
    const GpsTime given = s.inputTime;
    const double raw = given.seconds;
    const bool minuteHeld = rowsWrittenThisRun && sameMinute(given, s.lastTime);

    StampCase chosen = StampCase::Reset;
    if (minuteHeld && raw == s.lastRawSeconds) {
        chosen = s.hold ? StampCase::Continue : StampCase::Fresh;
    } else if (minuteHeld && s.lastRawSeconds > raw) {
        chosen = s.backStep ? StampCase::Reset : StampCase::Back;
    } else if (minuteHeld && raw - s.lastRawSeconds > 0.8) {
        chosen = s.jump ? StampCase::Reset : StampCase::Jump;
    }

    GpsTime written = given;
    if (chosen == StampCase::Reset) {
        s.hold = 0;
    } else {
        s.hold = 1;
        s.backStep = chosen == StampCase::Back ? 1 : 0;
        s.jump = chosen == StampCase::Jump ? 1 : 0;
        const GpsTime& start = chosen == StampCase::Fresh ? given : s.lastTime;
        written = addSeconds(start, pcStep(pcSeconds, s.lastPcSeconds, rowInterval));
    }

    s.lastRawSeconds = raw;
    s.lastTime = written;
    s.inputTime = written;
    s.lastPcSeconds = pcSeconds;
    lastCase_ = chosen;
    return written;
}

double GpsStamp::secondsBetween(const GpsTime& from, const GpsTime& to) {
    const auto secondsOfDay = [](const GpsTime& t) {
        return (static_cast<double>(t.hour) * 60.0 + t.minute) * 60.0 + t.seconds;
    };
    const auto dayNumber = [](const GpsTime& t) {
        // A unit's year has 12 bits, its month 4, its day 8: the clamps only
        // keep garbage inside the day count's range.
        return static_cast<double>(platform::daysFromCivil(std::clamp(t.year, 0, 9999), std::clamp(t.month, 1, 12),
                                                           std::clamp(t.day, 0, 400)));
    };
    // Nearly always the same day: no calendar needed.
    const bool sameDay = from.year == to.year && from.month == to.month && from.day == to.day;
    const double days = sameDay ? 0.0 : dayNumber(to) - dayNumber(from);
    return days * 86400.0 + secondsOfDay(to) - secondsOfDay(from);
}

double GpsStamp::ringFollowOnTolerance(double rowInterval) {
    const double bankSpan = kRingBankRows * rowInterval;
    return std::max(bankSpan / 4.0, kRingTimeResolution);
}

GpsTime GpsStamp::stampRing(bool startAgain, double rowInterval, RingCard& card) {
    const GpsTime bankTime = state_.inputTime;
    // The bank's time is checked once, at its first row: within a bank the
    // card's rows move away from it by up to a bank's span.
    if (!startAgain && !sameTime(bankTime, card.bankTime)) {
        // Not finite counts as a break too: the bank's own time is written.
        startAgain = !(std::fabs(secondsBetween(card.lastTime, bankTime)) <= ringFollowOnTolerance(rowInterval));
    }
    const GpsTime written = addSeconds(startAgain ? bankTime : card.lastTime, rowInterval);
    card.lastTime = written;
    card.bankTime = bankTime;
    state_.lastTime = written;
    state_.inputTime = written;
    return written;
}

}  // namespace quelt::recording
