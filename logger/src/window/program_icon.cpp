/*
 * Paints from back to front, so the two curves lie over the grid lines and the frame.
 */
#include "window/program_icon.h"

namespace quelt::logger {

ui::PixelBuffer programIcon() {
    constexpr int n = kProgramIconSize;
    ui::PixelBuffer icon(n, n, ui::rgb(0, 0, 0));
    const ui::Colour grid = ui::rgb(90, 90, 90);
    for (int y = n / 4; y < n; y += n / 4) icon.drawLine(1, y, n - 2, y, grid);
    icon.frameRect({0, 0, n, n}, ui::rgb(190, 190, 190));
    // A quiet channel and one that rose into its alarm range.
    const int calm[] = {20, 21, 19, 20, 22, 21, 20, 19, 20};
    const int rising[] = {26, 25, 24, 22, 17, 12, 9, 6, 5};
    // Nine points make eight segments, at x = 2, 5, 8 and so on up to 29. Only calm is counted, so
    // rising must have as many points.
    constexpr int steps = sizeof calm / sizeof calm[0] - 1;
    for (int i = 0; i < steps; ++i) {
        const int x0 = 2 + i * (n - 5) / steps, x1 = 2 + (i + 1) * (n - 5) / steps;
        icon.drawLine(x0, calm[i], x1, calm[i + 1], ui::rgb(50, 255, 50));
        icon.drawLine(x0, rising[i], x1, rising[i + 1], ui::rgb(255, 50, 50));
    }
    return icon;
}

}  // namespace quelt::logger
