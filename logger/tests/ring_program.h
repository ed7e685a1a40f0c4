// The real program measuring in ring-buffer mode with GPS, its units on
// real time and able to die at the moment a press reaches them. Counter 2 of
// every unit counts 100000 a second of its own time, so each row carries the
// instant it was sampled.
#pragma once

#include "real_program.h"

namespace quelt::logger::testing {

#ifdef QUELT_HAVE_XTEST

using Clock = std::chrono::steady_clock;

class RingUnitsInTheProgram : public RealProgramTest {
protected:
    static constexpr double kCountsPerSecond = 100000;

    void SetUp() override {
        RealProgramTest::SetUp();
        if (IsSkipped()) return;
        simulator::GpsClock gps;
        gps.minute = 30;
        gps.running = true;  // 2026-01-01 00:30:00.000 at each unit's time 0
        for (std::uint8_t c = 0; c < cards(); ++c) {
            auto& u = realTimeUnit(c);
            u.setGps(gps);
            u.setCounter(2, simulator::Signal::ramp(0, kCountsPerSecond));
        }
        options.ringBufferMode = 1;
        options.clockDividerSetting = 4608;  // 100 rows a second
        options.infrasoundMode = 1;
        options.gpsUsed = 1;
        options.samplingTimeMs = 80;
        options.retryCycle = 10;
        options.autoStart = startsMeasuring() ? 1 : 0;
        configure();
        writeSettingsFiles();
        pid = startProgram(log);
        ASSERT_GT(pid, 0);
        if (!startsMeasuring()) return;
        // The measurement starts by itself after the start-up display.
        for (std::uint8_t c = 0; c < cards(); ++c) ASSERT_TRUE(runs(c, true, c == 0 ? 60s : 10s)) << readWholeFile(log);
    }
    virtual std::uint8_t cards() const { return 2; }
    virtual bool startsMeasuring() const { return true; }
    // Settings of a test's own, made before the program starts.
    virtual void configure() {}

    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            waitFor(pid, 30s);
        }
        RealProgramTest::TearDown();
    }

    // Seconds between two rows of a unit.
    double rowInterval() const {
        return static_cast<double>(options.clockDividerSetting) / simulator::kSamplingClockHz;
    }

    double unitSeconds(std::uint8_t card) { return std::chrono::duration<double>(unit(card).unitTime()).count(); }
    // Waits until the unit's run bit is `on`.
    bool runs(std::uint8_t card, bool on, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (((unit(card).registerValue(simulator::reg::kMode) & 0x100u) != 0) != on && Clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return ((unit(card).registerValue(simulator::reg::kMode) & 0x100u) != 0) == on;
    }
    void press() { clickAt(display->name(), kStartStopAt); }
    // The unit dies as the next configuration written to it reaches it (its
    // first write, the clock divider): the press that writes it meets the
    // dying unit itself. One killed before the press may be seen first by
    // a tick, which drops the card, and the press then meets nothing.
    void diesAtItsNextConfiguration(std::uint8_t card) {
        simulator::Fault dies;
        dies.kind = simulator::Fault::Kind::switchOff;
        dies.command = simulator::reg::kClockDivider;
        dies.count = 1;
        unit(card).setFault(dies);
    }
    // Waits until the unit has died.
    bool died(std::uint8_t card) {
        const auto limit = Clock::now() + 10s;
        while (unit(card).powered() && Clock::now() < limit) std::this_thread::sleep_for(5ms);
        return !unit(card).powered();
    }

    // Ends the program as its close box does, which flushes the files.
    void endProgram() {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(waitFor(pid, 30s), 0) << readWholeFile(log);
        pid = -1;
    }

    // When each of the card's rows sampled after `from` (its unit's
    // seconds) was sampled; each stamped within two intervals of that.
    std::vector<double> sampledAfter(std::uint8_t card, double from) {
        SCOPED_TRACE(::testing::Message() << "card " << int(card));
        std::vector<double> instants;
        for (const fs::path& f : logFiles(card)) {
            for (const Row& r : rowsOf(f)) {
                if (r.size() != 18u) {
                    ADD_FAILURE() << f << ": " << ::testing::PrintToString(r);
                    return instants;
                }
                const double sampled = std::stod(r[10]) / kCountsPerSecond;
                if (sampled <= from) continue;
                const double stamped = (std::stod(r[15]) * 60 + std::stod(r[16])) * 60 + std::stod(r[17]);
                EXPECT_NEAR(stamped, 30 * 60 + sampled, 2 * rowInterval()) << "a row sampled at " << sampled;
                instants.push_back(sampled);
            }
        }
        std::sort(instants.begin(), instants.end());
        return instants;
    }
    static std::size_t between(const std::vector<double>& instants, double from, double to) {
        return static_cast<std::size_t>(
            std::count_if(instants.begin(), instants.end(), [&](double t) { return t >= from && t < to; }));
    }

    const fs::path log = dir / "tessalog3.log";
    pid_t pid = -1;
};

#endif  // QUELT_HAVE_XTEST

}  // namespace quelt::logger::testing
