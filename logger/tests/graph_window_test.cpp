// Tessalog3 itself on an X server of the test's own, measuring a simulated
// unit on 127.0.0.1: the picture of its window shows the channels' lines in
// the trend graph.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "Quelt3.h"
#include "quelt/platform/files.h"
#include "quelt/platform/loopback_guard.h"
#include "quelt/simulator/unit_sim.h"
#include "quelt/testing/read_file.h"
#include "quelt/testing/temp_dir.h"
#include "quelt/ui/dialog_template.h"
#include "quelt/ui/testing/virtual_display.h"
#include "program_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quelt::simulator::Signal;
using quelt::testing::readWholeFile;

class GraphWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        display_ = std::make_unique<quelt::ui::testing::VirtualDisplay>(dir.path());
        ASSERT_TRUE(display_->ok()) << "no free display :90-:129 for Xvfb";
    }
    void TearDown() override { quelt::platform::setProgramFolder({}); }

    quelt::testing::TempDir dir;
    std::unique_ptr<quelt::ui::testing::VirtualDisplay> display_;
};

TEST_F(GraphWindow, AfterSomeSecondsOfMeasuringTheGraphShowsTheChannelLines) {
    quelt::platform::ScopedLoopbackGuard guard;
    quelt::simulator::UnitOptions o;
    o.address = {127, 0, 0, 1};
    o.virtualTime = false;
    quelt::simulator::UnitSimulator unit(o);
    std::string error;
    ASSERT_TRUE(unit.start(&error)) << error;
    for (int k = 0; k < 8; ++k) unit.setAnalog(k, Signal::sine(120 + 100 * k, 60, 2.0 + k));
    for (int c = 0; c < 4; ++c) unit.setCounter(c, Signal::steady(930 + 15 * c));
    // Card 0 at the unit, polling every 100 ms, the measurement starting by itself.
    ASSERT_TRUE(quelt::logger::testing::writeAutoStartFolder(dir.path(), {&unit}, 100));

    const fs::path picture = fs::path(QUELT_BINARY_DIR) / "artifacts" / "tessalog3_measuring.png";
    fs::create_directories(picture.parent_path());
    fs::remove(picture);
    const fs::path log = fs::path(QUELT_BINARY_DIR) / "artifacts" / "tessalog3_measuring.log";
    // The start-up display takes five interface ticks (7.5 s); then some
    // seconds of measuring.
    const pid_t pid = quelt::ui::testing::spawn(
        {TESSALOG3_PROGRAM, "--folder", dir.path().string()},
        // A lock folder of its own: another test's Tessalog3 may be running.
        {"DISPLAY=" + display_->name(), "XDG_RUNTIME_DIR=" + dir.path().string(),
         "QUELT_UI_SCREENSHOT=" + picture.string(), "QUELT_UI_SCREENSHOT_AFTER_MS=13000", "NO_AT_BRIDGE=1"},
        dir.path(), log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(quelt::ui::testing::waitFor(pid, 90s), 0) << readWholeFile(log);
    ASSERT_TRUE(fs::exists(picture)) << readWholeFile(log);

    wxInitializer wx;
    ASSERT_TRUE(wx.IsOk());
    wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    ASSERT_TRUE(image.LoadFile(wxString::FromUTF8(picture.string().c_str()), wxBITMAP_TYPE_PNG));

    // The plot control's rectangle in the window (the picture is its
    // client area); the swatches with the same colours lie left of it.
    const int left = quelt::ui::toPixels(159), top = quelt::ui::toPixels(18);
    const int right = left + quelt::ui::toPixels(681), bottom = top + quelt::ui::toPixels(426);
    ASSERT_GE(image.GetWidth(), right);
    ASSERT_GE(image.GetHeight(), bottom);
    const std::array<std::array<int, 3>, 12> colours = {{{255, 255, 0},
                                                         {0, 255, 0},
                                                         {0, 255, 255},
                                                         {255, 0, 0},
                                                         {255, 0, 255},
                                                         {30, 30, 255},
                                                         {255, 255, 255},
                                                         {127, 255, 127},
                                                         {255, 127, 127},
                                                         {255, 127, 255},
                                                         {255, 255, 127},
                                                         {0, 127, 255}}};
    std::map<int, int> pixels;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            for (int k = 0; k < 12; ++k)
                if (image.GetRed(x, y) == colours[k][0] && image.GetGreen(x, y) == colours[k][1] &&
                    image.GetBlue(x, y) == colours[k][2])
                    ++pixels[k];
    // Some seconds at ten columns a second: every channel's line is dozens
    // of pixels long.
    for (int k = 0; k < 12; ++k) EXPECT_GE(pixels[k], 20) << "channel " << k << "\n" << readWholeFile(log);
}

}  // namespace
