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
        partialWords_ = 0;  // a whole row overwrites a partly written one
        if (++rowsInFilling_ < kBankRows) return;
        banks_[filling_].trailer = trailer();
        completeBank();
    }

    // Puts the filling bank at `words` words (below 1024) written since it
    // became the filling bank, as a unit caught in the middle of a row: the
    // words come from rowAt(0), rowAt(1), ... in order and the rest of the
    // bank keeps what it held. Sampling goes on from there: the next row
    // appended overwrites the partly written one as a whole.
    template <typename RowFn>
    void setFillingWords(std::size_t words, RowFn rowAt) {
        if (words >= kBankRows * 8) return;
        const std::size_t rows = words / 8;
        const std::size_t partial = words % 8;
        Bank& bank = banks_[filling_];
        for (std::size_t r = 0; r < rows; ++r) bank.rows[r] = rowAt(r);
        if (partial > 0) {
            const Row fresh = rowAt(rows);
            for (std::size_t k = 0; k < partial; ++k) bank.rows[rows][k] = fresh[k];
        }
        rowsInFilling_ = rows;
        partialWords_ = partial;
    }

    std::uint32_t status(bool sampling) const;
    // Words of a burst read; lastBankControl is register 16; now is the
    // trailer for a bank handed out unfinished.
    std::array<std::uint32_t, kBankWords> burst(std::uint32_t lastBankControl, const Trailer& now, bool consume);

    std::uint64_t completed() const { return completed_; }
    std::uint64_t overruns() const { return overruns_; }
    int filling() const { return filling_; }
    std::size_t rowsInFilling() const { return rowsInFilling_; }
    std::size_t partialWords() const { return partialWords_; }

private:
    struct Bank {
        std::array<Row, kBankRows> rows{};
        Trailer trailer{};
    };
    void completeBank();

    std::array<Bank, 2> banks_{};
    int filling_ = 0;
    std::size_t rowsInFilling_ = 0;
    std::size_t partialWords_ = 0;  // words of row rowsInFilling_ already written
    bool ready_ = false;
    int readyBank_ = 0;
    int lastCompleted_ = -1;
    std::uint64_t completed_ = 0;
    std::uint64_t overruns_ = 0;
};

}  // namespace quelt::simulator
