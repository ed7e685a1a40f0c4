/*
 * Checks a trend buffer that keeps plot positions, raw values, no-data flags, a marker and a time
 * for each pixel column. The fixture installs a recording message handler and a virtual clock
 * before it builds the buffer, so that boxes and column times can be asserted. The buffer tests
 * start a small graph, write columns whose values encode their own write number, and read them
 * back to see what scrolled, stayed or was cleared. The parameterised cases call the plot
 * calculation directly, and the storage tests construct a buffer with a forced allocation failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "quelt/platform/clock.h"
#include "quelt/platform/messages.h"
#include "trend_buffer.h"
#include "trend_fixture.h"

namespace quelt::recording {
namespace {

using namespace quelt::recording::testing;
using platform::RecordingMessageHandler;
using platform::ScopedMessageHandler;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Member order matters: the handler and the clock are installed before buffer is constructed and,
// since members are destroyed in reverse, stay installed until it is gone.
class TrendBufferTest : public ::testing::Test {
protected:
    RecordingMessageHandler boxes;
    ScopedMessageHandler scopedBoxes{boxes};
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    TrendBuffer buffer;
    UnitAddressTable cards02 = cardsInUse({0, 2});

    // Write i carries base value 1000 * i and marker i, so a read tells which write a column
    // holds. A failing ASSERT leaves only this helper; the calling test goes on.
    void writeColumns(int first, int count, const UnitAddressTable& table) {
        for (int i = first; i < first + count; ++i) {
            ASSERT_EQ(buffer.write(column(1000.0 * i), i, table), 1);
        }
    }
    // The base value of the write that a column of card 0 now holds.
    double writeIn(int x, int card = 0) { return readData(buffer, x, card).raw[0] - 100.0 * card; }
};

TEST_F(TrendBufferTest, FillsFromLeftThenScrollsOneColumnPerWrite) {
    // The graph is 1000000 high because values here reach 10211 (write 10, channel 11, card 2);
    // the default height of 1000 would clamp them and the plot check below could not tell columns
    // apart.
    ASSERT_EQ(buffer.start(graph(0, 9, 0, 1000000), cards02), 1);
    std::int32_t depth = -1;

    writeColumns(0, 9, cards02);
    buffer.depth(&depth);
    EXPECT_EQ(depth, 9);

    writeColumns(9, 1, cards02);  // the tenth lands at the right edge
    buffer.depth(&depth);
    EXPECT_EQ(depth, TrendBuffer::kFull);
    for (int x = 0; x <= 9; ++x) EXPECT_EQ(writeIn(x), 1000.0 * x) << x;

    writeColumns(10, 1, cards02);  // the eleventh scrolls
    for (int x = 0; x <= 9; ++x) {
        EXPECT_EQ(writeIn(x), 1000.0 * (x + 1)) << x;
        EXPECT_EQ(writeIn(x, 2), 1000.0 * (x + 1)) << x;
        const ColumnRead c = readColumn(buffer, x, 2);
        EXPECT_EQ(c.marker, x + 1) << "markers scroll with their columns";
        EXPECT_EQ(c.plotY[3], 1000000 - (1000 * (x + 1) + 3 + 200)) << x;
    }
    buffer.depth(&depth);
    EXPECT_EQ(depth, TrendBuffer::kFull);
}

TEST_F(TrendBufferTest, NewestColumnReadFollowsWritePositionThenStaysBeforeRightEdge) {
    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    ColumnRead r;
    std::int32_t position = -1;
    auto newest = [&] {
        r = ColumnRead{};
        r.result = buffer.readNewest(r.plotY.data(), r.noData.data(), &r.marker, &r.time, &position, 0);
    };

    newest();  // nothing written yet: column 0, which holds no data
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(r.noData[0], 1);

    for (int i = 0; i < 4; ++i) {
        writeColumns(i, 1, cards02);
        newest();
        EXPECT_EQ(position, i);
        EXPECT_EQ(r.marker, i) << "the column just written";
    }
    // Write 4 reaches column 4 and writes 5 and 6 scroll, so columns 0 to 4 hold writes 2 to 6 and
    // column 3 holds write 5.
    writeColumns(4, 3, cards02);  // full, then two scrolls
    newest();
    EXPECT_EQ(position, TrendBuffer::kFull);
    // Once full the read stays on the column before the right edge, which
    // holds the write before the newest.
    EXPECT_EQ(r.marker, 5);
}

// One input and result of the plot calculation, which the cases pin down as bottom - (value *
// scale - offset): 20 * 2.5 - 10 = 40 above bottom 110 gives 70. A fullScale of 0.0 means the
// value is not clamped.
struct PlotCase {
    const char* name;
    double value;
    double scale;
    double offset;
    double fullScale;
    std::int32_t expected;  // graph top 10, bottom 110
};

void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

class PlotYTest : public ::testing::TestWithParam<PlotCase> {};

TEST_P(PlotYTest, KeepsPlotInsideGraph) {
    const PlotCase& c = GetParam();
    EXPECT_EQ(TrendBuffer::plotYOf(c.value, c.scale, c.offset, c.fullScale, 10, 110), c.expected);
}

// A result on an edge stays there, but one beyond it goes one pixel inside: 109 below, 11 above.
// Full scale clamps the value first, so 150 becomes 100, scaled to 50, plotted at 60. NaN ends on
// the bottom line. The names become test name suffixes, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotYTest,
    ::testing::Values(
        PlotCase{"inside", 40.0, 1.0, 0.0, 0.0, 70}, PlotCase{"truncatedTowardZero", 40.9, 1.0, 0.0, 0.0, 70},
        PlotCase{"negativeTruncatedTowardZero", -0.9, 1.0, 0.0, 0.0, 110},
        PlotCase{"scaleAndOffset", 20.0, 2.5, 10.0, 0.0, 70}, PlotCase{"onBottomStays", 0.0, 1.0, 0.0, 0.0, 110},
        PlotCase{"onTopStays", 100.0, 1.0, 0.0, 0.0, 10}, PlotCase{"belowGraph", -5.0, 1.0, 0.0, 0.0, 109},
        PlotCase{"aboveGraph", 101.0, 1.0, 0.0, 0.0, 11}, PlotCase{"fullScaleClampsHigh", 150.0, 0.5, 0.0, 100.0, 60},
        PlotCase{"fullScaleClampsLow", -5.0, 0.5, 0.0, 100.0, 110},
        PlotCase{"fullScaleKeepsInside", 40.0, 0.5, 0.0, 100.0, 90},
        PlotCase{"nanAtBaseline", kNaN, 1.0, 0.0, 0.0, 110}, PlotCase{"nanWithFullScale", kNaN, 1.0, 0.0, 100.0, 110},
        PlotCase{"plusInfinity", kInf, 1.0, 0.0, 0.0, 11}, PlotCase{"minusInfinity", -kInf, 1.0, 0.0, 0.0, 109},
        PlotCase{"huge", 1e300, 1.0, 0.0, 0.0, 11}, PlotCase{"hugeNegative", -1e300, 1.0, 0.0, 0.0, 109},
        PlotCase{"justPastInt32", 3e9, 1.0, 0.0, 0.0, 11}, PlotCase{"infiniteScale", 1.0, kInf, 0.0, 0.0, 11},
        PlotCase{"nanOffset", 1.0, 1.0, kNaN, 0.0, 110}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlotYExtremes, GraphEdgesAtIntegerLimitsDoNotOverflow) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(TrendBuffer::plotYOf(-kInf, 1.0, 0.0, 0.0, 0, hi), hi - 1);
    EXPECT_EQ(TrendBuffer::plotYOf(kInf, 1.0, 0.0, 0.0, lo, lo), lo + 1);
    // With top and bottom both at the largest int32, there is no pixel below the top edge, so the
    // result stays at hi instead of overflowing.
    EXPECT_EQ(TrendBuffer::plotYOf(kInf, 1.0, 0.0, 0.0, hi, hi), hi);
}

TEST_F(TrendBufferTest, RawValueKeepsWhatWasWrittenWhilePlotIsClamped) {
    TrendGraphSetup s = graph(0, 9, 0, 200);
    // Channels 0 and 1 of card 0 get a full scale of 100. The plot uses the clamped values, 150 as
    // 100 and -5 as 0, giving 200 - 100 = 100 and 200 - 0 = 200, while the raw read must return
    // 150 and -5.
    s.fullScale[0][0] = 100.0;
    s.fullScale[1][0] = 100.0;
    ASSERT_EQ(buffer.start(s, cards02), 1);
    TrendSample sample = column(0.0);
    sample.value[0][0] = 150.0;
    sample.value[1][0] = -5.0;
    ASSERT_EQ(buffer.write(sample, 0, cards02), 1);

    const ColumnRead plot = readColumn(buffer, 0, 0);
    EXPECT_EQ(plot.plotY[0], 100);
    EXPECT_EQ(plot.plotY[1], 200);
    const DataRead data = readData(buffer, 0, 0);
    EXPECT_EQ(data.raw[0], 150.0);
    EXPECT_EQ(data.raw[1], -5.0);
}

// The raw read passes on the stored flag for columns written so far in a running graph, or for a
// graph that has been filled; otherwise it reports 1. The plot read returns the stored flag in
// either case.
TEST_F(TrendBufferTest, RawReadNoDataDependsOnWhetherColumnWasWritten) {
    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    writeColumns(0, 2, cards02);  // stored flags are 0
    EXPECT_EQ(readData(buffer, 1, 0).noData[5], 0);
    EXPECT_EQ(readData(buffer, 2, 0).noData[5], 1) << "at the write position";
    EXPECT_EQ(readData(buffer, 4, 0).noData[5], 1);

    ASSERT_EQ(buffer.stop(), 1);
    for (int x = 0; x <= 4; ++x) {
        EXPECT_EQ(readData(buffer, x, 0).noData[5], 1) << "never filled, stopped: " << x;
    }
    EXPECT_EQ(readColumn(buffer, 1, 0).noData[5], 0) << "the plot read keeps the stored flag";

    // This run fills all five columns before it stops, and the full state outlives the stop, so
    // the stored 0 flags show through.
    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    writeColumns(0, 5, cards02);
    ASSERT_EQ(buffer.stop(), 1);
    for (int x = 0; x <= 4; ++x) {
        EXPECT_EQ(readData(buffer, x, 0).noData[5], 0) << "full, stopped: " << x;
    }
}

TEST_F(TrendBufferTest, NoDataFlagsOfSampleAreStored) {
    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    TrendSample s = column(0.0);
    s.noData[7][2] = 1;
    ASSERT_EQ(buffer.write(s, 0, cards02), 1);
    EXPECT_EQ(readColumn(buffer, 0, 2).noData[7], 1);
    EXPECT_EQ(readColumn(buffer, 0, 2).noData[6], 0);
    EXPECT_EQ(readData(buffer, 0, 2).noData[7], 1);
}

// The usage table passed to each call decides which cards that call touches: card 1 keeps its
// cells through a later start and through writes that leave it out.
TEST_F(TrendBufferTest, CardsNotInUseAreNeitherClearedNorWritten) {
    const UnitAddressTable all = cardsInUse({0, 1, 2, 3});
    ASSERT_EQ(buffer.start(graph(0, 4), all), 1);
    writeColumns(0, 7, all);  // card 1 holds writes 2..6 after two scrolls
    ASSERT_EQ(buffer.stop(), 1);

    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    for (int x = 0; x <= 4; ++x) {
        // Raw values come back even where the raw read flags no data, which is how the old cells
        // of card 1 can be seen right after the start.
        EXPECT_EQ(writeIn(x, 1), 1000.0 * (x + 2)) << "not cleared: " << x;
        EXPECT_EQ(readData(buffer, x, 0).raw[0], 0.0) << "card in use cleared: " << x;
        EXPECT_EQ(readColumn(buffer, x, 0).noData[0], 1);
    }
    writeColumns(100, 7, cards02);  // fills and scrolls cards 0 and 2 only
    for (int x = 0; x <= 4; ++x) {
        EXPECT_EQ(writeIn(x, 1), 1000.0 * (x + 2)) << "not written nor scrolled: " << x;
        EXPECT_EQ(writeIn(x, 0), 1000.0 * (x + 102)) << x;
    }
}

TEST_F(TrendBufferTest, CardJoiningMidRunScrollsOnlyWhileInUse) {
    ASSERT_EQ(buffer.start(graph(0, 2), cardsInUse({0, 1})), 1);
    writeColumns(0, 3, cardsInUse({0, 1}));  // full: both hold writes 0,1,2
    writeColumns(3, 2, cardsInUse({0}));     // card 0 scrolls twice, card 1 stays
    // Card 1 missed two scrolls, so this write moves it by one column only, from writes 0, 1, 2 to
    // 1, 2, 5. Card 0 goes from 2, 3, 4 to 3, 4, 5, and columns 0 and 1 now show different writes
    // on the two cards.
    writeColumns(5, 1, cardsInUse({0, 1}));
    EXPECT_EQ(writeIn(0, 0), 3000.0);
    EXPECT_EQ(writeIn(2, 0), 5000.0);
    EXPECT_EQ(writeIn(0, 1), 1000.0);
    EXPECT_EQ(writeIn(1, 1), 2000.0);
    EXPECT_EQ(writeIn(2, 1), 5000.0);
}

TEST_F(TrendBufferTest, StartAfterStopClearsMarkersButKeepsColumnTimes) {
    platform::LocalTime t{2026, 3, 2, 4, 5, 6, 7, 8};
    clock.setLocal(t);
    ASSERT_EQ(buffer.start(graph(0, 3), cards02), 1);
    writeColumns(1, 4, cards02);  // full; markers 1..4
    clock.advance(std::chrono::seconds(1));
    writeColumns(5, 1, cards02);  // scroll: newest at column 3
    ASSERT_EQ(buffer.stop(), 1);
    EXPECT_EQ(readColumn(buffer, 3, 0).time.second, 8);
    EXPECT_EQ(readColumn(buffer, 2, 0).time.second, 7);
    EXPECT_EQ(readColumn(buffer, 3, 0).marker, 5);

    // The new graph starts at column 1, yet times are still read at the columns they had when the
    // old run stopped; the scroll of that run must not shift them.
    ASSERT_EQ(buffer.start(graph(1, 5), cards02), 1);  // other edges
    const ColumnRead c0 = readColumn(buffer, 0, 0);
    EXPECT_EQ(c0.time.year, 2026);
    EXPECT_EQ(c0.time.month, 3);
    EXPECT_EQ(c0.time.day, 4);
    EXPECT_EQ(c0.time.hour, 5);
    EXPECT_EQ(c0.time.minute, 6);
    EXPECT_EQ(c0.time.second, 7);
    EXPECT_EQ(c0.time.milliseconds, 8);
    EXPECT_EQ(readColumn(buffer, 3, 0).time.second, 8) << "times stay at their columns";
    for (int x = 0; x < 6; ++x) EXPECT_EQ(readColumn(buffer, x, 0).marker, 0) << x;

    std::int32_t depth = -1;
    buffer.depth(&depth);
    EXPECT_EQ(depth, 1) << "writing restarts at the new left edge";
    writeColumns(9, 1, cards02);
    EXPECT_EQ(writeIn(1), 9000.0);
}

TEST_F(TrendBufferTest, DuplicateStartIsRefusedAndLeavesRunUntouched) {
    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    writeColumns(0, 2, cards02);
    // Graph and table differ from the running ones so that a takeover would show: depth would no
    // longer be 2, or write 1 would be gone from column 1.
    EXPECT_EQ(buffer.start(graph(0, 9), cardsInUse({0, 1, 2, 3})), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Duplicate command.(1)");
    EXPECT_EQ(boxes.boxes()[0].caption, "Error");
    EXPECT_EQ(writeIn(1), 1000.0);
    std::int32_t depth = -1;
    buffer.depth(&depth);
    EXPECT_EQ(depth, 2);
}

// A message box that fails to show (its handler throws) must come back as
// the call's result: nothing may escape through the C interface or stop the
// library from loading.
TEST(TrendBufferBoxes, ABoxThatCannotBeShownLeavesTheResultAndTheRun) {
    RecordingMessageHandler boxes;
    ScopedMessageHandler scoped(boxes);
    boxes.onShow([](const platform::MessageBox&) { throw std::runtime_error("no display"); });

    // The constructor itself shows the box for the failed storage, so the throw must not leave it,
    // or there would be no object to ask for its state.
    TrendBuffer failed(TrendBuffer::AllocationFault::CellStorage);
    EXPECT_EQ(failed.storageState(), TrendBuffer::StorageState::Failed);

    TrendBuffer buffer;
    const UnitAddressTable t = cardsInUse({0});
    ASSERT_EQ(buffer.start(graph(0, 4), t), 1);
    ASSERT_EQ(buffer.write(column(1000.0), 1, t), 1);
    EXPECT_EQ(buffer.start(graph(0, 9), t), 0);
    EXPECT_EQ(boxes.texts(),
              (std::vector<std::string>{"Memory allocate error.(3)(QueltTrlogMl.dll)", "Duplicate command.(1)"}));
    EXPECT_TRUE(buffer.running());
    EXPECT_EQ(readData(buffer, 0, 0).raw[0], 1000.0);
}

TEST_F(TrendBufferTest, WriteAndStopWhileStoppedChangeNothing) {
    EXPECT_EQ(buffer.stop(), 0);
    EXPECT_EQ(buffer.write(column(1.0), 1, cards02), 0);
    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    writeColumns(3, 1, cards02);
    ASSERT_EQ(buffer.stop(), 1);
    EXPECT_EQ(buffer.stop(), 0);
    EXPECT_EQ(buffer.write(column(5.0), 1, cards02), 0);
    std::int32_t depth = -1;
    buffer.depth(&depth);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(writeIn(0), 3000.0);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(TrendBufferTest, ReadsOutsideStorageAreRefusedAsNoData) {
    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    writeColumns(0, 5, cards02);
    struct Case {
        int column;
        int card;
    };
    // The bounds are columns 0 to 1999 and cards 0 to 3. The cases step just outside them and add
    // far values, where index arithmetic done before the range check could overflow.
    for (Case c : {Case{-1, 0}, Case{2000, 0}, Case{0, 4}, Case{0, 255}, Case{-2147483647, 3}}) {
        const ColumnRead r = readColumn(buffer, c.column, c.card);
        EXPECT_EQ(r.result, 0) << c.column << "/" << c.card;
        // The helpers start their flags at 0 and the marker at -1, so these values must have been
        // written by the refused read itself.
        EXPECT_EQ(r.noData[0], 1);
        EXPECT_EQ(r.marker, 0);
        const DataRead d = readData(buffer, c.column, c.card);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.noData[11], 1);
    }
    std::int32_t plotY[12], noData[12], marker;
    EXPECT_EQ(buffer.readColumn(0, plotY, noData, &marker, nullptr, 0), 0);
    EXPECT_EQ(buffer.readNewest(plotY, noData, &marker, nullptr, nullptr, 0), 0);
    EXPECT_EQ(buffer.readData(0, nullptr, noData, 0), 0);
    EXPECT_EQ(buffer.depth(nullptr), 0);
    EXPECT_EQ(readColumn(buffer, 1999, 3).result, 1) << "last column, last card";
}

TEST_F(TrendBufferTest, GraphEdgesAreBoundedToStorage) {
    ASSERT_EQ(buffer.start(graph(1990, 5000), cards02), 1);
    writeColumns(0, 10, cards02);
    std::int32_t depth = -1;
    buffer.depth(&depth);
    EXPECT_EQ(depth, TrendBuffer::kFull) << "right edge bounded to 1999";
    writeColumns(10, 1, cards02);
    EXPECT_EQ(writeIn(1999), 10000.0);
    ASSERT_EQ(buffer.stop(), 1);

    ASSERT_EQ(buffer.start(graph(-50, -10), cards02), 1);  // empty graph at column 0
    // In a one-column graph the first write fills it and the second replaces it, so column 0 ends
    // with write 21.
    writeColumns(20, 2, cards02);
    EXPECT_EQ(writeIn(0), 21000.0);
    ASSERT_EQ(buffer.stop(), 1);

    ASSERT_EQ(buffer.start(graph(8, 3), cards02), 1);  // right before left: one column
    writeColumns(30, 2, cards02);
    EXPECT_EQ(writeIn(8), 31000.0);
}

TEST(TrendBufferStorage, FailedAllocationShowsItsBoxAndRefusesEveryCall) {
    struct Case {
        TrendBuffer::AllocationFault fault;
        const char* text;
    };
    for (Case c : {Case{TrendBuffer::AllocationFault::ColumnStorage, "Memory allocate error.(2)(QueltTrlogMl.dll)"},
                   Case{TrendBuffer::AllocationFault::CellStorage, "Memory allocate error.(3)(QueltTrlogMl.dll)"}}) {
        RecordingMessageHandler boxes;
        ScopedMessageHandler scoped(boxes);
        TrendBuffer buffer(c.fault);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, c.text);
        EXPECT_EQ(boxes.boxes()[0].caption, "Error");
        EXPECT_EQ(buffer.storageState(), TrendBuffer::StorageState::Failed);

        const UnitAddressTable t = cardsInUse({0});
        EXPECT_EQ(buffer.start(graph(0, 4), t), 0);
        EXPECT_EQ(buffer.write(column(1.0), 0, t), 0);
        EXPECT_EQ(buffer.stop(), 0);
        EXPECT_EQ(readColumn(buffer, 0, 0).result, 0);
        EXPECT_EQ(readData(buffer, 0, 0).result, 0);
        // Starts from a value no graph position here would give, to show that a refused call
        // leaves the output alone.
        std::int32_t depth = -7;
        EXPECT_EQ(buffer.depth(&depth), 0);
        EXPECT_EQ(depth, -7);
        EXPECT_EQ(boxes.boxes().size(), 1u) << "no duplicate-start box either";
    }
}

TEST_F(TrendBufferTest, CardNeverInUseReadsAsNoData) {
    ASSERT_EQ(buffer.start(graph(0, 4), cards02), 1);
    // Cards 0 and 2 fill the graph while card 3 keeps its initial flags of 1. Its read still
    // succeeds because column and card lie within the storage.
    writeColumns(0, 5, cards02);
    const ColumnRead r = readColumn(buffer, 2, 3);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.noData[0], 1);
    EXPECT_EQ(r.marker, 2) << "the column's marker is shared by all cards";
}

}  // namespace
}  // namespace quelt::recording
