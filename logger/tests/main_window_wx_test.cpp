// The main window's template on the wx backend under an X server of the
// test's own: every text of it shows whole at the window's fixed scale, and
// the check box gets the height its toolkit needs.
#include <wx/wx.h>

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_dialog.h"
#include "quelt/ui/dialog.h"
#include "quelt/ui/testing/wx_session.h"
#include "window/control_ids.h"

namespace quelt::logger {
namespace {

constexpr ui::Colour kGreen = ui::rgb(50, 255, 50);
constexpr ui::Colour kBlack = ui::rgb(0, 0, 0);
const ui::FontDesc kLabelFont{"MS ゴシック", 10, false};  // the font start-up gives the channel labels

// Opens the dialog, lets setup fill it, and returns its picture once shown.
std::optional<ui::PixelBuffer> picture(ui::WxBackend& wx, ui::Dialog& dialog, const std::function<void()>& setup = {}) {
    std::optional<ui::PixelBuffer> shot;
    dialog.onTimer([&](int) {
        dialog.killTimer(1);
        shot = wx.capture(dialog);
        dialog.endDialog(ui::kIdOk);
    });
    dialog.open();
    if (setup) setup();
    dialog.setTimer(1, 400);
    dialog.runModal();
    return shot;
}

// Keeps a picture beside the other window tests' pictures, for a person to look at.
void keepPicture(const ui::PixelBuffer& picture, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(QUELT_BINARY_DIR) / "artifacts";
    std::filesystem::create_directories(folder);
    wxImage image(picture.width(), picture.height(), false);
    std::copy(picture.rgbData().begin(), picture.rgbData().end(), image.GetData());
    image.SaveFile(wxString::FromUTF8((folder / name).string()), wxBITMAP_TYPE_PNG);
}

bool green(ui::Colour c) { return c.g > 40 && c.g > c.r + 30 && c.g > c.b + 30; }

// Pixels of the green text in a rectangle (dialog units), antialiased edges
// included; the grey frame around a sunken label is not green.
int ink(const ui::PixelBuffer& shot, const ui::Rect& du) {
    int n = 0;
    for (int y = ui::toPixels(du.y); y < ui::toPixels(du.y + du.height); ++y)
        for (int x = ui::toPixels(du.x); x < ui::toPixels(du.x + du.width); ++x) n += green(shot.pixel(x, y)) ? 1 : 0;
    return n;
}

// The lowest row with green text in a rectangle, -1 when none.
int lowestInk(const ui::PixelBuffer& shot, const ui::Rect& du) {
    for (int y = ui::toPixels(du.y + du.height) - 1; y >= ui::toPixels(du.y); --y)
        for (int x = ui::toPixels(du.x); x < ui::toPixels(du.x + du.width); ++x)
            if (green(shot.pixel(x, y))) return y;
    return -1;
}

// The first and last columns with green text in a rectangle, {-1, -1} when none.
std::pair<int, int> inkColumns(const ui::PixelBuffer& shot, const ui::Rect& du) {
    std::pair<int, int> span{-1, -1};
    for (int x = ui::toPixels(du.x); x < ui::toPixels(du.x + du.width); ++x)
        for (int y = ui::toPixels(du.y); y < ui::toPixels(du.y + du.height); ++y)
            if (green(shot.pixel(x, y))) {
                if (span.first < 0) span.first = x;
                span.second = x;
                break;
            }
    return span;
}

// The columns inside a control's border, in the dialog's picture.
std::pair<int, int> clientColumns(int id) {
    wxWindow* control = wxWindow::FindWindowById(id);
    if (!control) return {-1, -1};
    const int left =
        control->ClientToScreen(wxPoint(0, 0)).x - wxGetTopLevelParent(control)->ClientToScreen(wxPoint(0, 0)).x;
    return {left, left + control->GetClientSize().x - 1};
}

struct TextCase {
    int id;
    const char* text;
    bool labelFont;
    bool wider = false;  // than its control at full size: it has to be drawn smaller
};

// Texts as the program writes them, with underscores and descenders in
// the channel names; the link line as a bank turn writes it.
const TextCase kTexts[] = {
    {kNameLabel0, "Inlet_Pq gy", true},
    {kNameLabel0 + 1, "gy_pq_Jj", true},
    {kValueLabel0, "-122.68", true},
    {kValueLabel0 + 10, "jqy_gJ_pQ", true},  // the one value label a unit lower
    {kReadoutLabel0 + 11, "gy_pq", true},    // the one read-out label a unit lower
    {kLinkLine, "[4:0:1:0] [Current0 Typ0.0 Max0]", false},
    {kGpsReicLine, "GPS:UTC-date[2024/5/17] time[9:41:2.125] \nREIC:info-counter[3]date[2024/5/17] time[9:40:59]",
     false},
    {kCardStatus0, "ID0:-826.4V:25.0℃", false, true},
    {kCardStatus0 + 1, "ID1:-1243.6V:26.5℃", false, true},
    {kCardStatus0 + 2, "ID2:12.1V:25.0℃", false},
    {kCardStatus0 + 3, "ID3:×", false},
    {kCardAddress, " ID3 IP=192:168:100:200", true, true},
    {kErrorCounters, " Cache:[1200] Error:[65535] ShortFile:[1234][1234]", true},
    {kFtpStatusLine, "FTP1[/data/site01]:2[/backup/site01]:[North ridge]", false, true},
    {kFtpResult, "FtpSetCurrentDirectory-Error", false},
};

// wx starts once per process: the tests share one display and backend.
class MainWindowOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new ui::testing::WxSession("logger_main_window_wx_tests"); }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(session_->displayOk()) << "no free display :90-:129 for Xvfb";
        ASSERT_TRUE(session_->ok());
    }
    static ui::WxBackend& wx() { return session_->backend(); }

    static ui::testing::WxSession* session_;
};

