// The unit's two banks of 128 rows and their bookkeeping: which bank fills,
// which is ready, how many were lost.
#pragma once

#include "quelt/simulator/unit_sim.h"

#include <array>
#include <cstdint>

namespace quelt::simulator {

class RingBuffer {
public:
    using Row = std::array<std::uint32_t, 8>;
    using Trailer = std::array<std::uint32_t, 3>;  // words 1024-1026

    void reset();
    // Appends one row to the filling bank; a row without content (when
    // rows is nullptr) keeps the bookkeeping only, for stretches that are
    // overwritten before anyone can read them. trailer supplies words
    // 1024-1026 when this row completes a bank.
    template <typename TrailerFn>
    void append(const Row* row, TrailerFn trailer) {
        if (row) banks_[filling_].rows[rowsInFilling_] = *row;
        if (++rowsInFilling_ < kBankRows) return;
        banks_[filling_].trailer = trailer();
        completeBank();
    }

    std::uint32_t status(bool sampling) const;
    // Words of a burst read; lastBankControl is register 16; now is the
    // trailer for a bank handed out unfinished.
    std::array<std::uint32_t, kBankWords> burst(std::uint32_t lastBankControl, const Trailer& now,
                                                bool consume);

    std::uint64_t completed() const { return completed_; }
    std::uint64_t overruns() const { return overruns_; }
    int filling() const { return filling_; }
    std::size_t rowsInFilling() const { return rowsInFilling_; }

private:
    struct Bank {
        std::array<Row, kBankRows> rows{};
        Trailer trailer{};
    };
    void completeBank();

    std::array<Bank, 2> banks_{};
    int filling_ = 0;
    std::size_t rowsInFilling_ = 0;
    bool ready_ = false;
    int readyBank_ = 0;
    int lastCompleted_ = -1;
    std::uint64_t completed_ = 0;
    std::uint64_t overruns_ = 0;
};

} // namespace quelt::simulator
