// The trend graph: plot area, percentage strip and time strip.
//
// The picture always equals what a full redraw of the trend buffer would
// draw: column x of the buffer at x of the plot, every column inside the
// plot. A plot step therefore repaints only the few columns a full redraw
// would have drawn differently since the last step: the new column and its
// neighbour, and after a one-pixel scroll also the left edge, where a
// line's start has just left the picture. Only those columns are
// invalidated: the scroll itself is handed on as a scroll, so a backend that
// keeps what it showed moves that instead of converting it all again.
#include "graph/trend_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "QueltTrlogMl.h"
#include "app/main_dialog.h"
#include "quelt/ui/font_text.h"
#include "window/control_ids.h"

namespace quelt::logger {

namespace {

constexpr std::array<ui::Colour, kChannels> kChannelColours = {
    ui::rgb(255, 255, 0),   ui::rgb(0, 255, 0),     ui::rgb(0, 255, 255),   ui::rgb(255, 0, 0),
    ui::rgb(255, 0, 255),   ui::rgb(30, 30, 255),   ui::rgb(255, 255, 255), ui::rgb(127, 255, 127),
    ui::rgb(255, 127, 127), ui::rgb(255, 127, 255), ui::rgb(255, 255, 127), ui::rgb(0, 127, 255),
};
constexpr ui::Colour kGridColour = ui::rgb(80, 80, 80);
constexpr ui::Colour kBackground = ui::rgb(0, 0, 0);
constexpr ui::Colour kPercentText = ui::rgb(50, 255, 50);
constexpr ui::Colour kTimeText = ui::rgb(255, 255, 255);
// The graph font: the fixed-pitch Gothic, 13 pixels high.
const ui::TextFont kGraphFont{"MS ゴシック", 13};
constexpr std::array<const char*, 6> kPercentLabels = {"100%", "80%", "60%", "40%", "20%", "0%"};
// A time label ends a little left of its marker column, above the strip's bottom.
constexpr int kTimeLabelLeft = 55;
constexpr int kTimeLabelUp = 15;
// The hand-off counts trend writes in markerCounter, 0 to 256 and round.
constexpr int kMarkerPeriod = 257;

struct Column {
    std::int32_t plotY[kChannels]{};
    std::int32_t noData[kChannels]{};
    std::int32_t marker = 0;
    SystemTime time{};
};

Column readColumn(int x, std::uint8_t card) {
    Column c;
    bQueltReadGraphicBufferMl(x, c.plotY, c.noData, &c.marker, &c.time, card);
    return c;
}

// Channels drawn in a column: in use and holding data.
std::uint16_t drawnMask(const Column& c, std::uint16_t enabled) {
    std::uint16_t mask = 0;
    for (int k = 0; k < kChannels; ++k)
        if (c.noData[k] == 0) mask |= static_cast<std::uint16_t>(1u << k);
    return mask & enabled;
}

bool has(std::uint16_t mask, int k) { return (mask >> k) & 1u; }

class Painter {
public:
    Painter(CVANOMFCDlg& dlg, std::uint16_t enabled)
        : dlg_(dlg),
          s_(dlg.ws()),
          g_(s_.graph),
          plot_(dlg.surface(kGraphPlot)),
          time_(dlg.surface(kGraphTimeStrip)),
          value_(dlg.surface(kGraphPercentStrip)),
          card_(s_.displayedCard),
          enabled_(enabled) {}

    bool ready() const { return plot_ && time_ && value_ && width() > 0 && height() > 0; }
    int width() const { return g_.graphRect.width; }
    int height() const { return g_.graphRect.height; }

    // Black plot and time strip with the grid: the picture of an empty buffer.
    void clearPlot() {
        plot_->fillRect(g_.graphRect, g_.graphBackground);
        const ui::Rect t = g_.timeAxisRect;
        time_->fillRect({t.x, t.y, t.width + 1, t.height}, g_.graphBackground);
        for (int y : g_.gridRows) plot_->drawLine(rightOf(g_.graphRect), y, g_.graphRect.x, y, g_.gridPen);
        forgetPicture();
    }

    void drawPercentLabels() {
        value_->fillRect(g_.valueAxisRect, g_.graphBackground);
        for (std::size_t i = 0; i < kPercentLabels.size(); ++i)
            ui::drawFontText(*value_, kGraphFont, g_.valueAxisRect.x + 2, g_.labelRows[i], kPercentLabels[i],
                             kPercentText, kBackground);
    }

