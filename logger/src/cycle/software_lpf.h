// Five-tap FIR smoothing of the raw analogue samples of each snapshot, one
// history per card and analogue channel.
#pragma once

#include <array>
#include <cstdint>

#include "QueltApi.h"

namespace quelt::logger {

// Kept exactly as the units' documentation gives them: they sum to
// 0.99999999, so a steady input comes out one count low after truncation.
inline constexpr std::array<double, 5> kLpfCoefficients{0.08510633, 0.24867961, 0.33242811, 0.24867961, 0.08510633};

inline constexpr int kLpfTaps = 5;
inline constexpr int kLpfChannels = 8;  // analogue channels only
inline constexpr int kInfrasoundChannel = 5;

// The history of one channel: tap 0 the oldest, tap 4 the newest.
using LpfTaps = std::array<std::uint16_t, kLpfTaps>;

// Shifts the low 16 bits of sample into taps and returns the weighted sum,
// truncated toward zero (never rounded). The Setting1 live value runs the same
// step on taps of its own.
std::uint32_t lpfStep(LpfTaps& taps, std::uint32_t sample);

class SoftwareLpf {
public:
    SoftwareLpf();

    // Start-up: every tap 0 and every channel waiting to be primed.
    void reset();
    // After the Setting1 dialog: each channel restarts from its next sample.
    void requestPriming();

    // One sample of an enabled analogue channel of a snapshot. Priming happens
    // whether or not the filter is on; channel 5 in infrasound mode and a
    // switched-off filter pass the sample unchanged. A card or channel outside
    // the table passes unchanged and touches nothing.
    std::uint32_t filter(std::uint8_t card, std::uint8_t channel, std::uint32_t sample, bool filterOn,
                         bool infrasoundMode);

    // Out-of-range indices store nothing and load 0.
    void storeTap(std::uint8_t card, std::uint8_t channel, std::uint8_t tap, std::uint16_t value);
    std::uint16_t loadTap(std::uint8_t card, std::uint8_t channel, std::uint8_t tap) const;

private:
    struct Channel {
        LpfTaps taps{};
        bool primePending = true;
    };
    static bool inTable(std::uint8_t card, std::uint8_t channel) { return card < kCards && channel < kLpfChannels; }
    std::array<std::array<Channel, kLpfChannels>, kCards> channels_{};
};

}  // namespace quelt::logger