ui::testing::WxSession* MainWindowOnScreen::session_ = nullptr;

TEST_F(MainWindowOnScreen, EveryTextShowsWholeInItsControl) {
    ui::Dialog window(mainDialogTemplate());
    const auto fill = [](ui::Dialog& d) {
        for (const TextCase& c : kTexts) {
            if (c.labelFont) d.setFont(c.id, kLabelFont);
            d.setColours(c.id, kGreen, kBlack);
            d.setText(c.id, c.text);
        }
    };
    std::vector<std::pair<int, int>> inside;  // each control's columns inside its border
    const auto shown = picture(wx(), window, [&] {
        fill(window);
        for (const TextCase& c : kTexts) inside.push_back(clientColumns(c.id));
    });
    ASSERT_TRUE(shown.has_value());
    keepPicture(*shown, "tessalog3_main_window_texts.png");

    // The same controls with room to spare: what each text looks like whole.
    ui::DialogTemplate roomy = mainDialogTemplate();
    roomy.width = 820;  // within the display
    roomy.height = 40 * static_cast<int>(std::size(kTexts));
    std::vector<ui::Rect> spacious;
    for (ui::ControlTemplate& t : roomy.controls) {
        t.rect = {0, 0, 0, 0};
        t.style |= ui::kHidden;
    }
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        for (ui::ControlTemplate& t : roomy.controls)
            if (t.id == kTexts[i].id) {
                t.rect = {10, 40 * static_cast<int>(i) + 5, 800, 34};
                t.style &= ~(ui::kHidden | ui::kMultiline);
                spacious.push_back(t.rect);
            }
    ASSERT_EQ(spacious.size(), std::size(kTexts));
    ui::Dialog reference(roomy);
    const auto whole = picture(wx(), reference, [&] { fill(reference); });
    ASSERT_TRUE(whole.has_value());

    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
        const TextCase& c = kTexts[i];
        const ui::Rect at = window.control(c.id)->tpl.rect;
        const int expected = ink(*whole, spacious[i]);
        EXPECT_GT(expected, 20) << c.text;
        // A line too wide for its control runs into the border's inner edge.
        const auto [left, right] = inkColumns(*shown, at);
        EXPECT_GT(left, inside[i].first) << c.text << " runs into the left edge of control " << c.id;
        EXPECT_LT(right, inside[i].second) << c.text << " runs into the right edge of control " << c.id;
        // A text with room at full size is drawn as in the roomy copy; a
        // wider one is drawn smaller (and cut past the readable minimum),
        // so only the bulk of its ink.
        if (c.wider)
            EXPECT_GE(ink(*shown, at), expected / 2) << c.text << " is lost in control " << c.id;
        else
            EXPECT_GE(ink(*shown, at), expected - 2) << c.text << " is cut in control " << c.id;
    }

    // Underscores show, and descenders reach below the baseline, where
    // capitals end: the same label with blanks for the underscores, and
    // the next one with capitals.
    ui::Dialog plain(mainDialogTemplate());
    const auto blanks = picture(wx(), plain, [&] {
        for (int id : {kNameLabel0 + 1, kNameLabel0 + 2}) {
            plain.setFont(id, kLabelFont);
            plain.setColours(id, kGreen, kBlack);
        }
        plain.setText(kNameLabel0 + 1, "gy pq Jj");
        plain.setText(kNameLabel0 + 2, "HEIMN");
    });
    ASSERT_TRUE(blanks.has_value());
    const ui::Rect underscored = window.control(kNameLabel0 + 1)->tpl.rect;
    const ui::Rect capitals = window.control(kNameLabel0 + 2)->tpl.rect;
    EXPECT_GE(ink(*shown, underscored), ink(*blanks, underscored) + 8) << "the two underscores are missing";
    const int baseline = lowestInk(*blanks, capitals) - ui::toPixels(capitals.y);
    EXPECT_GE(lowestInk(*shown, underscored) - ui::toPixels(underscored.y), baseline + 2);
}

