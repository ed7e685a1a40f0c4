// The real program's trend plot in ring-buffer mode with two cards: each
// card's line is drawn from its own rows, one column a row, whichever card
// is shown. Channel 0 of each unit plays a sine; every other channel is out
// of use, so channel 0's yellow line is all the plot shows besides its grid.
#include <fstream>

#include "ring_program.h"

namespace quelt::logger::testing {
namespace {

#ifdef QUELT_HAVE_XTEST

// Pixels of the 24-bit Xvfb screen, 0xRRGGBB.
constexpr unsigned long kChannel0Colour = 0xFFFF00;  // yellow
constexpr unsigned long kGridColour = 0x505050;

// A screen rectangle's pixels, row by row.
struct Picture {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned long> pixels;

    unsigned long at(int column, int row) const {
        return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(column)];
    }
    // A binary PPM, as the other window tests leave theirs.
    bool save(const fs::path& file) const {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << width << ' ' << height << "\n255\n";
        for (unsigned long p : pixels)
            out.put(static_cast<char>((p >> 16) & 0xFF))
                .put(static_cast<char>((p >> 8) & 0xFF))
                .put(static_cast<char>(p & 0xFF));
        return static_cast<bool>(out);
    }
};

Picture grab(const std::string& displayName, int x, int y, int width, int height) {
    return {x, y, width, height, grabArea(displayName, x, y, width, height)};
}

// The plot's own pixels (its surface, without the border round it) found on
// the screen: its grid lines span its whole width at a fifth, two fifths ...
// of its height, and it reaches up and down from them as far as rows are
// mostly its black, its grid and its line. Empty when no grid is found.
Picture plotOn(const std::string& displayName) {
    constexpr int kMargin = 8;
    const Picture around = grab(displayName, ui::toPixels(159) - kMargin, ui::toPixels(18) - kMargin,
                                ui::toPixels(681) + 2 * kMargin, ui::toPixels(426) + 2 * kMargin);
    if (around.pixels.empty()) return {};
    std::vector<int> gridRows;
    int left = around.width, right = -1;
    for (int row = 0; row < around.height; ++row) {
        int count = 0, first = around.width, last = -1;
        for (int column = 0; column < around.width; ++column)
            if (around.at(column, row) == kGridColour) {
                ++count;
                first = std::min(first, column);
                last = column;
            }
        if (count > around.width / 2) {
            gridRows.push_back(row);
            left = std::min(left, first);
            right = std::max(right, last);
        }
    }
    if (gridRows.size() != 4u) return {};
    // The border's rounded corners reach a few pixels into the plot's
    // corners: a row of the plot is one most of whose pixels are the plot's.
    const auto plotRow = [&](int row) {
        int plot = 0;
        for (int column = left; column <= right; ++column) {
            const unsigned long p = around.at(column, row);
            if (p == 0 || p == kGridColour || p == kChannel0Colour) ++plot;
        }
        return plot > (right - left + 1) / 2;
    };
    int top = gridRows.front(), bottom = gridRows.back();
    while (top > 0 && plotRow(top - 1)) --top;
    while (bottom + 1 < around.height && plotRow(bottom + 1)) ++bottom;
    return grab(displayName, around.x + left, around.y + top, right - left + 1, bottom - top + 1);
}

// Channel 0's line as the plot shows it, column by column: the rows its
// pixels span in each column (a line drawn from the column before splits
// a jump between the two).
struct Line {
    struct Span {
        int top = -1;  // -1: the column holds no point of the line
        int bottom = -1;
        bool operator==(const Span&) const = default;
    };
    std::vector<Span> columns;