    // Everything from the buffer.
    void redrawAll() {
        clearPlot();
        drawPercentLabels();
        std::int32_t depth = 0;
        bQueltGetBufferDepthMl(&depth);
        g_.seenMarkerCounter = s_.markerCounter;
        if (depth > 0) {
            const bool full = depth == QUELT_TREND_FULL;
            const std::uint16_t enabled = enabled_;
            // While filling, the column after the newest is drawn too: it
            // holds no data yet.
            const int last = full ? width() - 1 : std::min(depth, width() - 1);
            for (int x = 0; x <= last; ++x) {
                const Column c = readColumn(x, card_);
                const std::uint16_t mask = drawnMask(c, enabled);
                drawChannels(x, c, mask, 0, width() - 1, g_.lastPlotX, g_.lastPlotY);
                if (x == 0) g_.leftColumnMask = mask;
                if (c.marker == 1) drawTimeLabel(x, c.time);
            }
            g_.pictureFull = full;
            g_.drawnColumns = full ? width() : std::min<int>(depth, width());
        }
        dlg_.invalidate(kGraphPlot);
        dlg_.invalidate(kGraphTimeStrip);
        dlg_.invalidate(kGraphPercentStrip);
    }

    // Adds to the picture what the buffer gained since the last step.
    void plotStep() {
        std::int32_t depth = 0;
        bQueltGetBufferDepthMl(&depth);
        if (depth == 0) return;
        Column newest;
        std::int32_t position = 0;
        bQueltReadGraphicBufferAutoMl(newest.plotY, newest.noData, &newest.marker, &newest.time, &position, card_);
        const int written = (s_.markerCounter - g_.seenMarkerCounter + kMarkerPeriod) % kMarkerPeriod;
        g_.seenMarkerCounter = s_.markerCounter;

        // Set up afresh (a new run, a new window) since the last step: the
        // picture may not be ours any more.
        if (!g_.pictureKnown) return redrawAll();
        if (written > 0) g_.writesCounted = true;
        // A writer that does not count its writes: one column per call.
        const int columns = g_.writesCounted ? written : 1;

        if (position != QUELT_TREND_FULL) {
            if (g_.pictureFull || position + 1 < g_.drawnColumns) return redrawAll();  // a new run, not cleared
            if (position + 1 == g_.drawnColumns) return;                               // nothing new
            addColumns(g_.drawnColumns, position);
            return;
        }
        if (!g_.pictureFull) {
            // The write that filled the buffer went to its last column,
            // the one after those drawn (beyond the plot when the buffer
            // is one column wider). Steps missed: a full redraw.
            if (columns != 1) return redrawAll();
            g_.pictureFull = true;
            if (g_.drawnColumns < width()) addColumns(g_.drawnColumns, g_.drawnColumns);
            return;
        }
        if (columns == 0) return;
        if (columns > 1) return redrawAll();
        scrollOneColumn();
    }

    void clearForStart() {
        clearPlot();
        g_.seenMarkerCounter = s_.markerCounter;
        g_.writesCounted = false;
        dlg_.invalidate(kGraphPlot);
        dlg_.invalidate(kGraphTimeStrip);
    }

private:
    void forgetPicture() {
        g_.pictureKnown = true;
        g_.lastPlotX.fill(-1);
        g_.drawnColumns = 0;
        g_.pictureFull = false;
        g_.leftColumnMask = 0;
    }

    // One column's channel points, as a full redraw draws them: a line from
    // the channel's last y at x - 1, or a lone pixel for its first point.
    void drawChannels(int x, const Column& c, std::uint16_t mask, int clipX0, int clipX1,
                      std::array<int, kChannels>& lastX, std::array<int, kChannels>& lastY) {
        for (int k = 0; k < kChannels; ++k) {
            if (!has(mask, k)) continue;
            const int y = c.plotY[k];
            if (x == 0 || lastX[k] < 0) {
                if (x >= clipX0 && x <= clipX1) plot_->setPixel(x, y, g_.channelColours[k]);
            } else {
                plot_->drawLine(x - 1, lastY[k], x, y, g_.channelColours[k], clipX0, clipX1);
            }
            lastX[k] = x;
            lastY[k] = y;
        }
    }

    int labelReach() const { return g_.timeLabelReach; }

    void drawTimeLabel(int x, const SystemTime& t) {
        const std::string text = fmt::format("{}:{:02}:{:02}", t.hour, t.minute, t.second);
        ui::drawFontText(*time_, kGraphFont, x - kTimeLabelLeft, bottomOf(g_.timeAxisRect) - kTimeLabelUp, text,
                         kTimeText, kBackground);
    }

    // The last column a full redraw of the buffer as the picture knows it draws.
    int lastDrawnColumn() const { return g_.pictureFull ? width() - 1 : std::min(g_.drawnColumns, width() - 1); }

