// The GPS time written into CSV rows and short packets. A unit repeats its
// GPS seconds between receiver updates and sometimes steps back or skips; a
// logger that wrote the handed-over time unchanged would then record rows
// with equal or disordered times. GpsStamp keeps the times monotonic by
// advancing from the last written time with a step measured on the PC clock.
//
// Each file logger keeps its own GpsStamp (the CSV logger one for the rows of
// all its cards, the packet logger one for its packets); under the ring rule
// the CSV logger also keeps each card's last written time. No dependency on any
// GUI toolkit; not thread-safe (one user-interface thread calls the loggers).
#pragma once

#include <cstdint>

#include "QueltRecords.h"

namespace quelt::recording {

// Which line of the snapshot rule decided a row.
enum class StampCase { Reset, Fresh, Continue, Back, Jump };

class GpsStamp {
public:
    // The complete stamping state; all zero when a logger is loaded.
    struct State {
        GpsTime inputTime{};        // handed over; after a stamped row, the written time
        GpsTime lastTime{};         // written in the last stamped row or packet
        double lastRawSeconds = 0;  // inputTime's seconds when the last snapshot row began
        double lastPcSeconds = 0;   // PC second within the minute (ms as fraction) of that row
        std::int32_t hold = 0;
        std::int32_t backStep = 0;
        std::int32_t jump = 0;
    };

    // Stores the GPS time that came with the latest reading, for the next row.
    void handOver(const GpsTime& time) { state_.inputTime = time; }

    // Snapshot rule for one row or packet; returns the time to write.
    //   pcSeconds: the PC's local second within the minute plus milliseconds/1000.
    //   rowInterval: seconds between consecutive rows of the caller; caps the step.
    //   rowsWrittenThisRun: the CSV logger passes whether a row has been written
    //     since its run was set up (so the first GPS row of a run writes the
    //     handed-over time); the packet logger has no such condition and passes true.
    GpsTime stampSnapshot(double pcSeconds, double rowInterval, bool rowsWrittenThisRun = true);

    // What the ring rule keeps of one card.
    struct RingCard {
        GpsTime lastTime{};  // the card's last ring row
        GpsTime bankTime{};  // the time handed over with that row: its bank's
    };

    // Ring rule (CSV rows in ring-buffer mode): exactly one rowInterval per
    // row from the time of the same card's last ring row, which this call
    // moves on: each card's banks are its own sequence of rows, so a card
    // continuing from another card's last row would run ahead by that card's
    // rows. The rows follow on only while the card's banks follow one
    // another. The unit takes a bank's time (the handed-over time) as the
    // bank begins, one interval before its first row: the instant of the
    // previous bank's last row when the banks follow one another. So a bank
    // follows on when its time lies within ringFollowOnTolerance() of the
    // card's last row. On startAgain (a new file, or a break the caller saw:
    // a reconnection, banks the unit overwrote) and at a bank that does not
    // follow on (one lost bank moves its time a whole bank's span on, even
    // when the caller did not see the loss), the row is one interval after
    // the handed-over time instead. A new bank is told by a handed-over time
    // other than the one of the card's last row. Sets lastTime and inputTime
    // as well; leaves the snapshot memory and flags alone.
    GpsTime stampRing(bool startAgain, double rowInterval, RingCard& card);

    // Rows of one ring-buffer bank.
    static constexpr int kRingBankRows = 128;
    // The units' bank times come in whole milliseconds.
    static constexpr double kRingTimeResolution = 0.001;
    // How far (seconds, either way) a bank's time may lie from the card's
    // last row for the bank to follow on: a quarter of a bank's span
    // (kRingBankRows rows), at least the time's resolution: well under the
    // whole span a lost bank moves it by, and over the millisecond by which
    // a unit may have rounded the bank's time.
    static double ringFollowOnTolerance(double rowInterval);

    // The packet logger's run start: the next packet cannot continue a hold.
    // backStep and jump are kept on purpose.
    void clearHold() { state_.hold = 0; }

    const GpsTime& lastTime() const { return state_.lastTime; }
    const GpsTime& inputTime() const { return state_.inputTime; }
    StampCase lastCase() const { return lastCase_; }
    const State& state() const { return state_; }
    void setState(const State& state) { state_ = state; }  // tests and diagnostics

    // PC second within the minute with milliseconds as fraction.
    static double pcSecondsOf(int second, int millisecond) {
        return static_cast<double>(second) + static_cast<double>(millisecond) / 1000.0;
    }

    // Adds seconds to a time and carries into minute, hour, day, month and
    // year the way the units' GPS times are carried: seconds at most once,
    // day ends by month with every fourth year a leap year.
    static GpsTime addSeconds(GpsTime time, double seconds);
    // Seconds from `from` to `to` (negative when `to` is earlier). Fields out
    // of a calendar's range give a large difference, never an overflow.
    static double secondsBetween(const GpsTime& from, const GpsTime& to);

private:
    State state_{};
    StampCase lastCase_ = StampCase::Reset;
};

}  // namespace quelt::recording