// The ink of a rectangle of the picture (pixels), from its first inked row
// and column to its last.
struct Ink {
    int width = 0, height = 0;
    std::vector<bool> at;  // row by row
    bool operator()(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && at[static_cast<std::size_t>(y * width + x)];
    }
};

Ink inkFrom(const ui::PixelBuffer& shot, int left, int top, int right, int bottom) {
    int firstX = right, firstY = bottom, lastX = left - 1, lastY = top - 1;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (green(shot.pixel(x, y))) {
                firstX = std::min(firstX, x);
                firstY = std::min(firstY, y);
                lastX = std::max(lastX, x);
                lastY = std::max(lastY, y);
            }
    Ink ink{std::max(0, lastX + 1 - firstX), std::max(0, lastY + 1 - firstY), {}};
    for (int y = firstY; y <= lastY; ++y)
        for (int x = firstX; x <= lastX; ++x) ink.at.push_back(green(shot.pixel(x, y)));
    return ink;
}

// How well the ink of a whole text matches the start of a line: the share
// of their inked pixels they have in common, at the best of a few small
// shifts (the line may have taller glyphs further on).
double matchAtStart(const Ink& text, const Ink& line) {
    double best = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int both = 0, either = 0;
            for (int y = 0; y < text.height; ++y)
                for (int x = 0; x < text.width; ++x) {
                    const bool a = text(x, y), b = line(x + dx, y + dy);
                    both += a && b;
                    either += a || b;
                }
            if (either > 0) best = std::max(best, static_cast<double>(both) / either);
        }
    return best;
}

// A text alone, green on black, in a control's font scaled to 9 of its
// pixels: what the readable minimum looks like.
ui::PixelBuffer atReadableMinimum(int id, const std::string& text) {
    wxFont font = wxWindow::FindWindowById(id)->GetFont();
    font.SetFractionalPointSize(font.GetFractionalPointSize() * 9 / font.GetPixelSize().y);
    wxBitmap bitmap(600, 40, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetFont(font);
        dc.SetTextForeground(wxColour(kGreen.r, kGreen.g, kGreen.b));
        dc.DrawText(wxString::FromUTF8(text), 4, 4);
    }
    const wxImage image = bitmap.ConvertToImage();
    ui::PixelBuffer picture(image.GetWidth(), image.GetHeight());
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            picture.setPixel(x, y, ui::rgb(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)));
    return picture;
}

