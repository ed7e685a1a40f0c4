// The whole program headless: the main dialog on the headless backend, the
// real libraries, units played by the simulator on 127.0.0.x, and the
// program folder a fresh temporary folder. Traffic is held to loopback, the
// echo is scripted, boxes are recorded and answered, waits inside the
// program run on virtual time.
//
// Ticks are driven by the test: the sampling period is 60 s unless a test
// sets another, so the real timer thread stays out of the way and tick()
// posts the timer's message itself.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <quelt/platform/files.h>
#include <quelt/platform/icmp.h>
#include <quelt/platform/loopback_guard.h>
#include <quelt/platform/tcp.h>
#include <quelt/simulator/unit_sim.h>
#include <quelt/testing/temp_dir.h>

#include "Quelt3.h"
#include "app/main_dialog.h"
#include "program_files.h"
#include "files/reic_config.h"
#include "quelt/ui/headless.h"
#include "window/control_ids.h"

namespace quelt::logger::testing {

using namespace std::chrono_literals;

// Records the programs the dialog starts instead of starting them.
class RecordingLauncher final : public ProcessLauncher {
public:
    bool start(const std::vector<std::string>& argv) override {
        std::lock_guard lock(mutex_);
        started_.push_back(argv);
        return true;
    }
    std::vector<std::vector<std::string>> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> started_;
};

// Records the sounds asked for instead of playing them.
class RecordingSound final : public SoundOutput {
public:
    bool play(const std::filesystem::path& wav) override {
        std::lock_guard lock(mutex_);
        played_.push_back(wav);
        return true;
    }
    std::vector<std::filesystem::path> played() const {
        std::lock_guard lock(mutex_);
        return played_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> played_;
};

// Writes the program sends without waiting for a reply are taken up on the
// unit's own thread: the register's masked bits once they read `want`, or
// whatever they read after 20 s.
inline std::uint32_t settledRegister(const simulator::UnitSimulator& unit, std::uint8_t reg, std::uint32_t mask,
                                     std::uint32_t want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((unit.registerValue(reg) & mask) != want && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return unit.registerValue(reg) & mask;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setProgramFolder(dir.path());
        // The library's own defaults for NtConf.bin (its box is forgotten).
        char names[48][255] = {};
        options = libraryNtConfDefaults(dir.path(), names);
        options.samplingTimeMs = 60000;  // the test drives the ticks
        options.autoStart = 0;
        options.alarmMail = 0;
        for (auto& rec : records) vQueltHardwareDefault(&rec);
        backend.clearBoxes();
    }

    void TearDown() override {
        if (dialog && dialog->isOpen()) {
            dialog->endDialog(ui::kIdOk);
            dialog.reset();
        }
        vStopMtimerIRQ();
        for (std::uint8_t card = 0; card < 4; ++card) bQueltClose(card);
        platform::setProgramFolder({});
    }

    // A unit for the card at 127.0.0.(card + 1), entered in the card table.
    simulator::UnitSimulator& addUnit(std::uint8_t card) {
        simulator::UnitOptions o;
        o.address = {127, 0, 0, static_cast<std::uint8_t>(card + 1)};
        auto unit = std::make_unique<simulator::UnitSimulator>(o);
        std::string error;
        EXPECT_TRUE(unit->start(&error)) << error;
        enterUnit(table, card, *unit);
        units[card] = std::move(unit);
        return *units[card];
    }
    simulator::UnitSimulator& unit(std::uint8_t card) { return *units.at(card); }

    // Frames sent during start-up may still be on their way to a unit: waits
    // until it has decoded all it was sent, then forgets them.
    void forgetUnitEvents(std::uint8_t card) {
        std::size_t seen = 0;
        do {
            seen = unit(card).events().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (unit(card).events().size() != seen);
        unit(card).clearEvents();
    }

    // Writes ConfId.cid, NtConf.bin (with options, texts and names) and
    // ConfMlt.scp (with records) into the program folder.
    void writeSettingsFiles() {
        ASSERT_EQ(bWriteCardID(table, (dir / "ConfId.cid").c_str()), 1);
        vConfigWrite((dir / "NtConf.bin").c_str(), ntTexts[0].c_str(), ntTexts[1].c_str(), ntTexts[2].c_str(),
                     ntTexts[3].c_str(), ntTexts[4].c_str(), ntTexts[5].c_str(), ntTexts[6].c_str(), ntTexts[7].c_str(),
                     ntTexts[8].c_str(), ntTexts[9].c_str(), options, channelNames);
        for (std::uint8_t card = 0; card < 4; ++card) vDbWrite(records[card], card);
        ASSERT_EQ(bQueltSystemStore((dir / "ConfMlt.scp").c_str(), UnitAddressTable{}), 1);
        ASSERT_TRUE(writeReicConfig(reic));
    }

    // The main dialog on the test's launcher and sound, not yet open.
    CVANOMFCDlg& makeDialog() {
        ProgramServices services;
        services.launcher = &launcher;
        services.sound = &sound;
        dialog = std::make_unique<CVANOMFCDlg>(std::move(services));
        return *dialog;
    }

    // Writes the settings files (unless told not to) and opens the main
    // dialog: OnInitDialog runs. True when the dialog stays open.
    bool start(bool writeFiles = true) {
        if (writeFiles) writeSettingsFiles();
        makeDialog().open();
        return dialog->isOpen() && !dialog->hasEnded();
    }

    // Interface ticks 1-4 each followed by the paint that ends its display,
    // then tick 5: the program is idle with its buttons enabled, as 7.5 s
    // after start-up.
    void finishStartupDisplay() {
        while (dialog->ws().startupDone == 0) {
            backend.advance(100ms);
            if (dialog->ws().AppState == kStartupDisplay) backend.paint(*dialog);
        }
        if (dialog->ws().AppState == kStartupDisplay) backend.paint(*dialog);
    }

    // n messages of the sampling timer, each handled at once.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            dialog->post(kMsgAcquisitionTick);
            backend.pump();
        }
    }

    CVANOMFCDlg& dlg() { return *dialog; }
    WorkingState& state() { return dialog->ws(); }
    std::string label(int id) const { return dialog->text(id); }

    platform::ScopedLoopbackGuard guard;
    platform::ScriptedEchoProber echo{platform::EchoResult::reply};
    platform::ScopedEchoProber echoScope{echo};
    platform::ScopedTimeoutCeiling ceiling{1000ms};
    quelt::testing::TempDir dir;
    ui::HeadlessBackend backend;
    RecordingLauncher launcher;
    RecordingSound sound;

    UnitAddressTable table{};
    NtConfOptions options{};
    std::array<std::string, 10> ntTexts{};
    char channelNames[48][255] = {};  // [card * 12 + channel]
    std::array<UnitRecord, 4> records{};
    ReicSettings reic{0, 0, 3};  // REIC off: seisrecv is not started
    std::array<std::unique_ptr<simulator::UnitSimulator>, 4> units;
    std::unique_ptr<CVANOMFCDlg> dialog;
};

}  // namespace quelt::logger::testing
