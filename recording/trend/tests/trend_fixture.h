// A small graph and the helpers the trend tests share.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <cstdint>

#include "QueltTrlogMl.h"
#include "trend_buffer.h"

namespace quelt::recording::testing {

inline UnitAddressTable cardsInUse(std::initializer_list<int> cards) {
    UnitAddressTable t{};
    for (int c : cards) t.inUse[c] = 1;
    return t;
}

// Columns left..right, y between top and bottom; one pixel per unit, no
// offset, no full scale: a value v plots at bottom - v.
inline TrendGraphSetup graph(int left, int right, int top = 0, int bottom = 1000) {
    TrendGraphSetup s{};
    s.left = left;
    s.right = right;
    s.top = top;
    s.bottom = bottom;
    for (auto& row : s.scale) std::fill(std::begin(row), std::end(row), 1.0);
    return s;
}

// A column whose every cell says where it came from: value = base + channel
// for card c, so a cell read back names its write and its channel.
inline TrendSample column(double base, int noDataFlag = 0) {
    TrendSample s{};
    for (int ch = 0; ch < 12; ++ch) {
        for (int card = 0; card < 4; ++card) {
            s.value[ch][card] = base + ch + 100.0 * card;
            s.noData[ch][card] = noDataFlag;
        }
    }
    return s;
}

struct ColumnRead {
    int result = -1;
    std::array<std::int32_t, 12> plotY{};
    std::array<std::int32_t, 12> noData{};
    std::int32_t marker = -1;
    SystemTime time{};
};

struct DataRead {
    int result = -1;
    std::array<double, 12> raw{};
    std::array<std::int32_t, 12> noData{};
};

inline ColumnRead readColumn(const TrendBuffer& b, int column, int card) {
    ColumnRead r;
    r.result =
        b.readColumn(column, r.plotY.data(), r.noData.data(), &r.marker, &r.time, static_cast<std::uint8_t>(card));
    return r;
}

inline DataRead readData(const TrendBuffer& b, int column, int card) {
    DataRead r;
    r.result = b.readData(column, r.raw.data(), r.noData.data(), static_cast<std::uint8_t>(card));
    return r;
}

}  // namespace quelt::recording::testing
