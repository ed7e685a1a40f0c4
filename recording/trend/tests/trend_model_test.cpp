// The ring-indexed buffer against a plain model that really moves every
// cell one column left per write once full, over long random runs with
// cards joining and leaving and graphs of changing width.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "quelt/platform/clock.h"
#include "quelt/platform/messages.h"
#include "trend_buffer.h"
#include "trend_fixture.h"

namespace quelt::recording {
namespace {

using namespace quelt::recording::testing;

// Reference for the buffer: it keeps each cell at its own column and scrolls by copying cells, so
// its state can be read off directly. Its start and write must follow the same rules as the
// buffer, since a difference in a compared column fails the test.
class ShiftingModel {
public:
    static constexpr int N = TrendBuffer::kColumns;

    // 4 cards * 12 channels make 48 rows of N columns. Flags start at 1 because a buffer that has
    // not been started reads as no data.
    ShiftingModel() : plotY(48 * N, 0), raw(48 * N, 0.0), noData(48 * N, 1), marker(N, 0), time(N) {}

    // A start during a run changes nothing. Otherwise markers are cleared in all columns, cells
    // only for cards whose entry is exactly 1, and times not at all.
    void start(const TrendGraphSetup& s, const UnitAddressTable& t) {
        if (running) return;
        setup = s;
        writePosition = s.left;
        full = false;
        for (int c = 0; c < N; ++c) {
            marker[c] = 0;
            for (int card = 0; card < 4; ++card) {
                if (t.inUse[card] != 1) continue;
                for (int ch = 0; ch < 12; ++ch) {
                    plotY[at(card, ch, c)] = 0;
                    raw[at(card, ch, c)] = 0.0;
                    noData[at(card, ch, c)] = 1;
                }
            }
        }
        running = true;
    }

    void write(const TrendSample& s, int m, const UnitAddressTable& t, SystemTime now) {
        if (!running) return;
        if (full) {
            // Goes left to right, so each column takes its right neighbour's content before that
            // neighbour is overwritten. The bound c < right keeps c + 1 inside the graph.
            for (int c = setup.left; c < setup.right; ++c) {
                for (int card = 0; card < 4; ++card) {
                    if (t.inUse[card] != 1) continue;
                    for (int ch = 0; ch < 12; ++ch) {
                        plotY[at(card, ch, c)] = plotY[at(card, ch, c + 1)];
                        raw[at(card, ch, c)] = raw[at(card, ch, c + 1)];
                        noData[at(card, ch, c)] = noData[at(card, ch, c + 1)];
                    }
                }
                // Marker and time belong to the column, not to a card, so they move even when
                // cards are left out of this write.
                marker[c] = marker[c + 1];
                time[c] = time[c + 1];
            }
        }
        const int target = full ? setup.right : writePosition;
        for (int card = 0; card < 4; ++card) {
            if (t.inUse[card] != 1) continue;
            for (int ch = 0; ch < 12; ++ch) {
                plotY[at(card, ch, target)] =
                    TrendBuffer::plotYOf(s.value[ch][card], setup.scale[ch][card], setup.offset[ch][card],
                                         setup.fullScale[ch][card], setup.top, setup.bottom);
                raw[at(card, ch, target)] = s.value[ch][card];
                noData[at(card, ch, target)] = s.noData[ch][card];
            }
        }
        marker[target] = m;
        time[target] = now;
        // The write that lands on the right edge sets full, and the next one is the first to
        // scroll. With edges 2 and 4, writes go to columns 2, 3 and 4, and the third finds
        // writePosition equal to right. With equal edges the first write already fills the graph.
        if (writePosition < setup.right) {
            ++writePosition;
            full = false;
        } else {
            full = true;
        }
    }

    static int at(int card, int ch, int column) { return (card * 12 + ch) * N + column; }

