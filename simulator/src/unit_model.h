// The unit itself, without a socket: register file, channel signals, its
// clock, snapshot and bank words, the ring buffer, the log of what it
// decoded and the choice of the fault that applies to each command. The
// TCP server (unit_sim.cpp) feeds it decoded frames and sends what it
// answers; tests can drive it directly.
//
// Not thread-safe: the server guards it with its own mutex.
#pragma once

#include "frame_decoder.h"
#include "ring_buffer.h"

#include "quelt/simulator/unit_sim.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace quelt::simulator {

// What one decoded item asks of the link.
struct Response {
    // A read's reply bytes (empty for sync, stray and writes).
    std::vector<std::uint8_t> reply;
    // Whether anything is to be sent (or withheld by `fault`): reads only.
    bool answers = false;
    // The fault taken for this command (Kind::none when none applies).
    Fault fault;
};

class UnitModel {
public:
    UnitModel(std::uint32_t identification, bool virtualTime);

    // ---- time ----
    std::chrono::nanoseconds now() const;
    // Real time starts counting from here (real-time units only).
    void restartRealClock();
    void advance(std::chrono::nanoseconds duration);
    // Samples every ring-buffer row that is due by now.
    void catchUp();

    // ---- the byte stream ----
    // Logs the item as coming from `connection`, applies it and says what
    // to answer.
    Response handle(const Decoded& item, int connection);

    // ---- register file ----
    std::uint32_t readRegister(std::uint8_t reg);
    // A register write's effect, unlogged.
    void applyWrite(std::uint8_t reg, std::uint32_t value);
    void setIdentification(std::uint32_t value) { identification_ = value; }
    // Power lost: registers at their power-on values, no run, banks empty.
    // Time, signals and the GPS clock are the world's and go on.
    void switchOff();

    // ---- channel values (indices checked by the caller) ----
    void setAnalog(int channel, Signal signal) { analog_[channel] = signal; }
    void setCounter(int counter, Signal signal) {
        counters_[counter] = signal;
        counterZero_[counter] = 0;
    }
    void setZeroReading(int channel, std::uint16_t raw) { zeroReading_[channel] = raw; }
    void setDigitalInputs(std::uint16_t bits) { digitalInputs_ = bits; }
    void setBoardTemperatureRaw(std::uint16_t raw) { temperatureRaw_ = raw; }
    void setGps(GpsClock gps);

    std::array<std::uint32_t, kSnapshotWords> snapshotWords() const { return snapshotAt(now()); }

    // ---- ring buffer (see UnitSimulator) ----
    bool setFillingBankWords(std::uint32_t words);
    std::uint64_t completedBanks() const { return ring_.completed(); }
    std::uint64_t overruns() const { return ring_.overruns(); }
    std::array<std::uint32_t, kBankWords> peekBank();

    // ---- log ----
    const std::deque<Event>& events() const { return events_; }
    void clearEvents() { events_.clear(); }

    // ---- faults ----
    void setFault(Fault fault) { fault_ = fault; }
    // Takes the fault for this command if it matches, and counts it down.
    // command: a read command byte, or -1 for a write frame of register
    // writtenRegister.
    Fault takeFault(int command, int writtenRegister = -1);

private:
    std::uint16_t analogAt(int channel, double seconds) const;
    std::uint32_t counterAt(int counter, double seconds) const;
    RingBuffer::Trailer trailerAt(std::chrono::nanoseconds now) const;
    void latchBankGps(double firstRowSeconds);
    // Words 1024-1026 of a bank handed out by the last-bank control.
    RingBuffer::Trailer lastBankTrailer(std::chrono::nanoseconds now) const;
    std::array<std::uint32_t, kSnapshotWords> snapshotAt(std::chrono::nanoseconds now) const;
    RingBuffer::Row rowAt(double seconds) const;
    std::uint64_t divider() const;
    void catchUp(std::chrono::nanoseconds at);
    void log(Event::Kind kind, std::uint8_t reg, std::uint32_t value, int connection);

    bool virtualTime_;
    std::array<std::uint32_t, 32> registers_{};
    std::uint32_t identification_;
    std::deque<Event> events_;
    std::array<Signal, 8> analog_{};
    std::array<Signal, 4> counters_{};
    // The count each counter's signal stood at when it was last reset.
    std::array<std::uint32_t, 4> counterZero_{};
    std::array<std::uint16_t, 8> zeroReading_{};
    std::uint16_t digitalInputs_ = 0;
    std::uint16_t temperatureRaw_ = 800;  // 25 degC
    GpsClock gps_;
    std::chrono::nanoseconds gpsSetAt_{0};
    Fault fault_;

    std::chrono::nanoseconds timeOffset_{0};
    std::chrono::steady_clock::time_point realStart_ = std::chrono::steady_clock::now();

    RingBuffer ring_;
    bool sampling_ = false;
    std::chrono::nanoseconds rateBase_{0};
    std::uint64_t rowsSinceBase_ = 0;
    // GPS words (w9, w10) of the bank being filled, taken as it began.
    std::array<std::uint32_t, 2> bankGps_{};
};

}  // namespace quelt::simulator
