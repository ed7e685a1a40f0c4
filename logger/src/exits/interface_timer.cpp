// The 1500 ms interface timer (start-up display, enabling the buttons, the
// auto start, the periodic redraw), the end of the start-up display, and
// every way out of the program.
#include "Quelt3.h"
#include "QueltLogSp.h"
#include "app/main_dialog.h"
#include "quelt/platform/clock.h"
#include "files/exit_files.h"
#include "files/reic_config.h"
#include "window/control_ids.h"

namespace quelt::logger {

namespace platform = quelt::platform;

void CVANOMFCDlg::OnTimer(int) {
    WorkingState& s = ws();
    if (s.startupTicks < 4) {
        s.AppState = kStartupDisplay;
        SetupGraph();
        RedrawGraph();
        ShowChannelPanel();
        s.startupTicks += 1;
        return;
    }
    if (s.startupDone == 0) {
        s.startupDone = 1;
        for (int id : {kStartStop, kNextCardButton, kPreviousCardButton, kResetCounterButton, kAlarmSoundButton,
                       kCsvDataButton, kSetting1Button, kProjectButton, kSetting2Button, kIdExit})
            enable(id, true);
        ApplyLabelColours();
        if (s.appOptions.autoStart == 1) OnStartStop();
    }
    s.redrawTicks += 1;
    if (s.redrawTicks >= 8) {
        s.redrawTicks = 0;
        RedrawGraph();
        ShowChannelPanel();
    }
}

void CVANOMFCDlg::EnterIdleState() {
    WorkingState& s = ws();
    s.AppState = kIdle;
    ResizeMainWindow();
    SetupGraph();
    ShowCardAddress(s.displayedCard);
    vDbRead(&s.workRecord, s.displayedCard);
    bQueltScpSetup(0, &s.workRecord, s.displayedCard);
}

void CVANOMFCDlg::OnOK() {
    WorkingState& s = ws();
    auto measuring = [&] { return s.AppState == kMeasuring || s.AppState == kBusyMeasuring; };
    if (measuring()) {
        for (int ask = 0; ask < 2; ++ask) {
            if (messageBox("Do you want to exit?", platform::BoxButtons::YesNo, platform::BoxIcon::Question) !=
                platform::BoxAnswer::Yes)
                return;
        }
    }
    if (measuring()) StopRecording();
    if (s.AppState != kStartingOrExiting) {
        s.AppState = kStartingOrExiting;
        vStopMtimerIRQ();
        killTimer(kInterfaceTimerId);
    }
    bool stored = false;
    if (s.setting1Used == 1 && messageBox("Do you want to save your settings?", platform::BoxButtons::YesNo,
                                          platform::BoxIcon::Question) == platform::BoxAnswer::Yes) {
        bQueltSystemStore(inProgramFolder(s, "ConfMlt.scp").c_str(), s.cardTable);
        stored = true;
    }
    if (!stored) {
        for (std::uint8_t card = 0; card < kCards; ++card)
            if (cardInUse(s.cardTable, card)) bQueltClose(card);
    }
    deleteHandOverFile();
    writeExitMarker();
    platform::sleepMs(1500);
    writeReicConfig({s.reicOn, s.lastCounter, s.lpfBits});
    endDialog(ui::kIdOk);
}

void CVANOMFCDlg::OnCancel() {}

void CVANOMFCDlg::OnCloseBox() { endDialog(ui::kIdOk); }

void CVANOMFCDlg::OnCloseRequest() {
    // The operator cannot reach the close box while a settings dialog or a
    // box is open, but a signal can come at any time: what is open is put
    // away unanswered (a question as No) before the window closes.
    endRunsAbove();
    OnCloseBox();
}

void CVANOMFCDlg::OnDestroy() {
    vStopMtimerIRQ();
    if (!hasWorkingState()) return;
    const WorkingState& s = ws();
    if (s.appOptions.shortFileTransfer == 1) vQueltLoggerExitSp(s.workFilePath, s.shortFilePath);
}

}  // namespace quelt::logger
