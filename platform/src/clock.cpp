/*
 * Gives the program one replaceable source of time. The free functions now, localNow and sleepFor
 * ask currentClock, which picks the installed clock or falls back to the system one, so code
 * calling them can run on virtual time. A VirtualClock keeps one elapsed duration under a mutex;
 * both its steady and its local time derive from that, and sleeping just adds to it. The calendar
 * functions turn dates into day counts from 1970-01-01 and back for its local time.
 */
#include "quelt/platform/clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace quelt::platform {

namespace {

SystemClock g_systemClock;
// Null stands for the system clock. The pointer owns nothing, so an installed clock must outlive
// its use.
std::atomic<Clock*> g_clock{nullptr};

LocalTime toLocal(std::chrono::system_clock::time_point tp) {
    const auto since = tp.time_since_epoch();
    const std::time_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.dayOfWeek = tm.tm_wday;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    return t;
}

}  // namespace

// Years are counted from March, which puts the leap day last, and grouped into 400-year eras of
// 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, mp 10 and doy 306, so doe is 135080; 4 *
// 146097 + 135080 - 719468 gives day 0.
std::int64_t daysFromCivil(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = static_cast<unsigned>(month + (month > 2 ? -3 : 9));
    const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil. Day 0 becomes era 4 with doe 135080, then yoe 369, doy 306 and mp 10:
// January 1, and the January correction turns 1969 into 1970.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

std::chrono::steady_clock::time_point SystemClock::now() { return std::chrono::steady_clock::now(); }
LocalTime SystemClock::localNow() { return toLocal(std::chrono::system_clock::now()); }
void SystemClock::sleepFor(std::chrono::nanoseconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

VirtualClock::VirtualClock() {
    localBase_.year = 2026;
    localBase_.month = 1;
    localBase_.day = 1;
    localBase_.dayOfWeek = 4;  // 2026-01-01 is a Thursday
}

std::chrono::steady_clock::time_point VirtualClock::now() {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_));
}

LocalTime VirtualClock::localNow() {
    std::lock_guard lock(mutex_);
    using namespace std::chrono;
    const LocalTime& b = localBase_;
    // Nanoseconds in 64 bits reach about 292 years either side of 1970, so the base date must lie
    // within that span.
    const nanoseconds base = hours(24) * daysFromCivil(b.year, b.month, b.day) + hours(b.hour) + minutes(b.minute) +
                             seconds(b.second) + milliseconds(b.millisecond);
    const nanoseconds t = base + (elapsed_ - localOffset_);
    const std::int64_t days = duration_cast<hours>(t).count() / 24 - (t.count() < 0 ? 1 : 0);
    nanoseconds rest = t - hours(24) * days;
    LocalTime out;
    civilFromDays(days, out.year, out.month, out.day);
    // Adding 11, which is 4 + 7, makes day 0 a Thursday and keeps the sum positive for days before
    // 1970. The weekday stored in localBase_ is not used here.
    out.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out.hour = static_cast<int>(duration_cast<hours>(rest).count());
    rest -= hours(out.hour);
    out.minute = static_cast<int>(duration_cast<minutes>(rest).count());
    rest -= minutes(out.minute);
    out.second = static_cast<int>(duration_cast<seconds>(rest).count());
    rest -= seconds(out.second);
    out.millisecond = static_cast<int>(duration_cast<milliseconds>(rest).count());
    return out;
}

// Returns at once instead of blocking. The lock is left to advance.
void VirtualClock::sleepFor(std::chrono::nanoseconds duration) {
    if (duration.count() > 0) advance(duration);
}

void VirtualClock::advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    elapsed_ += duration;
}

// Remembers the elapsed time at which the date was set, so now() does not jump. Set 12:00:00 at 5
// s elapsed and advance 2 s: localNow gives 12:00:02, now() stands at 7 s.
void VirtualClock::setLocal(const LocalTime& time) {
    std::lock_guard lock(mutex_);
    localBase_ = time;
    localOffset_ = elapsed_;
}

Clock& currentClock() {
    Clock* c = g_clock.load();
    return c ? *c : g_systemClock;
}

// Returns the clock installed before, null if there was none; passing that null back restores the
// system clock.
Clock* setClock(Clock* c) { return g_clock.exchange(c); }

std::chrono::steady_clock::time_point now() { return currentClock().now(); }
LocalTime localNow() { return currentClock().localNow(); }
void sleepFor(std::chrono::nanoseconds duration) { currentClock().sleepFor(duration); }

// Nested scopes must end in reverse order, as each puts back the clock it found.
ScopedClock::ScopedClock(Clock& c) : previous_(setClock(&c)) {}
ScopedClock::~ScopedClock() { setClock(previous_); }

}  // namespace quelt::platform
