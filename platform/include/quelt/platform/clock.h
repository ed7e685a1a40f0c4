// Clock and sleep, injectable so tests run on virtual time and never wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace quelt::platform {

// Broken-down local time of the PC clock.
struct LocalTime {
    int year = 0;
    int month = 0;      // 1-12
    int dayOfWeek = 0;  // 0 = Sunday
    int day = 0;        // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time for time-outs and periods.
    virtual std::chrono::steady_clock::time_point now() = 0;
    // The PC's local date and time.
    virtual LocalTime localNow() = 0;
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

class SystemClock : public Clock {
public:
    std::chrono::steady_clock::time_point now() override;
    LocalTime localNow() override;
    void sleepFor(std::chrono::nanoseconds duration) override;
};

// Time that only moves when told to: sleepFor() advances it at once.
// Thread-safe. The local time starts at 2026-01-01 00:00:00.000 unless set.
class VirtualClock : public Clock {
public:
    VirtualClock();
    std::chrono::steady_clock::time_point now() override;
    LocalTime localNow() override;
    void sleepFor(std::chrono::nanoseconds duration) override;

    void advance(std::chrono::nanoseconds duration);
    void setLocal(const LocalTime& time);  // moves the local time only

private:
    mutable std::mutex mutex_;
    std::chrono::nanoseconds elapsed_{0};
    std::chrono::nanoseconds localOffset_{0};
    LocalTime localBase_;
};

// The process-wide clock; nullptr restores the system clock.
Clock& currentClock();
Clock* setClock(Clock* clock);

// Convenience wrappers over currentClock().
std::chrono::steady_clock::time_point now();
LocalTime localNow();
void sleepFor(std::chrono::nanoseconds duration);
inline void sleepMs(std::int64_t ms) { sleepFor(std::chrono::milliseconds(ms)); }

class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

}  // namespace quelt::platform
