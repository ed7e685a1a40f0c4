// A card's ring-buffer rows on their way into the trend graph's columns.
//
// Every column of the trend buffer holds one row of each card. In ring-buffer
// mode the cards deliver their rows a bank of 128 at a time, each on its own
// turn, so a card's rows wait here until the card that writes the columns
// records its own: each column then takes the oldest waiting row of every
// card, and a card with none waiting has no data in it. Each card's line so
// follows its own rows, one column per row.
#pragma once

#include <array>
#include <cstdint>

#include "QueltApi.h"
#include "QueltTrlogMl.h"

namespace quelt::logger {

class TrendRows {
public:
    // Rows a card may hold ahead of the column writer: its banks come on
    // their own turns and phase, a bank or two ahead at most while both
    // record. A card that runs further ahead (its unit's clock runs faster)
    // loses its oldest rows from the screen, never from the files.
    static constexpr int kCapacity = 4 * kBankRows;

    void push(const double (&values)[kChannels], const std::int32_t (&noData)[kChannels]) {
        if (count_ == kCapacity) drop();
        Row& row = rows_[(first_ + count_) % kCapacity];
        for (int ch = 0; ch < kChannels; ++ch) {
            row.value[ch] = values[ch];
            row.noData[ch] = noData[ch];
        }
        ++count_;
    }

    // Puts the oldest waiting row into the card's cells of the column, or
    // no data when none waits.
    void popInto(TrendSample& column, std::uint8_t card) {
        if (count_ == 0) {
            for (int ch = 0; ch < kChannels; ++ch) {
                column.value[ch][card] = 0.0;
                column.noData[ch][card] = 1;
            }
            return;
        }
        const Row& row = rows_[first_];
        for (int ch = 0; ch < kChannels; ++ch) {
            column.value[ch][card] = row.value[ch];
            column.noData[ch][card] = row.noData[ch];
        }
        drop();
    }

    int size() const { return count_; }
    void clear() { first_ = count_ = 0; }

private:
    struct Row {
        double value[kChannels];
        std::int32_t noData[kChannels];
    };

    void drop() {
        first_ = (first_ + 1) % kCapacity;
        --count_;
    }

    std::array<Row, kCapacity> rows_{};
    int first_ = 0;
    int count_ = 0;
};

}  // namespace quelt::logger
