// What the trend graph view keeps between its calls: the plot and axis
// rectangles, the grid, the channel colours and the last drawn point of each
// channel.
#pragma once

#include <array>

#include "quelt/ui/dialog_template.h"

namespace quelt::logger {

struct GraphState {
    ui::Rect graphRect;      // plot area 1505, in its own pixels
    ui::Rect timeAxisRect;   // time strip 1506
    ui::Rect valueAxisRect;  // percentage strip 1507
    int gridStep = 0;
    std::array<int, 4> gridRows{};
    std::array<ui::Colour, 12> channelColours{};
    ui::Colour graphBackground{};
    std::array<int, 12> lastY{};      // last drawn y of each channel
    std::array<int, 12> labelRows{};  // y of the percentage labels
};

} // namespace quelt::logger
