/*
 * Closes full banks, packs the status word and copies a bank out for a burst read. append fills
 * rows and calls completeBank at the last one, which marks that bank ready and turns to the other;
 * burst hands out the ready bank and, when consuming, clears the mark.
 */
#include "ring_buffer.h"

namespace quelt::simulator {

void RingBuffer::reset() { *this = RingBuffer(); }

void RingBuffer::completeBank() {
    if (ready_) ++overruns_;  // the bank still waiting is lost to the newer one
    ready_ = true;
    readyBank_ = filling_;
    lastCompleted_ = filling_;
    ++completed_;
    filling_ ^= 1;
    rowsInFilling_ = 0;
    partialWords_ = 0;
}

std::uint32_t RingBuffer::status(bool sampling) const {
    // Five whole rows and 3 words of a sixth read as 43.
    std::uint32_t words = static_cast<std::uint32_t>(rowsInFilling_ * 8 + partialWords_) & 0x3FF;
    return words | static_cast<std::uint32_t>(filling_) << 10 | static_cast<std::uint32_t>(overruns_ & 0xFFF) << 16 |
           (sampling ? 1u : 0u) << 30 | (ready_ ? 1u : 0u) << 31;
}

std::array<std::uint32_t, kBankWords> RingBuffer::burst(std::uint32_t lastBankControl, const Trailer& now,
                                                        bool consume) {
    std::array<std::uint32_t, kBankWords> words{};
    int bank = -1;
    Trailer trailer{};
    // 1 or 2 names a bank outright, full or not, and leaves ready_ alone.
    if (lastBankControl == 1 || lastBankControl == 2) {
        bank = static_cast<int>(lastBankControl) - 1;
        trailer = now;
    } else if (ready_) {
        bank = readyBank_;
        trailer = banks_[bank].trailer;
        if (consume) ready_ = false;
    } else if (lastCompleted_ >= 0) {
        // Nothing new is waiting: the newest finished bank is repeated.
        bank = lastCompleted_;
        trailer = banks_[bank].trailer;
    } else {
        trailer = now;
    }
    if (bank >= 0) {
        for (std::size_t r = 0; r < kBankRows; ++r)
            for (std::size_t k = 0; k < 8; ++k) words[r * 8 + k] = banks_[bank].rows[r][k];
    }
    words[1024] = trailer[0];
    words[1025] = trailer[1];
    words[1026] = trailer[2];
    return words;
}

}  // namespace quelt::simulator
