// The I/O unit played over real TCP: a listening socket on 127.0.0.x that
// speaks the units' register protocol from the device side. It keeps a
// register file and an ordered log of what it decoded, produces snapshot
// and ring-buffer bank replies from settable or generated channel values,
// and injects named faults (late, split, short or padded replies, silence,
// close, reset, refused connections, a wrong identification, the unit's time
// moving on right after a reply).
//
// Wire summary (device side):
//   0x80            sync byte: resets the frame parser
//   0xC0-0xCF + 5   register write: value bits 7/15/23/31 in byte 0 bits
//                   0-3, then four 7-bit groups, then the register (0-31)
//   0xE0 | reg      register read: 4-byte little-endian reply;
//                   0xE0 (register 0) answers a 4108-byte bank (1027 words),
//                   0xFF (register 31) a 44-byte snapshot (11 words)
//
// Threading: each unit serves on its own thread; every public member is
// thread-safe and may be called while a client talks to the unit.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QueltApi.h"
#include "quelt/unit_protocol.h"

namespace quelt::simulator {

// The unit's register map and reply sizes are the device library's too
// (quelt/unit_protocol.h); the simulator uses them under its own names.
namespace reg = unit::reg;
constexpr std::uint32_t kVariantIdentification = unit::kVariantIdentification;
// The units' sampling clock: rows per second = kSamplingClockHz / divider.
constexpr std::uint32_t kSamplingClockHz = unit::kSamplingClockHz;
constexpr std::size_t kSnapshotWords = unit::kSnapshotReplyWords;
constexpr std::size_t kBankWords = unit::kBankReplyWords;
constexpr std::uint8_t kSyncByte = unit::kSyncByte;

// Encodes a register write frame exactly as a host sends it (for tests and
// the benchmark's raw clients).
std::array<std::uint8_t, 6> encodeWriteFrame(std::uint8_t reg, std::uint32_t value);
// Read command byte of a register (0xE0 | reg).
constexpr std::uint8_t readCommand(std::uint8_t reg) {
    return static_cast<std::uint8_t>(unit::kReadCommand | (reg & 0x1F));
}
// Reply length of a read command: 4108 for register 0, 44 for 31, else 4.
std::size_t replyLength(std::uint8_t reg);

// What a channel produces over time, in raw counts (analogue channels are
// 16-bit and clamped to 0-65535; counters wrap at 2^32).
struct Signal {
    enum class Kind { steady, ramp, sine };
    Kind kind = Kind::steady;
    double base = 0;            // steady value; ramp start; sine centre
    double slopePerSecond = 0;  // ramp
    double amplitude = 0;       // sine
    double periodSeconds = 1;   // sine
    static Signal steady(double value) { return {Kind::steady, value, 0, 0, 1}; }
    static Signal ramp(double start, double perSecond) { return {Kind::ramp, start, perSecond, 0, 1}; }
    static Signal sine(double centre, double amplitude, double periodSeconds) {
        return {Kind::sine, centre, 0, amplitude, periodSeconds};
    }
    double at(double seconds) const;
};

// GPS time words as the unit reports them (w9, w10 of a snapshot). The day
// byte (w9 bits 24-31) is also what a host outside infrasound mode reads as
// the supply level; the variant unit's supply comes from analogue channel 4.
struct GpsClock {
    int year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    // Advance with the unit's time (false: stays as set).
    bool running = false;
};

// One thing the unit decoded from the byte stream, in arrival order.
struct Event {
    enum class Kind {
        sync,   // 0x80
        write,  // a complete register write frame
        read,   // a read command (reg holds the register)
        stray   // a byte that fits no frame (value in value, frame
                // aborted by a command byte in the middle included)
    };
    Kind kind = Kind::stray;
    std::uint8_t reg = 0;
    std::uint32_t value = 0;
    // Real time of arrival and the unit's own time (virtual or real).
    std::chrono::steady_clock::time_point at{};
    std::chrono::nanoseconds unitTime{0};
    int connection = 0;  // 1 for the first accepted connection, then 2, ...
};

// A fault applied to the replies of read commands (and, for closeLink and
// resetLink, to whatever command arrives next; switchOff, to a write frame).
struct Fault {
    enum class Kind {
        none,
        delay,       // wait `delay` before the reply
        chunked,     // reply in pieces of chunkSize bytes, `delay` between
        truncated,   // send only keepBytes of the reply
        extraBytes,  // append extraCount bytes (value extraByte) to it
        noReply,     // decode the command, answer nothing
        closeLink,   // close the connection (FIN) instead of answering
        resetLink,   // reset the connection (RST) instead of answering
        moveOn,      // answer as usual, then move the unit's time on by
                     // `moveOn` before the next command is decoded (it
                     // samples the rows due meanwhile, as advance() does)
        switchOff    // a write frame of register `command` arrives: the
                     // unit is killed as by setPowered(false) before it
                     // applies it; command -1: any write frame
    };
    Kind kind = Kind::none;
    std::chrono::milliseconds delay{0};
    std::size_t chunkSize = 1;
    std::size_t keepBytes = 0;
    std::size_t extraCount = 1;
    std::uint8_t extraByte = 0xA5;
    // Only replies to this read command byte (e.g. 0xFF); -1 = any read.
    // closeLink/resetLink with -2 also trigger on a write frame.
    int command = -1;
    // How many matching replies it affects; -1 = until cleared.
    int count = -1;
    // Matching replies let through untouched before it starts.
    int skip = 0;
    // moveOn: how far the unit's time moves on after the reply.
    std::chrono::nanoseconds moveOn{0};
};

struct UnitOptions {
    // Listen address 127.0.0.<hostOctet>; any other first octet is refused.
    std::array<std::uint8_t, 4> address{127, 0, 0, 1};
    std::uint16_t port = 0;  // 0 = pick a free one
    std::uint32_t identification = kVariantIdentification;
    // true: the unit's time moves only through advance() (tests); false:
    // real time since start() (the demo program).
    bool virtualTime = true;
};

class UnitSimulator {
public:
    explicit UnitSimulator(UnitOptions options = {});
    ~UnitSimulator();  // stop()
    UnitSimulator(const UnitSimulator&) = delete;
    UnitSimulator& operator=(const UnitSimulator&) = delete;