    // Columns a to b of the plot exactly as a full redraw draws them: their
    // pixels come from the lines ending in them and in the column after.
    void repaintColumns(int a, int b, std::uint16_t enabled) {
        a = std::max(a, 0);
        b = std::min(b, width() - 1);
        if (a > b) return;
        plot_->fillRect({a, 0, b - a + 1, height()}, g_.graphBackground);
        for (int y : g_.gridRows) plot_->fillRect({a, y, b - a + 1, 1}, g_.gridPen);
        const int last = lastDrawnColumn();
        if (a > last) return;

        // Each channel's newest point before a.
        std::array<int, kChannels> px;
        std::array<int, kChannels> py{};
        px.fill(-1);
        std::uint16_t wanted = 0;
        for (int k = 0; k < kChannels; ++k) {
            if (g_.lastPlotX[k] < 0) continue;  // no point on the picture at all
            if (g_.lastPlotX[k] < a) {
                px[k] = g_.lastPlotX[k];
                py[k] = g_.lastPlotY[k];
            } else {
                wanted |= static_cast<std::uint16_t>(1u << k);
            }
        }
        wanted &= enabled;
        for (int x = a - 1; x >= 0 && wanted != 0; --x) {
            const Column c = readColumn(x, card_);
            const std::uint16_t found = drawnMask(c, wanted);
            for (int k = 0; k < kChannels; ++k)
                if (has(found, k)) {
                    px[k] = x;
                    py[k] = c.plotY[k];
                }
            wanted = static_cast<std::uint16_t>(wanted & ~found);
        }

        for (int x = a; x <= std::min(b + 1, last); ++x) {
            const Column c = readColumn(x, card_);
            const std::uint16_t mask = drawnMask(c, enabled);
            drawChannels(x, c, mask, a, b, px, py);
            if (x == 0) g_.leftColumnMask = mask;
        }
        for (int k = 0; k < kChannels; ++k)
            if (px[k] > g_.lastPlotX[k]) {
                g_.lastPlotX[k] = px[k];
                g_.lastPlotY[k] = py[k];
            }
    }

    // While the buffer fills: columns from..to are new (normally one).
    void addColumns(int from, int to) {
        const std::uint16_t enabled = enabled_;
        g_.drawnColumns = to + 1;
        repaintColumns(from - 1, to, enabled);
        const ui::Rect t = g_.timeAxisRect;
        time_->fillRect({from, t.y, to - from + 1, t.height}, g_.graphBackground);
        // Labels of earlier columns reaching into the cleared ones too.
        for (int x = std::max(0, from - labelReach()); x <= to && x < width(); ++x) {
            const Column c = readColumn(x, card_);
            if (c.marker == 1) drawTimeLabel(x, c.time);
        }
        dlg_.invalidate(kGraphPlot, {from - 1, 0, to - from + 2, height()});
        dlg_.invalidate(kGraphTimeStrip, {from - kTimeLabelLeft, t.y, to - from + kTimeLabelLeft + 1, t.height});
    }

    // One write on a full buffer: everything moves one column left and the
    // newest column shows in the plot's last column.
    void scrollOneColumn() {
        const int w = width();
        const std::uint16_t enabled = enabled_;
        // A backend that keeps what it showed moves it along with the
        // pixels: only the columns repainted below are new to it.
        plot_->copyRect({1, 0, w, height()}, 0, 0);
        dlg_.scrolled(kGraphPlot, g_.graphRect, -1);
        const ui::Rect t = g_.timeAxisRect;
        time_->copyRect({t.x + 1, t.y, t.width, t.height}, t.x, t.y);
        dlg_.scrolled(kGraphTimeStrip, t, -1);
        const int timeCleared = std::min(w - 1, rightOf(t) - 1);
        time_->fillRect({timeCleared, t.y, t.width + 1, t.height}, g_.graphBackground);
        int timeChanged = timeCleared;
        for (int k = 0; k < kChannels; ++k)
            if (g_.lastPlotX[k] >= 0) --g_.lastPlotX[k];

        // A channel whose point just left the picture: its next line
        // starts nowhere now, so the redraw shows a lone pixel there.
        std::vector<std::pair<int, int>> spans = {{0, 0}, {w - 2, w - 1}};
        std::uint16_t gone = g_.leftColumnMask;
        for (int x = 0; x < w - 1 && gone != 0; ++x) {
            const std::uint16_t found = drawnMask(readColumn(x, card_), gone);
            if (found != 0 && x > 0) spans.push_back({x - 1, x});
            gone = static_cast<std::uint16_t>(gone & ~found);
        }
        std::sort(spans.begin(), spans.end());
        int from = spans.front().first, to = spans.front().second;
        for (std::size_t i = 1; i <= spans.size(); ++i) {
            if (i < spans.size() && spans[i].first <= to + 1) {
                to = std::max(to, spans[i].second);
                continue;
            }
            repaintColumns(from, to, enabled);
            dlg_.invalidate(kGraphPlot, {from, 0, to - from + 1, height()});
            if (i < spans.size()) std::tie(from, to) = spans[i];
        }
        // The labels reaching into the time strip's last column, whose
        // pixels the scroll had no source for (the newest label among them).
        for (int x = std::max(0, std::min(w - 1, rightOf(t) - 1 - labelReach())); x < w; ++x) {
            const Column c = readColumn(x, card_);
            if (c.marker == 1) {
                drawTimeLabel(x, c.time);
                timeChanged = std::min(timeChanged, x - kTimeLabelLeft);
            }
        }
        dlg_.invalidate(kGraphTimeStrip, {timeChanged, t.y, rightOf(t) - timeChanged, t.height});
    }

