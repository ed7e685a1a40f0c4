// What the trend graph view keeps between its calls: the plot and axis
// rectangles, the grid, the channel colours and what the picture on the
// plot currently shows of the trend buffer.
#pragma once

#include <array>
#include <cstdint>

#include "QueltApi.h"
#include "quelt/ui/dialog_template.h"

namespace quelt::logger {

// The rectangles are client rectangles: x and y are 0, width and height the
// surface's size, so their right and bottom edges are the width and height.
inline int rightOf(const ui::Rect& r) { return r.x + r.width; }
inline int bottomOf(const ui::Rect& r) { return r.y + r.height; }

// x of every channel's newest point while the picture has none.
constexpr std::array<int, kChannels> noPlotPoints() {
    std::array<int, kChannels> x{};
    x.fill(-1);
    return x;
}

struct GraphState {
    ui::Rect graphRect;      // plot area 1505, in its own pixels
    ui::Rect timeAxisRect;   // time strip 1506
    ui::Rect valueAxisRect;  // percentage strip 1507
    int gridStep = 0;
    std::array<int, 4> gridRows{};   // y of the grid lines, lowest first
    std::array<int, 6> labelRows{};  // y of "100%" ... "0%"
    std::array<ui::Colour, kChannels> channelColours{};
    ui::Colour graphBackground{};
    ui::Colour gridPen{};    // colour of the grid lines
    int timeLabelReach = 0;  // columns a time label reaches right of its own

    // The picture on the plot, so that each plot step adds only what the
    // trend buffer gained since and stays equal to a full redraw.
    // lastPlotX/lastPlotY: the newest point drawn of each channel on the
    // picture (x -1: the channel has no point on it).
    std::array<int, kChannels> lastPlotX = noPlotPoints();
    std::array<int, kChannels> lastPlotY{};
    bool pictureKnown = false;            // false: the next plot step redraws everything
    int drawnColumns = 0;                 // buffer columns shown while it fills
    bool pictureFull = false;             // the picture shows a full buffer
    std::uint16_t leftColumnMask = 0;     // channels with a point in column 0
    std::uint16_t seenMarkerCounter = 0;  // trend writes counted when last in step
    bool writesCounted = false;           // the writer of this run counts its writes
};

}  // namespace quelt::logger
