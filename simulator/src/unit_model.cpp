/*
 * Works out what the unit answers from signals that are functions of time. handle logs a decoded
 * item, brings sampling up to date, applies a write or builds a read's reply, and picks the fault
 * for it. No timer runs: catchUp computes how many rows have fallen due since rateBase_ and
 * appends them in one go, so it has to run before a change of rate or signal and before the ring
 * buffer is read. Snapshots, rows and bank trailers draw on the same channel and GPS helpers.
 */
#include "unit_model.h"

#include "quelt/platform/clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quelt::simulator {

double Signal::at(double seconds) const {
    switch (kind) {
    case Kind::steady: return base;
    case Kind::ramp: return base + slopePerSecond * seconds;
    case Kind::sine:
        // Keeps a zero period out of the division below; such a signal stays flat at base.
        if (periodSeconds <= 0) return base;
        return base + amplitude * std::sin(2 * std::numbers::pi * seconds / periodSeconds);
    }
    return base;
}

namespace {

constexpr std::size_t kEventLimit = 1u << 20;  // the demo runs for hours

// Drops the fraction and clamps to 16 bits, since casting a double outside the target's range is
// undefined: 12.9 gives 12, 70000 gives 65535.
std::uint16_t analogCounts(double value) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 65535) return 65535;
    return static_cast<std::uint16_t>(value);
}

// Wraps into 32 bits for either sign: 4294967301 becomes 5, while -1 stays -1 through fmod and is
// then lifted to 4294967295.
std::uint32_t counterCounts(double value) {
    if (!std::isfinite(value)) return 0;
    double wrapped = std::fmod(std::floor(value), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<std::uint32_t>(wrapped);
}

std::chrono::nanoseconds unitTimeOf(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// Lowest byte first: 0x12345678 goes out as 78 56 34 12.
void putWords(std::vector<std::uint8_t>& out, const std::uint32_t* words, std::size_t count) {
    out.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(words[i] >> (8 * b)));
}

}  // namespace

UnitModel::UnitModel(std::uint32_t identification, bool virtualTime)
    : virtualTime_(virtualTime), identification_(identification) {
    // With 0 here analogAt returns the zero readings instead of the signals, so a fresh unit has
    // to start at 1.
    registers_[reg::kAutoZero] = 1;
}

// Virtual time moves through advance alone; a real-time unit adds the steady clock's progress
// since realStart_ to the same offset.
std::chrono::nanoseconds UnitModel::now() const {
    std::chrono::nanoseconds t = timeOffset_;
    if (!virtualTime_) t += std::chrono::steady_clock::now() - realStart_;
    return t;
}

// Drops the real time elapsed so far, so now() of a real-time unit resumes from timeOffset_.
void UnitModel::restartRealClock() { realStart_ = std::chrono::steady_clock::now(); }

void UnitModel::advance(std::chrono::nanoseconds duration) {
    // A zero or negative step is ignored, so time cannot be turned back here.
    if (duration.count() <= 0) return;
    timeOffset_ += duration;
    catchUp();
}

std::uint16_t UnitModel::analogAt(int channel, double seconds) const {
    if (registers_[reg::kAutoZero] == 0) return zeroReading_[channel];
    return analogCounts(analog_[channel].at(seconds));
}

// Counts wrap at 2^32, so the difference does too.
std::uint32_t UnitModel::counterAt(int counter, double seconds) const {
    // If the signal stood at 4294967290 at the reset and has since wrapped to 4, the unsigned
    // difference is 10.
    return counterCounts(counters_[counter].at(seconds)) - counterZero_[counter];
}

void UnitModel::setGps(GpsClock gps) {
    gps_ = gps;
    // Remembers the unit time the reading belongs to; trailerAt adds whatever has passed since
    // then to a running clock.
    gpsSetAt_ = now();
}

