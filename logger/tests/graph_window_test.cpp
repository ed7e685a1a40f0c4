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
#include "files/reic_config.h"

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

    // The program folder: card 0 at the unit, polling every 100 ms, the
    // measurement starting by itself, twelve channels 0-1000 wide.
    void writeSettings(const quelt::simulator::UnitSimulator& unit) {
        const fs::path folder = dir.path();
        UnitAddressTable table{};
        const auto a = unit.address();
        table.ip1[0] = a[0];
        table.ip2[0] = a[1];
        table.ip3[0] = a[2];
        table.ip4[0] = a[3];
        table.port[0] = unit.port();
        table.inUse[0] = 1;
        ASSERT_EQ(bWriteCardID(table, (folder / "ConfId.cid").c_str()), 1);

        char texts[10][256] = {};
        char names[48][255] = {};
        NtConfOptions options{};
        const std::string ntConf = (folder / "NtConf.bin").string();
        vConfigRead(ntConf.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                    texts[8], texts[9], &options, names);
        options.samplingTimeMs = 100;
        options.autoStart = 1;
        options.ftp1Enabled = 0;
        options.ftp2Enabled = 0;
        options.alarmMail = 0;
        options.ringBufferMode = 0;
        options.infrasoundMode = 0;
        options.shortFileTransfer = 0;
        vConfigWrite(ntConf.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7],
                     texts[8], texts[9], options, names);

        for (std::uint8_t card = 0; card < 4; ++card) {
            UnitRecord rec{};
            vQueltHardwareDefault(&rec);
            if (card == 0) {
                for (int ch = 0; ch < 12; ++ch) {
                    rec.sensorType[ch] = 27;  // the raw word as the value
                    rec.scaleOn[ch] = 0;
                    rec.alarmMode[ch] = 0;
                    rec.afterUpper[ch] = 1000;
                    rec.afterLower[ch] = 0;
                }
            }
            vDbWrite(rec, card);
        }
        ASSERT_EQ(bQueltSystemStore((folder / "ConfMlt.scp").c_str(), UnitAddressTable{}), 1);
        quelt::platform::setProgramFolder(folder);
        ASSERT_TRUE(quelt::logger::writeReicConfig({0, 0, 3}));  // REIC off: no outside programs
    }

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
    writeSettings(unit);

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