    explicit Line(const Picture& plot) : columns(static_cast<std::size_t>(plot.width)) {
        for (int column = 0; column < plot.width; ++column)
            for (int row = 0; row < plot.height; ++row)
                if (plot.at(column, row) == kChannel0Colour) {
                    Span& s = columns[static_cast<std::size_t>(column)];
                    if (s.top < 0) s.top = row;
                    s.bottom = row;
                }
    }
    std::size_t drawnColumns() const {
        return static_cast<std::size_t>(
            std::count_if(columns.begin(), columns.end(), [](Span s) { return s.top >= 0; }));
    }
    // The most consecutive columns in which the line keeps its height.
    std::size_t longestFlatRun() const {
        std::size_t longest = 0, run = 0;
        for (std::size_t x = 0; x < columns.size(); ++x) {
            if (columns[x].top < 0) {
                run = 0;
                continue;
            }
            run = x > 0 && columns[x] == columns[x - 1] ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        return longest;
    }
};

class RingTrendInTheProgram : public RingUnitsInTheProgram {
protected:
    // Channel 0 alone on the plot, its sine spanning 10 % to 90 % of the
    // plot's height (0-1000 is its full height) and moving by at least a
    // pixel every few columns: 200 columns a period for card 0, 160 for
    // card 1.
    void configure() override {
        for (std::uint8_t c = 0; c < cards(); ++c) {
            unit(c).setAnalog(0, simulator::Signal::sine(500, 400, c == 0 ? 2.0 : 1.6));
            for (int k = 1; k < kChannels; ++k) records[c].sensorType[k] = 0;
        }
    }

    // "+" shows the next card once its click changes the card address label.
    bool showNextCard() {
        const auto address = [&] {
            return grabArea(display->name(), ui::toPixels(22), ui::toPixels(333), ui::toPixels(93), ui::toPixels(14));
        };
        for (const auto end = Clock::now() + 20s; Clock::now() < end;) {
            const auto before = address();
            clickAt(display->name(), ui::toPixels(6 + 7), ui::toPixels(334 + 5));
            std::this_thread::sleep_for(1s);
            if (address() != before) return true;
        }
        return false;
    }

    static fs::path artifact(const std::string& name) {
        const fs::path folder = fs::path(QUELT_BINARY_DIR) / "artifacts";
        fs::create_directories(folder);
        return folder / name;
    }
};

// Two cards measuring in ring-buffer mode, 100 rows a second, banks of 128
// rows collected from each unit in turn. After 13 s, with the plot full and
// scrolling, card 0's line (shown first) and then card 1's ("+") each move
// within every 40 columns, as their sines do: a line drawn from another
// card's rows would repeat the last row of the card's bank for as many
// columns as the other card's bank has rows.
TEST_F(RingTrendInTheProgram, EachCardsLineFollowsItsOwnRows) {
    std::this_thread::sleep_for(13s);
    const Picture card0 = plotOn(display->name());
    ASSERT_FALSE(card0.pixels.empty()) << "the plot's grid was not found";
    ASSERT_TRUE(showNextCard()) << "\"+\" did not show card 1";
    const Picture card1 = plotOn(display->name());
    ASSERT_FALSE(card1.pixels.empty()) << "the plot's grid was not found";
    const fs::path shots[] = {artifact("ring_trend_card0.ppm"), artifact("ring_trend_card1.ppm")};
    EXPECT_TRUE(card0.save(shots[0]));
    EXPECT_TRUE(card1.save(shots[1]));

    const Line lines[] = {Line(card0), Line(card1)};
    std::printf(
        "[ measured ] plot %dx%d at (%d, %d); card 0: line in %zu columns, longest flat run %zu; card 1: line in "
        "%zu columns, longest flat run %zu; pictures %s, %s\n",
        card0.width, card0.height, card0.x, card0.y, lines[0].drawnColumns(), lines[0].longestFlatRun(),
        lines[1].drawnColumns(), lines[1].longestFlatRun(), shots[0].c_str(), shots[1].c_str());
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(::testing::Message() << "card " << c);
        EXPECT_GE(lines[c].drawnColumns(), lines[c].columns.size() / 2) << "the line fills too little of the plot";
        EXPECT_LT(lines[c].longestFlatRun(), 40u) << "the line holds its height for 40 columns or more";
    }
}

#endif  // QUELT_HAVE_XTEST

}  // namespace
}  // namespace quelt::logger::testing
