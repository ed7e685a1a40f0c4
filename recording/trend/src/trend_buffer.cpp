/*
 * Keeps the columns of a trend run in flat arrays and hands them back by x position. A run goes
 * through start(), one write() per column and stop(). Columns fill from the left edge, and after
 * the right edge has been written each write advances ring offsets, so the slot of the oldest
 * column takes the new one. Every access inside the graph goes through columnOf(), which turns an
 * x position and an offset into a storage slot. Each card has its own offset, and the markers and
 * times share another. Unless the constructor obtained all its storage, every operation returns 0.
 */
#include "trend_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "quelt/platform/clock.h"
#include "quelt/platform/messages.h"

namespace quelt::recording {

namespace {

// Failure comes back as null instead of an exception, so the constructor can test it. Numeric
// elements start with indeterminate values, which is why the constructor fills the arrays before
// setting Ready.
template <typename T>
std::unique_ptr<T[]> allocate(std::size_t count, bool fail) {
    if (fail) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

SystemTime systemTimeNow() {
    const platform::LocalTime t = platform::localNow();
    SystemTime s{};
    s.year = static_cast<std::uint16_t>(t.year);
    s.month = static_cast<std::uint16_t>(t.month);
    s.dayOfWeek = static_cast<std::uint16_t>(t.dayOfWeek);
    s.day = static_cast<std::uint16_t>(t.day);
    s.hour = static_cast<std::uint16_t>(t.hour);
    s.minute = static_cast<std::uint16_t>(t.minute);
    s.second = static_cast<std::uint16_t>(t.second);
    s.milliseconds = static_cast<std::uint16_t>(t.millisecond);
    return s;
}

// Only the value 1 counts as in use; any other number, nonzero or not, leaves the card out.
bool inUse(const UnitAddressTable& table, int card) { return table.inUse[card] == 1; }

std::int32_t saturate(std::int64_t v) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

// A box that cannot be shown (its handler failed) must not take the caller
// down, nor the program while the library loads: the result tells the failure.
void showErrorBox(const char* text) noexcept {
    try {
        platform::showMessage(text, "Error");
    } catch (...) {}
}

// Outputs of a read that was refused: nothing to draw.
void fillNoData(std::int32_t* values, std::int32_t* noData) {
    for (int ch = 0; ch < kChannels; ++ch) {
        if (values) values[ch] = 0;
        if (noData) noData[ch] = 1;
    }
}

}  // namespace

// Allocation is all or nothing: if one array is missing, the others are released too and the state
// becomes Failed. Later calls then need to check only storageState_, not each pointer.
TrendBuffer::TrendBuffer(AllocationFault fault) {
    columnMarker_ = allocate<std::int32_t>(kColumns, fault == AllocationFault::ColumnStorage);
    columnTime_ = allocate<SystemTime>(kColumns, fault == AllocationFault::ColumnStorage);
    if (!columnMarker_ || !columnTime_) {
        columnMarker_.reset();
        columnTime_.reset();
        showErrorBox("Memory allocate error.(2)(QueltTrlogMl.dll)");
        storageState_ = StorageState::Failed;
        return;
    }
    const bool failCells = fault == AllocationFault::CellStorage;
    plotY_ = allocate<std::int32_t>(kCells, failCells);
    rawValue_ = allocate<double>(kCells, failCells);
    noData_ = allocate<std::int32_t>(kCells, failCells);
    if (!failCells) setup_.reset(new (std::nothrow) TrendGraphSetup{});
    if (!plotY_ || !rawValue_ || !noData_ || !setup_) {
        columnMarker_.reset();
        columnTime_.reset();
        plotY_.reset();
        rawValue_.reset();
        noData_.reset();
        setup_.reset();
        showErrorBox("Memory allocate error.(3)(QueltTrlogMl.dll)");
        storageState_ = StorageState::Failed;
        return;
    }
    // Until a card has been in use its cells hold nothing worth drawing.
    std::fill_n(columnMarker_.get(), kColumns, 0);
    std::fill_n(columnTime_.get(), kColumns, SystemTime{});
    std::fill_n(plotY_.get(), kCells, 0);
    std::fill_n(rawValue_.get(), kCells, 0.0);
    std::fill_n(noData_.get(), kCells, 1);
    storageState_ = StorageState::Ready;
}

TrendBuffer::~TrendBuffer() { storageState_ = StorageState::Unloaded; }

// Maps an x position to its storage slot. With columns 0 to 4 and a rotation of 2, x 0 reads slot
// 2 and x 4 reads slot (4 + 2) % 5 = 1. Positions outside the graph do not scroll and map to
// themselves. The width is at least 1 because start() keeps right_ at or above left_.
int TrendBuffer::columnOf(int logicalColumn, int rotation) const {
    if (logicalColumn < left_ || logicalColumn > right_) return logicalColumn;
    const int width = right_ - left_ + 1;
    return left_ + (logicalColumn - left_ + rotation) % width;
}

// The columns of one channel are contiguous, and so are the channels of one card; unrotate() and
// clearCard() rely on this. Card 1, channel 4, column 0 is cell (1 * 12 + 4) * 2000 = 32000.
std::size_t TrendBuffer::cellIndex(int card, int channel, int physicalColumn) {
    return static_cast<std::size_t>(card * kChannels + channel) * kColumns + static_cast<std::size_t>(physicalColumn);
}

// Puts every card's cells and the column markers and times back at their
// x positions, so a new set-up with other edges starts from plain storage.
void TrendBuffer::unrotate() {
    const int width = right_ - left_ + 1;
    for (int card = 0; card < kCards; ++card) {
        const int r = rotation_[card];
        if (r == 0) continue;
        for (int ch = 0; ch < kChannels; ++ch) {
            // Slot left_ + r holds the card's leftmost column, so rotating by r brings it to left_
            // and the rest follow in order.
            const std::size_t base = cellIndex(card, ch, left_);
            std::rotate(plotY_.get() + base, plotY_.get() + base + r, plotY_.get() + base + width);
            std::rotate(rawValue_.get() + base, rawValue_.get() + base + r, rawValue_.get() + base + width);
            std::rotate(noData_.get() + base, noData_.get() + base + r, noData_.get() + base + width);
        }
        rotation_[card] = 0;
    }
    if (columnRotation_ != 0) {
        std::rotate(columnMarker_.get() + left_, columnMarker_.get() + left_ + columnRotation_,
                    columnMarker_.get() + left_ + width);
        std::rotate(columnTime_.get() + left_, columnTime_.get() + left_ + columnRotation_,
                    columnTime_.get() + left_ + width);
        columnRotation_ = 0;
    }
}

void TrendBuffer::clearCard(int card) {
    const std::size_t base = cellIndex(card, 0, 0);
    const std::size_t count = static_cast<std::size_t>(kChannels) * kColumns;
    std::fill_n(plotY_.get() + base, count, 0);
    std::fill_n(rawValue_.get() + base, count, 0.0);
    std::fill_n(noData_.get() + base, count, 1);
}

int TrendBuffer::start(const TrendGraphSetup& setup, const UnitAddressTable& table) {
    if (storageState_ != StorageState::Ready) return 0;
    if (running_) {
        showErrorBox("Duplicate command.(1)");
        return 0;
    }
    // Must run before left_ and right_ change, since the offsets only make sense with the edges
    // they were built on. Cards not in the new table are not cleared, so their old cells have to
    // be in plain order too.
    unrotate();
    *setup_ = setup;
    // A graph wider than the storage scrolls within the storage's columns.
    left_ = std::clamp(setup.left, 0, kColumns - 1);
    // Bounding by left_ keeps the range non-empty: a left of 10 with a right of 5 gives the single
    // column 10.
    right_ = std::clamp(setup.right, left_, kColumns - 1);
    writePosition_ = left_;
    full_ = false;
    std::fill_n(columnMarker_.get(), kColumns, 0);
    for (int card = 0; card < kCards; ++card) {
        if (inUse(table, card)) clearCard(card);
    }
    running_ = true;
    return 1;
}

// With no full scale, scale 2, offset 0 and bottom 100, a value of 10.4 gives 20.8 pixels,
// truncated to 20, and y 80. Larger values give smaller y, since y grows downwards.
std::int32_t TrendBuffer::plotYOf(double value, double scale, double offset, double fullScale, std::int32_t top,
                                  std::int32_t bottom) {
    double v = value;
    if (fullScale != 0.0) {
        if (v > fullScale) {
            v = fullScale;
        } else if (v < 0.0) {
            v = 0.0;
        }
    }
    const double pixels = v * scale - offset;
    std::int64_t t = 0;
    if (std::isnan(pixels)) {
        t = 0;
    } else if (pixels >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        t = std::numeric_limits<std::int32_t>::max();
    } else if (pixels <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        t = std::numeric_limits<std::int32_t>::min();
    } else {
        t = static_cast<std::int32_t>(pixels);  // truncation toward zero
    }
    // Done in 64 bits because bottom minus the lowest 32-bit value does not fit in 32 bits.
    std::int64_t y = static_cast<std::int64_t>(bottom) - t;
    // A point beyond an edge is drawn one pixel inside it. With top 0 and bottom 100, t = -5 gives
    // 105 and becomes 99, while t = 150 gives -50 and becomes 1. A point exactly on an edge stays
    // there.
    if (y > bottom) {
        y = static_cast<std::int64_t>(bottom) - 1;
    } else if (y < top) {
        y = static_cast<std::int64_t>(top) + 1;
    }
    return saturate(y);
}

int TrendBuffer::write(const TrendSample& sample, std::int32_t marker, const UnitAddressTable& table) {
    if (storageState_ != StorageState::Ready) return 0;
    const SystemTime now = systemTimeNow();
    if (!running_) return 0;
    const int width = right_ - left_ + 1;
    if (full_) {
        // Scrolling: the oldest column of each card in use becomes the slot
        // of the new right-hand column.
        for (int card = 0; card < kCards; ++card) {
            // A card that is not in use keeps its offset, so its columns stand still while the
            // markers and times scroll on.
            if (inUse(table, card)) rotation_[card] = (rotation_[card] + 1) % width;
        }
        columnRotation_ = (columnRotation_ + 1) % width;
    }
    // For columns 0 to 1 the third write finds the buffer full, moves the offset to 1 and targets
    // x 1, which is slot (1 + 1) % 2 = 0, the oldest column.
    const int target = full_ ? right_ : writePosition_;
    const TrendGraphSetup& s = *setup_;
    for (int card = 0; card < kCards; ++card) {
        if (!inUse(table, card)) continue;
        const int column = columnOf(target, rotation_[card]);
        for (int ch = 0; ch < kChannels; ++ch) {
            const std::size_t i = cellIndex(card, ch, column);
            const double v = sample.value[ch][card];
            plotY_[i] = plotYOf(v, s.scale[ch][card], s.offset[ch][card], s.fullScale[ch][card], s.top, s.bottom);
            rawValue_[i] = v;
            noData_[i] = sample.noData[ch][card];
        }
    }
    const int column = columnOf(target, columnRotation_);
    columnMarker_[column] = marker;
    columnTime_[column] = now;
    // The write that fills the right edge sets full_ without moving the position, so scrolling
    // begins with the write after it.
    if (writePosition_ < right_) {
        ++writePosition_;
        full_ = false;
    } else {
        full_ = true;
    }
    return 1;
}

// Edges, offsets and cells stay as they are: reads still need them, and so does unrotate() at the
// next start().
int TrendBuffer::stop() {
    if (storageState_ != StorageState::Ready || !running_) return 0;
    running_ = false;
    return 1;
}

int TrendBuffer::readColumn(std::int32_t column, std::int32_t* plotY, std::int32_t* noData, std::int32_t* marker,
                            SystemTime* time, std::uint8_t card) const {
    if (storageState_ != StorageState::Ready) return 0;
    if (column < 0 || column >= kColumns || card >= kCards || !plotY || !noData || !marker || !time) {
        fillNoData(plotY, noData);
        if (marker) *marker = 0;
        if (time) *time = SystemTime{};
        return 0;
    }
    const int cellColumn = columnOf(column, rotation_[card]);
    for (int ch = 0; ch < kChannels; ++ch) {
        const std::size_t i = cellIndex(card, ch, cellColumn);
        plotY[ch] = plotY_[i];
        noData[ch] = noData_[i];
    }
    // Markers and times have their own offset, as they scroll with every write once full,
    // whichever cards are in use.
    const int metaColumn = columnOf(column, columnRotation_);
    *marker = columnMarker_[metaColumn];
    *time = columnTime_[metaColumn];
    return 1;
}

int TrendBuffer::readData(std::int32_t column, double* raw, std::int32_t* noData, std::uint8_t card) const {
    if (storageState_ != StorageState::Ready) return 0;
    if (column < 0 || column >= kColumns || card >= kCards || !raw || !noData) {
        for (int ch = 0; ch < kChannels; ++ch) {
            if (raw) raw[ch] = 0.0;
            if (noData) noData[ch] = 1;
        }
        return 0;
    }
    const bool written = full_ || (running_ && column < writePosition_);
    const int cellColumn = columnOf(column, rotation_[card]);
    for (int ch = 0; ch < kChannels; ++ch) {
        const std::size_t i = cellIndex(card, ch, cellColumn);
        raw[ch] = rawValue_[i];
        noData[ch] = written ? noData_[i] : 1;
    }
    return 1;
}

int TrendBuffer::readNewest(std::int32_t* plotY, std::int32_t* noData, std::int32_t* marker, SystemTime* time,
                            std::int32_t* position, std::uint8_t card) const {
    if (storageState_ != StorageState::Ready) return 0;
    if (!position) {
        readColumn(-1, plotY, noData, marker, time, card);  // fills the "no data" outputs
        return 0;
    }
    // Before the first write of a graph starting at column 0 there is no column to the left, so
    // column 0 is read instead of the refused -1.
    const std::int32_t column = writePosition_ > 0 ? writePosition_ - 1 : 0;
    *position = full_ ? kFull : column;
    // The position has been stored by now, even if the card number or another output is refused
    // here.
    return readColumn(column, plotY, noData, marker, time, card);
}

// For columns 0 to 1 this gives 0 after start(), 1 after one write and kFull after two.
int TrendBuffer::depth(std::int32_t* depth) const {
    if (storageState_ != StorageState::Ready || !depth) return 0;
    *depth = full_ ? kFull : writePosition_;
    return 1;
}

}  // namespace quelt::recording