    TrendGraphSetup setup{};
    std::vector<std::int32_t> plotY;
    std::vector<double> raw;
    std::vector<std::int32_t> noData;
    std::vector<std::int32_t> marker;
    std::vector<SystemTime> time;
    int writePosition = 0;
    bool full = false;
    bool running = false;
};

void expectSameColumns(const TrendBuffer& buffer, const ShiftingModel& model, int lastColumn, int step) {
    std::int32_t depth = 0;
    buffer.depth(&depth);
    ASSERT_EQ(depth, model.full ? TrendBuffer::kFull : model.writePosition) << "step " << step;
    for (int card = 0; card < 4; ++card) {
        for (int x = 0; x <= lastColumn; ++x) {
            const ColumnRead c = readColumn(buffer, x, card);
            const DataRead d = readData(buffer, x, card);
            // A filled graph counts as written even after a stop, a part-filled one only while
            // running. Columns left of the graph satisfy x < writePosition too, so there the
            // stored flag is expected.
            const bool written = model.full || (model.running && x < model.writePosition);
            for (int ch = 0; ch < 12; ++ch) {
                const int i = ShiftingModel::at(card, ch, x);
                ASSERT_EQ(c.plotY[ch], model.plotY[i])
                    << "step " << step << " card " << card << " x " << x << " ch " << ch;
                ASSERT_EQ(c.noData[ch], model.noData[i]) << "step " << step << " x " << x;
                ASSERT_EQ(d.raw[ch], model.raw[i]) << "step " << step << " x " << x;
                ASSERT_EQ(d.noData[ch], written ? model.noData[i] : 1) << "step " << step;
            }
            ASSERT_EQ(c.marker, model.marker[x]) << "step " << step << " x " << x;
            ASSERT_EQ(std::memcmp(&c.time, &model.time[x], sizeof(SystemTime)), 0) << "step " << step << " x " << x;
        }
    }
}

TEST(TrendBufferModel, RingIndexReadsLikeShiftingBuffer) {
    platform::RecordingMessageHandler boxes;
    platform::ScopedMessageHandler scopedBoxes(boxes);
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock(clock);
    TrendBuffer buffer;
    ShiftingModel model;
    // Fixed seed, so a failing step can be repeated with the same standard library; the
    // distribution's algorithm is left to the implementation.
    std::mt19937 rng(20261217);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    constexpr int kLastColumn = 13;  // graphs stay within 0..12; 13 is outside every one

    auto randomTable = [&] {
        UnitAddressTable t{};
        for (int card = 0; card < 4; ++card) t.inUse[card] = pick(0, 3) == 0 ? 0 : 1;
        if (pick(0, 9) == 0) t.inUse[pick(0, 3)] = 2;  // only exactly 1 means in use
        return t;
    };

    for (int step = 0; step < 6000; ++step) {
        const int op = pick(0, 99);
        // About 3 steps in 100 are starts, 3 are stops and 94 are writes, so runs tend to last
        // long enough to fill and scroll graphs of 1 to 7 columns.
        if (op < 3) {
            const int left = pick(0, 6);
            TrendGraphSetup s = graph(left, left + pick(0, 6), 0, 500);
            for (int ch = 0; ch < 12; ++ch) {
                for (int card = 0; card < 4; ++card) {
                    s.scale[ch][card] = pick(1, 4);
                    s.offset[ch][card] = pick(-5, 5);
                    s.fullScale[ch][card] = pick(0, 1) ? 0.0 : 100.0;
                }
            }
            const UnitAddressTable t = randomTable();
            // Checked before model.start runs, because that call sets running and would turn an
            // expected 1 into 0.
            ASSERT_EQ(buffer.start(s, t), model.running ? 0 : 1);
            model.start(s, t);
        } else if (op < 6) {
            ASSERT_EQ(buffer.stop(), model.running ? 1 : 0);
            model.running = false;
        } else {
            TrendSample s{};
            for (int ch = 0; ch < 12; ++ch) {
                for (int card = 0; card < 4; ++card) {
                    // Quarters from -50 to 150, exact in binary. Times a scale of up to 4 they
                    // fall below 0 and above 500, so both edges of the graph and the full scale of
                    // 100 come into play.
                    s.value[ch][card] = pick(-200, 600) / 4.0;
                    s.noData[ch][card] = pick(0, 7) == 0;
                }
            }
            const int marker = pick(0, 1);
            const UnitAddressTable t = randomTable();
            // The buffer is not passed a time and takes it from the clock, so the clock moves
            // first and is then read for the model; reading it before the advance would give the
            // model an older time.
            clock.advance(std::chrono::milliseconds(pick(1, 700)));
            const platform::LocalTime now = platform::localNow();
            const SystemTime st{static_cast<std::uint16_t>(now.year),      static_cast<std::uint16_t>(now.month),
                                static_cast<std::uint16_t>(now.dayOfWeek), static_cast<std::uint16_t>(now.day),
                                static_cast<std::uint16_t>(now.hour),      static_cast<std::uint16_t>(now.minute),
                                static_cast<std::uint16_t>(now.second),    static_cast<std::uint16_t>(now.millisecond)};
            ASSERT_EQ(buffer.write(s, marker, t), model.running ? 1 : 0);
            model.write(s, marker, t, st);
        }
        expectSameColumns(buffer, model, kLastColumn, step);
    }
}

}  // namespace
}  // namespace quelt::recording