// An 85-kanji project comment (all its field holds) and a 40-kanji signal
// name are far wider than their controls. They step down to the readable
// minimum (9 pixels for both fonts) and no further: the line starts as the
// same text would at that size, the FTP part of the status line included,
// and is cut at the control's edge with an ellipsis, whose dots are the
// last ink.
TEST_F(MainWindowOnScreen, LongTextsStopAtAReadableSizeAndEndWithAnEllipsis) {
    const std::string comment =
        "北尾根観測所第三計測点地盤振動長期監視計画温度補償付加速度計設置工事記録保守点検担当者連絡先本社技術部"
        "電話番号変更予定年度末迄継続実施中注意事項雨天時欠測有無確認必要事項";
    const std::string name = "第三計測点北側斜面地盤加速度上下方向成分温度補償済高感度型振動計測定値記録用途別";
    struct LongCase {
        int id;
        std::string text;
        bool labelFont;
        std::string start;  // the beginning that must show at the readable minimum
    };
    const LongCase cases[] = {
        {kFtpStatusLine, "FTP1[off]:2[off]:[" + comment + "]", false, "FTP1[off]:2[off]:[北尾根"},
        {kNameLabel0 + 3, name, true, "第三計測点北側斜面"},
    };

    ui::Dialog window(mainDialogTemplate());
    std::vector<std::pair<int, int>> inside;
    std::vector<ui::PixelBuffer> starts;
    const auto shown = picture(wx(), window, [&] {
        for (const LongCase& c : cases) {
            if (c.labelFont) window.setFont(c.id, kLabelFont);
            window.setColours(c.id, kGreen, kBlack);
            window.setText(c.id, c.text);
            inside.push_back(clientColumns(c.id));
            starts.push_back(atReadableMinimum(c.id, c.start));
        }
    });
    ASSERT_TRUE(shown.has_value());
    keepPicture(*shown, "tessalog3_main_window_long_texts.png");

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const LongCase& c = cases[i];
        SCOPED_TRACE(c.start);
        const ui::Rect at = window.control(c.id)->tpl.rect;
        const int top = ui::toPixels(at.y), bottom = ui::toPixels(at.y + at.height);
        const auto [left, right] = inkColumns(*shown, at);
        ASSERT_GE(left, 0) << "nothing shows in control " << c.id;
        EXPECT_GT(left, inside[i].first);
        EXPECT_LT(right, inside[i].second);

        const Ink start = inkFrom(starts[i], 0, 0, starts[i].width(), starts[i].height());
        EXPECT_GT(start.width, 40);
        const Ink line = inkFrom(*shown, left, top, inside[i].second + 1, bottom);
        EXPECT_GE(matchAtStart(start, line), 0.8) << "control " << c.id << " does not begin with its text at 9 pixels";

        // The ellipsis: the last columns of ink hold dots, no stroke of a glyph.
        int highest = bottom, lowest = top;
        for (int x = right - 2; x <= right; ++x)
            for (int y = top; y < bottom; ++y)
                if (green(shown->pixel(x, y))) {
                    highest = std::min(highest, y);
                    lowest = std::max(lowest, y);
                }
        EXPECT_LE(lowest - highest, 2) << "control " << c.id << " does not end with an ellipsis";
    }
}

TEST_F(MainWindowOnScreen, OperationLockHasTheHeightItsToolkitNeeds) {
    ui::Dialog window(mainDialogTemplate());
    int height = 0, best = 0, top = 0;
    picture(wx(), window, [&] {
        wxWindow* box = wxWindow::FindWindowById(kOperationLock);
        ASSERT_NE(box, nullptr);
        height = box->GetSize().y;
        best = box->GetBestSize().y;
        top = box->GetPosition().y;
    });
    EXPECT_GE(height, best);
    // Still where the template puts it: beside Setting2, inside the window.
    const ui::Rect r = window.control(kOperationLock)->tpl.rect;
    EXPECT_LE(std::abs(top + height / 2 - ui::toPixels(r.y) - ui::toPixels(r.height) / 2), 1);
    EXPECT_LE(top + height, ui::toPixels(window.dialogTemplate().height));
}

}  // namespace
}  // namespace quelt::logger
