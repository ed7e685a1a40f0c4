/*
 * Smooths analogue samples with a weighted sum over a short history kept for every card and
 * channel. The snapshot path goes through filter, which first refills a history that is waiting to
 * be primed, then either returns the sample as it came or lets lpfStep shift it in and compute the
 * sum. The histories can also be loaded and stored tap by tap.
 */
#include "cycle/software_lpf.h"

namespace quelt::logger {

std::uint32_t lpfStep(LpfTaps& taps, std::uint32_t sample) {
    for (int k = 0; k + 1 < kLpfTaps; ++k) taps[k] = taps[k + 1];
    taps[kLpfTaps - 1] = static_cast<std::uint16_t>(sample & 0xFFFFu);
    double y = 0.0;
    for (int k = 0; k < kLpfTaps; ++k) y = y + kLpfCoefficients[k] * static_cast<double>(taps[k]);
    // y lies in [0, 65535], so the conversion is defined and truncates.
    return static_cast<std::uint32_t>(y);
}

SoftwareLpf::SoftwareLpf() { reset(); }

void SoftwareLpf::reset() {
    for (auto& card : channels_)
        for (auto& channel : card) channel = Channel{};
}

void SoftwareLpf::requestPriming() {
    for (auto& card : channels_)
        for (auto& channel : card) channel.primePending = true;
}

std::uint32_t SoftwareLpf::filter(std::uint8_t card, std::uint8_t channel, std::uint32_t sample, bool filterOn,
                                  bool infrasoundMode) {
    if (!inTable(card, channel)) return sample;
    Channel& state = channels_[card][channel];
    if (state.primePending) {
        // Filling every tap avoids a climb from 0: a first sample of 1000 gives 999 at once, where
        // zeroed taps would give 85.
        state.taps.fill(static_cast<std::uint16_t>(sample & 0xFFFFu));
        state.primePending = false;
    }
    // Both bypasses skip lpfStep, so the history stands still while they apply.
    if (channel == kInfrasoundChannel && infrasoundMode) return sample;
    if (!filterOn) return sample;
    return lpfStep(state.taps, sample);
}

void SoftwareLpf::storeTap(std::uint8_t card, std::uint8_t channel, std::uint8_t tap, std::uint16_t value) {
    if (!inTable(card, channel) || tap >= kLpfTaps) return;
    channels_[card][channel].taps[tap] = value;
}

std::uint16_t SoftwareLpf::loadTap(std::uint8_t card, std::uint8_t channel, std::uint8_t tap) const {
    if (!inTable(card, channel) || tap >= kLpfTaps) return 0;
    return channels_[card][channel].taps[tap];
}

}  // namespace quelt::logger
