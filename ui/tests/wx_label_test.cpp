// A label the wx backend draws itself measures its text only when the text,
// its font or its size changed: a repaint, the same text written again or new
// colours cost no measuring, and no picture is made anew while its size
// stays. Whatever it skips, the screen shows the label as it is now.
#include "quelt/ui/wx_backend.h"

#include <wx/wx.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quelt/ui/dialog.h"
#include "quelt/ui/testing/wx_session.h"

namespace quelt::ui {
namespace {

enum : int { kLabel = 10, kPoll = 1 };

constexpr Colour kGreen = rgb(50, 255, 50);
constexpr Colour kRed = rgb(255, 50, 50);
constexpr Colour kBlack = rgb(0, 0, 0);

// Wider than the label at every size it may step down to: it is fitted and cut.
const char* const kLongName = "第三計測点北側斜面地盤加速度上下方向成分温度補償済高感度型振動計測定値記録用途別";

bool greenish(Colour c) { return c.g > 150 && c.r < 120 && c.b < 120; }
bool reddish(Colour c) { return c.r > 150 && c.g < 120 && c.b < 120; }

// Pixels of the shot inside the window's client area that satisfy pred.
template <typename Pred>
int countIn(const PixelBuffer& shot, wxWindow& window, Pred pred) {
    const wxPoint at =
        window.ClientToScreen(wxPoint(0, 0)) - wxGetTopLevelParent(&window)->ClientToScreen(wxPoint(0, 0));
    const wxSize size = window.GetClientSize();
    int n = 0;
    for (int y = at.y; y < at.y + size.y; ++y)
        for (int x = at.x; x < at.x + size.x; ++x) n += pred(shot.pixel(x, y)) ? 1 : 0;
    return n;
}

TEST(WxLabel, MeasuresItsTextOnlyWhenTheTextFontOrSizeChanged) {
    testing::WxSession session("ui_wx_label_tests");
    ASSERT_TRUE(session.displayOk()) << "no free display :90-:129 for Xvfb";
    ASSERT_TRUE(session.ok());
    WxBackend& backend = session.backend();

    Dialog dialog(DialogTemplate{303,
                                 "Label",
                                 160,
                                 60,
                                 FontDesc{"MS ゴシック", 9, false},
                                 false,
                                 {{kLabel, ControlKind::Label, "", {10, 10, 120, 12}, kSunken | kRightAligned},
                                  {kIdOk, ControlKind::DefaultButton, "Exit", {110, 40, 40, 15}, kPlain}}});
    wxWindow* label = nullptr;

    struct Step {
        const char* what;
        std::function<void()> act;
        bool measures;
        bool madeAPicture;
        bool red;  // the text's colour on the screen afterwards, else green
    };
    const std::vector<Step> steps = {
        {"a repaint", [] {}, false, false, false},
        {"the same text and colours again",
         [&] {
             dialog.setText(kLabel, kLongName);
             dialog.setColours(kLabel, kGreen, kBlack);
         },
         false, false, false},
        {"new colours", [&] { dialog.setColours(kLabel, kRed, kBlack); }, false, false, true},
        {"a repaint after new colours", [] {}, false, false, true},
        {"a new text", [&] { dialog.setText(kLabel, "Inlet_Pq gy"); }, true, false, true},
        {"the long text back", [&] { dialog.setText(kLabel, kLongName); }, true, false, true},
        {"a new font",
         [&] {
             dialog.setFont(kLabel, FontDesc{"MS ゴシック", 10, false});
         },
         true, false, true},
        {"a new size", [&] { label->SetSize(label->GetSize() + wxSize(12, 0)); }, true, true, true},
        {"a repaint at the new size", [] {}, false, false, true},
    };
    struct Seen {
        WxBackend::LabelWork work;
        int red = 0, green = 0;
    };
    std::vector<Seen> seen;

    // Each step, then a repaint as the window system asks for one; once it
    // has been painted and shown, what it cost and what the screen shows.
    std::size_t step = 0;
    std::optional<WxBackend::LabelWork> before;  // while a step waits for its paint
    std::chrono::steady_clock::time_point acted;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    dialog.onTimer([&](int) {
        const auto now = std::chrono::steady_clock::now();
        const WxBackend::LabelWork work = backend.labelWork();
        if (now > deadline) return dialog.endDialog(kIdCancel);
        if (!before) {
            if (work.paints == 0) return;  // not shown yet
        } else {
            if (work.paints == before->paints || now - acted < std::chrono::milliseconds(300)) return;
            const auto shot = backend.capture(dialog);
            Seen s{{work.paints - before->paints, work.measurements - before->measurements,
                    work.pictures - before->pictures}};
            if (shot) {
                s.red = countIn(*shot, *label, reddish);
                s.green = countIn(*shot, *label, greenish);
            }
            seen.push_back(s);
            ++step;
        }
        if (step == steps.size()) return dialog.endDialog(kIdOk);
        before = backend.labelWork();
        acted = now;
        steps[step].act();
        label->Refresh(false);
    });
    dialog.open();
    dialog.setText(kLabel, kLongName);
    dialog.setColours(kLabel, kGreen, kBlack);
    label = wxWindow::FindWindowById(kLabel);
    ASSERT_NE(label, nullptr);
    dialog.setTimer(kPoll, 50);
    EXPECT_EQ(dialog.runModal(), kIdOk) << "gave up at step " << step;

    ASSERT_EQ(seen.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.what);
        EXPECT_GE(seen[i].work.paints, 1u);
        if (s.measures)
            EXPECT_GT(seen[i].work.measurements, 0u);
        else
            EXPECT_EQ(seen[i].work.measurements, 0u);
        EXPECT_EQ(seen[i].work.pictures, s.madeAPicture ? 1u : 0u);
        EXPECT_GT(s.red ? seen[i].red : seen[i].green, 20);
        EXPECT_EQ(s.red ? seen[i].green : seen[i].red, 0);
    }
}

}  // namespace
}  // namespace quelt::ui