    // Binds, listens and starts serving. false with a reason in *error when
    // the address is not loopback or the bind fails.
    bool start(std::string* error = nullptr);
    // Closes every connection and the listener and joins the thread.
    void stop();
    bool running() const;
    std::array<std::uint8_t, 4> address() const;
    std::uint16_t port() const;

    // Connections accepted so far, and currently open.
    int acceptedConnections() const;
    int openConnections() const;
    // Waits (real time) until at least n connections were accepted.
    bool waitForConnections(int n, std::chrono::milliseconds timeout) const;
    // Waits (real time) until the log holds at least n events.
    bool waitForEvents(std::size_t n, std::chrono::milliseconds timeout) const;

    // Register file. Registers 12 (status) and 30 (identification) are
    // computed on read, 0 and 31 answer a bank and a snapshot; the others
    // read back what was last written: 0 at start, except register 14,
    // which starts at 1 (inputs connected; 0 switches them to zero).
    std::uint32_t registerValue(std::uint8_t reg) const;
    void setRegister(std::uint8_t reg, std::uint32_t value);  // as a write would, unlogged
    void setIdentification(std::uint32_t value);              // "wrong identification"

    // Log of decoded bytes, in order.
    std::vector<Event> events() const;
    // Only the complete write frames, as (register, value) in order.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> writes() const;
    void clearEvents();

    // Channel values: analogue 0-7 (raw 16-bit), counters 0-3 (channels 8-11).
    // A write of register 7 with bit c set resets counter c: from then on it
    // reads the signal's rise since that write. A new signal starts unreset.
    void setAnalog(int channel, Signal signal);
    void setCounter(int counter, Signal signal);
    // Reading of an analogue input while register 14 holds 0 (auto-zero).
    void setZeroReading(int channel, std::uint16_t raw);
    void setDigitalInputs(std::uint16_t bits);
    void setBoardTemperatureRaw(std::uint16_t raw);  // 0.03125 degC per unit
    void setGps(GpsClock gps);

    // The words the next snapshot would carry at the unit's current time.
    std::array<std::uint32_t, kSnapshotWords> snapshotWords() const;

    // The unit's time: advance it (virtual time only; rows are generated
    // while the run bit of register 5 is set), or read it.
    void advance(std::chrono::nanoseconds duration);
    std::chrono::nanoseconds unitTime() const;

    // Ring buffer. Rows of eight words are sampled while bit 8 of register
    // 5 is set, at kSamplingClockHz / divider rows per second (register 1,
    // below 23 taken as 23); setting the bit starts a fresh run in bank 0.
    // A full bank becomes ready and filling moves to the other bank; a bank
    // completed while the other still waits unread is an overrun (the
    // older one is lost). A burst read hands out the ready bank and clears
    // the ready bit; with register 16 at 1 or 2 it hands out bank 0 or 1 as
    // it stands (the last, partly filled bank); with nothing ready it
    // repeats the latest completed bank. A bank's GPS words (1025, 1026)
    // hold the time it began, one sampling period before its first row, also
    // for the part handed out by the last-bank control; word 1024 is taken
    // as the bank completes (or, for that part, as it is read).
    // Status word (register 12): bits 0-9 words written into the bank being
    // filled (8 per row), bit 10 the bank being filled, bits 16-27 the
    // overrun count (modulo 4096), bit 30 set while sampling, bit 31 a bank
    // ready.
    std::uint32_t statusWord() const;
    // Test switch for a last bank caught in the middle of a row (the unit
    // itself fills whole rows only): puts the bank being filled at `words`
    // 32-bit words (0-1023) as if the unit had written them up to now, one
    // row of eight words after another at its sampling rate, the last row
    // sampled now. Words 0 to words-1 carry those rows, the others keep
    // what the bank held; status bits 0-9 report `words` and the last-bank
    // control hands out that bank. The next sampled row overwrites a partly
    // written one as a whole. false, with nothing changed, above 1023.
    bool setFillingBankWords(std::uint32_t words);
    std::uint64_t completedBanks() const;
    std::uint64_t overruns() const;
    // The 1027 words the next burst read would carry.
    std::array<std::uint32_t, kBankWords> peekBank() const;

    // Faults.
    void setFault(Fault fault);
    void clearFault();
    // Refused connections: closes the listener (connects get ECONNREFUSED)
    // or opens it again on the same port.
    void setRefuseConnections(bool refuse);
    // Closes (FIN) or resets (RST) every open connection now.
    void dropConnections(bool reset);
    // A unit killed (false) and revived (true). Killed: every connection is
    // reset, connections are refused, sampling ends, the ring buffer is
    // emptied and the registers return to their power-on values. Revived:
    // it listens again on the same port as a unit just switched on, its
    // run not started. Its clock, GPS time and signals go on meanwhile.
    void setPowered(bool on);
    // false once killed (by setPowered(false) or a switchOff fault) until
    // revived.
    bool powered() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quelt::simulator
