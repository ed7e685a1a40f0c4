// The trend buffer's storage and rules. The graph scrolls one column per
// write once it is full; moving every stored cell each time would cost
// 2000 columns x 48 cells per write, so each card keeps a ring index over the
// graph's columns instead and a write costs only the new column. Readers
// still address columns by their x position and see exactly what a buffer
// that really shifted its cells would hold.
#pragma once

#include <cstdint>
#include <memory>

#include "QueltTrlogMl.h"

namespace quelt::recording {

class TrendBuffer {
public:
    static constexpr int kColumns = 2000;
    static constexpr int kCells = kCards * kChannels * kColumns;
    static constexpr std::int32_t kFull = QUELT_TREND_FULL;

    enum class StorageState { Unloaded = 0, Ready = 1, Failed = 2 };
    // Lets tests take the two failure paths of the allocation at load.
    enum class AllocationFault { None, ColumnStorage, CellStorage };

    explicit TrendBuffer(AllocationFault fault = AllocationFault::None);
    ~TrendBuffer();
    TrendBuffer(const TrendBuffer&) = delete;
    TrendBuffer& operator=(const TrendBuffer&) = delete;

    StorageState storageState() const { return storageState_; }
    bool running() const { return running_; }

    int start(const TrendGraphSetup& setup, const UnitAddressTable& table);
    int write(const TrendSample& sample, std::int32_t marker, const UnitAddressTable& table);
    int stop();
    int readColumn(std::int32_t column, std::int32_t* plotY, std::int32_t* noData, std::int32_t* marker,
                   SystemTime* time, std::uint8_t card) const;
    int readData(std::int32_t column, double* raw, std::int32_t* noData, std::uint8_t card) const;
    int readNewest(std::int32_t* plotY, std::int32_t* noData, std::int32_t* marker, SystemTime* time,
                   std::int32_t* position, std::uint8_t card) const;
    int depth(std::int32_t* depth) const;

    // Plot y of one value: clamped to full scale when one is set, scaled,
    // truncated and kept inside the graph. NaN and infinities never reach an
    // integer conversion: NaN plots at the baseline, the rest saturates.
    static std::int32_t plotYOf(double value, double scale, double offset, double fullScale, std::int32_t top,
                                std::int32_t bottom);

private:
    int columnOf(int logicalColumn, int rotation) const;
    static std::size_t cellIndex(int card, int channel, int physicalColumn);
    void unrotate();
    void clearCard(int card);

    StorageState storageState_ = StorageState::Unloaded;
    std::unique_ptr<std::int32_t[]> columnMarker_;
    std::unique_ptr<SystemTime[]> columnTime_;
    std::unique_ptr<std::int32_t[]> plotY_;
    std::unique_ptr<double[]> rawValue_;
    std::unique_ptr<std::int32_t[]> noData_;
    std::unique_ptr<TrendGraphSetup> setup_;

    // The columns in use, bounded to the storage whatever the set-up says.
    int left_ = 0;
    int right_ = 0;
    std::int32_t writePosition_ = 0;
    bool full_ = false;
    bool running_ = false;
    // How far each card's cells (and the column markers and times, which
    // scroll with every write) have scrolled since the run began, modulo the
    // width of the graph.
    int rotation_[kCards] = {0, 0, 0, 0};
    int columnRotation_ = 0;
};

}  // namespace quelt::recording