    CVANOMFCDlg& dlg_;
    WorkingState& s_;
    GraphState& g_;
    ui::PixelBuffer* plot_;
    ui::PixelBuffer* time_;
    ui::PixelBuffer* value_;
    std::uint8_t card_;
    std::uint16_t enabled_;  // the channels in use: cannot change within one drawing step
};

ui::Rect clientRect(const ui::PixelBuffer* surface) {
    return surface ? ui::Rect{0, 0, surface->width(), surface->height()} : ui::Rect{};
}

}  // namespace

void CVANOMFCDlg::SetupGraph() {
    GraphState& g = ws().graph;
    g.graphRect = clientRect(surface(kGraphPlot));
    g.gridStep = g.graphRect.height / 5;
    g.gridRows = {4 * g.gridStep, 3 * g.gridStep, 2 * g.gridStep, g.gridStep};
    g.gridPen = kGridColour;
    g.timeAxisRect = clientRect(surface(kGraphTimeStrip));
    g.valueAxisRect = clientRect(surface(kGraphPercentStrip));
    g.channelColours = kChannelColours;
    g.graphBackground = kBackground;
    // How many columns right of its own column a time label reaches.
    const int widest = std::max(ui::fontTextWidth(kGraphFont, "00:00:00"), ui::fontTextWidth(kGraphFont, "23:59:59"));
    g.timeLabelReach = std::max(0, widest - kTimeLabelLeft - 1);
    g.pictureKnown = false;
    const int e = g.valueAxisRect.height / 5;
    g.labelRows = {7, e - 7, 2 * e - 7, 3 * e - 7, 4 * e - 7, 5 * e - 14};
}

namespace {

// The channels of the displayed card in use; the test fetches the card's
// record into workRecord, as every channel test does.
std::uint16_t enabledChannels(CVANOMFCDlg& dlg) {
    std::uint16_t mask = 0;
    for (std::uint8_t k = 0; k < kChannels; ++k)
        if (dlg.IsChannelEnabled(k, dlg.ws().displayedCard) == 1) mask |= static_cast<std::uint16_t>(1u << k);
    return mask;
}

}  // namespace

void CVANOMFCDlg::RedrawGraph() {
    if (ws().windowShown == 0) return;
    Painter painter(*this, enabledChannels(*this));
    if (painter.ready()) painter.redrawAll();
}

int CVANOMFCDlg::PlotGraphColumn() {
    if (ws().windowShown == 0) return 1;
    Painter painter(*this, enabledChannels(*this));
    if (painter.ready()) painter.plotStep();
    return 1;
}

void CVANOMFCDlg::OnGraphClick(int x, int y) {
    WorkingState& s = ws();
    if (s.AppState != kMeasuring && s.AppState != kBusyMeasuring) return;
    // The click comes in the plot's own pixels, the same as its columns.
    const ui::Rect& plot = s.graph.graphRect;
    if (x < plot.x || x >= rightOf(plot) || y < plot.y || y >= bottomOf(plot)) return;
    double values[kChannels]{};
    std::int32_t noData[kChannels]{};
    bQueltReadGraphicDataMl(x - plot.x, values, noData, s.displayedCard);
    for (std::uint8_t k = 0; k < kChannels; ++k) {
        std::string text;
        if (IsChannelEnabled(k, s.displayedCard) == 1)
            text = k < kAnalogChannels && noData[k] == 1 ? "--" : fmt::format("{:.2f}", values[k]);
        setText(kReadoutLabel0 + k, text);
    }
}

void clearGraphForStart(CVANOMFCDlg& dlg) {
    Painter painter(dlg, 0);
    if (painter.ready()) painter.clearForStart();
}

}  // namespace quelt::logger