RingBuffer::Trailer UnitModel::trailerAt(std::chrono::nanoseconds now) const {
    int year = gps_.year, month = gps_.month, day = gps_.day, hour = gps_.hour, minute = gps_.minute,
        second = gps_.second, millisecond = gps_.millisecond;
    if (gps_.running) {
        // Going through a single millisecond count carries over days, months and years:
        // 23:59:59.900 plus 250 ms becomes 00:00:00.150 on the next day. A bank that began before
        // setGps gives a negative difference, which moves the time back in the same way.
        std::int64_t ms =
            (((platform::daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second) * 1000 +
            millisecond + std::chrono::duration_cast<std::chrono::milliseconds>(now - gpsSetAt_).count();
        std::int64_t days = ms / 86400000;
        std::int64_t inDay = ms % 86400000;
        platform::civilFromDays(days, year, month, day);
        hour = static_cast<int>(inDay / 3600000);
        minute = static_cast<int>(inDay / 60000 % 60);
        second = static_cast<int>(inDay / 1000 % 60);
        millisecond = static_cast<int>(inDay % 1000);
    }
    // Day 21 at 13:05:09 packs to 0x1509050D.
    std::uint32_t w9 = static_cast<std::uint32_t>(hour & 0xFF) | static_cast<std::uint32_t>(minute & 0xFF) << 8 |
                       static_cast<std::uint32_t>(second & 0xFF) << 16 | static_cast<std::uint32_t>(day & 0xFF) << 24;
    // Year 2024, month 6 and 250 ms pack to 0x67E800FA; bits 12-15 stay zero.
    std::uint32_t w10 = static_cast<std::uint32_t>(millisecond & 0xFFF) |
                        static_cast<std::uint32_t>(year & 0xFFF) << 16 | static_cast<std::uint32_t>(month & 0xF) << 28;
    std::uint32_t w8 = temperatureRaw_ | std::uint32_t{digitalInputs_} << 16;
    return {w8, w9, w10};
}

std::array<std::uint32_t, kSnapshotWords> UnitModel::snapshotAt(std::chrono::nanoseconds now) const {
    double seconds = std::chrono::duration<double>(now).count();
    std::array<std::uint32_t, kSnapshotWords> w{};
    // Two channels share a word, the even one in the low half: word 1 holds channel 2 below
    // channel 3.
    for (int k = 0; k < 4; ++k) w[k] = analogAt(2 * k, seconds) | std::uint32_t{analogAt(2 * k + 1, seconds)} << 16;
    for (int c = 0; c < 4; ++c) w[4 + c] = counterAt(c, seconds);
    auto trailer = trailerAt(now);
    w[8] = trailer[0];
    w[9] = trailer[1];
    w[10] = trailer[2];
    return w;
}

RingBuffer::Row UnitModel::rowAt(double seconds) const {
    RingBuffer::Row row{};
    std::array<std::uint32_t, 4> count{};
    for (int c = 0; c < 4; ++c) count[c] = counterAt(c, seconds);
    for (int k = 0; k < 8; ++k) {
        // Each 32-bit counter is spread over two neighbouring words, low half first. Counter 1 at
        // 0x00012345 puts 0x2345 above channel 2 and 0x0001 above channel 3.
        std::uint32_t counter = count[k / 2];
        std::uint32_t half = (k % 2) ? counter >> 16 : counter & 0xFFFF;
        row[k] = analogAt(k, seconds) | half << 16;
    }
    return row;
}

// The unit takes a bank's GPS time as the bank begins: one sampling period
// before its first row, so that a bank's time plus one period per row is
// the instant of each of its rows.
void UnitModel::latchBankGps(double firstRowSeconds) {
    const double begun = firstRowSeconds - static_cast<double>(divider()) / kSamplingClockHz;
    const RingBuffer::Trailer trailer = trailerAt(unitTimeOf(begun));
    // The temperature and input word is not kept: it is taken when the bank completes or is handed
    // out.
    bankGps_ = {trailer[1], trailer[2]};
}

RingBuffer::Trailer UnitModel::lastBankTrailer(std::chrono::nanoseconds now) const {
    RingBuffer::Trailer trailer = trailerAt(now);
    // The bank being filled has had its time since its first row.
    const std::uint32_t control = registers_[reg::kLastBank];
    // Control 1 means bank 0 and 2 means bank 1. The other bank, or a filling bank without any
    // words yet, keeps the current time.
    const bool fillingBank = (control == 1 || control == 2) && static_cast<int>(control) - 1 == ring_.filling();
    if (fillingBank && ring_.rowsInFilling() + ring_.partialWords() > 0) {
        trailer[1] = bankGps_[0];
        trailer[2] = bankGps_[1];
    }
    return trailer;
}

std::uint64_t UnitModel::divider() const {
    std::uint64_t d = registers_[reg::kClockDivider] & 0x1FFFFFF;
    // The floor of 23 also covers a register at 0, so the sampling period is never zero and
    // catchUp can divide by it.
    return std::max<std::uint64_t>(d, 23);
}

void UnitModel::catchUp() { catchUp(now()); }

void UnitModel::catchUp(std::chrono::nanoseconds at) {
    // Nothing is due while stopped, and the unsigned arithmetic below needs a positive elapsed
    // time.
    if (!sampling_ || at <= rateBase_) return;
    const std::uint64_t d = divider();
    unsigned __int128 elapsed = static_cast<unsigned __int128>((at - rateBase_).count());
    // Whole periods since rateBase_, rounded down. The total is recomputed from the base on each
    // call, so the fraction of a period left over is not lost between calls. 128 bits hold the
    // product of nanoseconds and clock rate on long runs.
    auto due =
        static_cast<std::uint64_t>(elapsed * kSamplingClockHz / (static_cast<unsigned __int128>(d) * 1000000000u));
    const double base = std::chrono::duration<double>(rateBase_).count();
    while (rowsSinceBase_ < due) {
        const std::uint64_t remaining = due - rowsSinceBase_;
        // Each row gets its own instant however late it is appended, so its values do not depend
        // on how often catchUp is called.
        const double t = base + static_cast<double>(rowsSinceBase_) * static_cast<double>(d) / kSamplingClockHz;
        // Only the last three banks' worth of rows can still be read.
        if (remaining <= 3 * kBankRows) {
            // The first row of a bank fixes its GPS time; append asks for the trailer much later,
            // at the last row.
            if (ring_.rowsInFilling() == 0) latchBankGps(t);
            RingBuffer::Row row = rowAt(t);
            ring_.append(&row, [&] {
                RingBuffer::Trailer trailer = trailerAt(unitTimeOf(t));
                trailer[1] = bankGps_[0];
                trailer[2] = bankGps_[1];
                return trailer;
            });
        } else {
            // Skipped rows still turn the banks over and count completions and overruns, without
            // the cost of computing signals.
            ring_.append(nullptr, [] { return RingBuffer::Trailer{}; });
        }
        ++rowsSinceBase_;
    }
}

void UnitModel::applyWrite(std::uint8_t r, std::uint32_t value) {
    r &= 0x1F;
    const auto at = now();
    // Has to come before the register changes: rows already due belong to the old divider and
    // mode.
    catchUp(at);
    std::uint32_t previous = registers_[r];
    registers_[r] = value;
    if (r == reg::kMode) {
        bool run = (value >> 8) & 1;
        bool wasRunning = (previous >> 8) & 1;
        // The 0 to 1 edge of bit 8 starts a run with empty banks; writing a set bit again during a
        // run leaves the banks and the row count alone.
        if (run && !wasRunning) {
            ring_.reset();
            sampling_ = true;
            rateBase_ = at;
            rowsSinceBase_ = 0;
        } else if (!run && wasRunning) {
            sampling_ = false;
        }
    } else if (r == reg::kClockDivider && sampling_) {
        // Counting restarts at the new rate. Without this, 10 rows taken at 2 ms would turn into
        // 20 due rows once the period became 1 ms, and 10 would appear at once.
        rateBase_ = at;
        rowsSinceBase_ = 0;
    } else if (r == reg::kCounterControl) {
        // Bits 0-3 reset counters 0-3 (channels 8-11); each counts on from zero.
        const double seconds = std::chrono::duration<double>(at).count();
        for (int c = 0; c < 4; ++c)
            if ((value >> c) & 1) counterZero_[c] = counterCounts(counters_[c].at(seconds));
    }
}

void UnitModel::switchOff() {
    catchUp();
    registers_ = {};
    registers_[reg::kAutoZero] = 1;
    ring_.reset();
    sampling_ = false;
    bankGps_ = {};
}

// Status and identification do not come from registers_, so a value written to their numbers is
// not read back here. Status is as fresh as the last catchUp, which callers run first.
std::uint32_t UnitModel::readRegister(std::uint8_t r) {
    switch (r & 0x1F) {
    case reg::kStatus: return ring_.status(sampling_);
    case reg::kIdentification: return identification_;
    default: return registers_[r & 0x1F];
    }
}

bool UnitModel::setFillingBankWords(std::uint32_t words) {
    if (words >= kBankRows * 8) return false;
    const auto at = now();
    catchUp(at);
    // Rows were sampled one sampling period apart, the last one now.
    const std::size_t rows = (words + 7) / 8;
    const double period = static_cast<double>(divider()) / kSamplingClockHz;
    const double last = std::chrono::duration<double>(at).count();
    if (rows > 0) latchBankGps(last - static_cast<double>(rows - 1) * period);
    ring_.setFillingWords(words,
                          [&](std::size_t r) { return rowAt(last - static_cast<double>(rows - 1 - r) * period); });
    return true;
}

std::array<std::uint32_t, kBankWords> UnitModel::peekBank() {
    // Not consuming leaves the ready flag for the host's own burst read.
    return ring_.burst(registers_[reg::kLastBank], lastBankTrailer(now()), false);
}

void UnitModel::log(Event::Kind kind, std::uint8_t r, std::uint32_t value, int connection) {
    Event e;
    e.kind = kind;
    e.reg = r;
    e.value = value;
    e.at = std::chrono::steady_clock::now();
    e.unitTime = now();
    e.connection = connection;
    // At the limit the oldest event makes room for the new one.
    if (events_.size() >= kEventLimit) events_.pop_front();
    events_.push_back(e);
}

Fault UnitModel::takeFault(int command, int writtenRegister) {
    // The copy is what the caller gets, as the countdown below may clear fault_ itself.
    Fault f = fault_;
    if (f.kind == Fault::Kind::none) return f;
    const bool isWrite = command < 0;
    bool matches = false;
    // A power loss strikes on writes, either of any register or of the one named in command.
    if (f.kind == Fault::Kind::switchOff)
        matches = isWrite && (f.command < 0 || f.command == writtenRegister);
    else if (isWrite)
        matches = f.command == -2 && (f.kind == Fault::Kind::closeLink || f.kind == Fault::Kind::resetLink);
    else
        matches = f.command < 0 || f.command == command;
    if (!matches) return Fault{};
    // Skip counts matching commands alone: skip 2 with count 1 spares two of them, hits the third
    // and then clears the fault. A count that starts at 0 never runs out.
    if (fault_.skip > 0) {
        --fault_.skip;
        return Fault{};
    }
    if (fault_.count > 0 && --fault_.count == 0) fault_ = Fault{};
    return f;
}

Response UnitModel::handle(const Decoded& d, int connection) {
    Response out;
    switch (d.kind) {
    case Decoded::Kind::sync: log(Event::Kind::sync, 0, kSyncByte, connection); break;
    case Decoded::Kind::stray: log(Event::Kind::stray, 0, d.value, connection); break;
    case Decoded::Kind::write:
        log(Event::Kind::write, d.reg, d.value, connection);
        // Chosen before the write is applied so that a power loss can prevent it; with a link
        // fault the write still takes effect.
        out.fault = takeFault(-1, d.reg & 0x1F);
        if (out.fault.kind == Fault::Kind::switchOff) {
            switchOff();  // gone before the write took effect
            break;
        }
        applyWrite(d.reg, d.value);
        break;
    case Decoded::Kind::read: {
        log(Event::Kind::read, d.reg, 0, connection);
        const auto at = now();
        catchUp(at);
        if (d.reg == reg::kSnapshot) {
            auto w = snapshotAt(at);
            putWords(out.reply, w.data(), w.size());
        } else if (d.reg == reg::kBurst) {
            // Consuming: the next burst read does not get this bank as a ready one again.
            auto w = ring_.burst(registers_[reg::kLastBank], lastBankTrailer(at), true);
            putWords(out.reply, w.data(), w.size());
        } else {
            std::uint32_t v = readRegister(d.reg);
            putWords(out.reply, &v, 1);
        }
        out.answers = true;
        out.fault = takeFault(readCommand(d.reg));
        // The reply holds what the unit had at the command; the next command
        // finds it moved on.
        if (out.fault.kind == Fault::Kind::moveOn) advance(out.fault.moveOn);
        break;
    }
    }
    return out;
}

}  // namespace quelt::simulator
