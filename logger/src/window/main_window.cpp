// The main window: label colours, the channel panel, the status panel and
// the buttons that belong to no other concern.
#include <fmt/format.h>

#include "Quelt3.h"
#include "QueltLogSp.h"
#include "QueltLogm.h"
#include "app/main_dialog.h"
#include "dialogs/project/project_dialog.h"
#include "dialogs/setting1/setting1_dialog.h"
#include "dialogs/setting2/setting2_dialog.h"
#include "ftp/ftp_status.h"
#include "quelt/platform/clock.h"
#include "quelt/platform/text.h"
#include "window/control_ids.h"

namespace quelt::logger {

namespace platform = quelt::platform;

namespace {
constexpr ui::Colour kGreen = ui::rgb(50, 255, 50);
constexpr ui::Colour kGrey = ui::rgb(190, 190, 190);
constexpr ui::Colour kWarning = ui::rgb(255, 50, 50);
constexpr ui::Colour kCareful = ui::rgb(255, 250, 0);
constexpr ui::Colour kBlack = ui::rgb(0, 0, 0);
}  // namespace

// Table entries come in pairs: an even entry 2k is channel k's value label and the odd one after
// it the name, so entry 5 is channel 2's name. Alarm state 1 or 2 of the displayed card overrides
// the resting colour of both labels, but only once startupDone is 1. Entries from 2 * kChannels on
// stay green.
void CVANOMFCDlg::ApplyLabelColour(int entry) {
    const WorkingState& s = ws();
    if (entry < 0 || entry >= 48) return;
    ui::Colour colour = kGreen;
    if (entry < 2 * kChannels) {
        const int k = entry / 2;
        const bool name = entry % 2 == 1;
        colour = name ? kGrey : kGreen;
        if (s.startupDone == 1) {
            // A displayedCard outside the table falls back to card 0, so the lookup stays in
            // range.
            const int state = s.cardAlarmStates[s.displayedCard < kCards ? s.displayedCard : 0][k];
            if (state == 1)
                colour = kWarning;
            else if (state == 2)
                colour = kCareful;
        }
    }
    setColours(s.colorControlTable[entry], colour, kBlack);
}

void CVANOMFCDlg::ApplyLabelColours() {
    for (int entry = 0; entry < 48; ++entry) ApplyLabelColour(entry);
}

void CVANOMFCDlg::SetChannelNameLabel(const char* name, int controlId, std::uint8_t channel) {
    const WorkingState& s = ws();
    if (IsChannelDisabled(channel, s.displayedCard) == 1)
        setText(controlId, "");
    else
        setText(controlId, name);
}

// Refreshes names, swatches, colours and the polling interval; live values are left to the
// sampling tick. Does nothing while the window is hidden.
void CVANOMFCDlg::ShowChannelPanel() {
    WorkingState& s = ws();
    if (s.windowShown == 0) return;
    const std::uint8_t card = s.displayedCard < kCards ? s.displayedCard : 0;
    for (std::uint8_t k = 0; k < kChannels; ++k) {
        const std::string name = platform::readSlot(s.channelNames[card][k], kChannelNameSize);
        SetChannelNameLabel(name.c_str(), kNameLabel0 + k, k);
        // The tick leaves an unused channel's value label alone, so a reading left from another
        // card has to be blanked here.
        if (IsChannelDisabled(k, s.displayedCard) == 1) setText(s.valueLabelIds[k], "    ");
    }
    setText(kPollingInterval, fmt::format("Polling interval {:.3f} sec", s.appOptions.samplingTimeMs / 1000.0));
    for (int k = 0; k < kChannels; ++k) {
        if (ui::PixelBuffer* swatch = surface(kSwatch0 + k)) {
            swatch->fill(s.graph.channelColours[k]);
            invalidate(kSwatch0 + k);
        }
    }
    ApplyLabelColours();
}

void CVANOMFCDlg::ShowCardAddress(std::uint8_t card) {
    const WorkingState& s = ws();
    // Keeps the index inside the address arrays whatever number is passed in.
    const int c = card < kCards ? card : kCards - 1;
    setText(kCardAddress, fmt::format(" ID{} IP={}:{}:{}:{}", card, s.cardTable.ip1[c], s.cardTable.ip2[c],
                                      s.cardTable.ip3[c], s.cardTable.ip4[c]));
}

void CVANOMFCDlg::ShowCardStatus() {
    const WorkingState& s = ws();
    bool anyWorking = false;
    for (int id = 0; id < kCards; ++id) {
        // supplyLevel counts tenths of a volt, so 123 shows as 12.3V; in infrasound mode channel
        // value 6 is shown for every card instead.
        const double voltage = s.appOptions.infrasoundMode == 1 ? s.channelValues[6] : s.supplyLevel[id] * 0.1;
        std::string text;
        if (cardInUse(s.cardTable, id) && s.cardFailed[id] == 0) {
            text = fmt::format("ID{}:{:.1f}V:{:.1f}℃", id, voltage, s.cardTemperature[id]);
            anyWorking = true;
        } else if (cardInUse(s.cardTable, id)) {
            text = fmt::format("ID{}:×", id);
        } else {
            text = fmt::format("ID{}:- ", id);
        }
        setText(kCardStatus0 + id, text);
    }
    // The disk is asked only while at least one card works. Blanks are written otherwise, and also
    // above the limit of 100, to wipe an earlier warning.
    if (anyWorking) {
        const int free = iQueltSpaceCheckEX(s.programFolder);
        setText(kDiskWarning, free <= 100 ? " warning : Disk remaining capacity" : std::string(18, ' '));
    } else {
        setText(kDiskWarning, std::string(16, ' '));
    }
}

void CVANOMFCDlg::ResizeMainWindow() { setWindowRect({0, 0, 1280, 730}); }

void CVANOMFCDlg::ShowFtpStatusLine() {
    WorkingState& s = ws();
    // The stored comment goes in as the starting value and the result is written back, so the
    // state and the line hold the same text.
    std::string comment = platform::readSlot(s.projectComment);
    readProjectComment(comment);
    platform::copyToSlot(s.projectComment, comment);
    setText(kFtpStatusLine,
            ftpStatusLine(s.appOptions.ftp1Enabled == 1, s.appOptions.ftp2Enabled == 1,
                          platform::readSlot(s.remoteFolder1), platform::readSlot(s.remoteFolder2), comment));
}

void CVANOMFCDlg::OnNextCard() {
    WorkingState& s = ws();
    s.displayedCard = bNextCardId(s.displayedCard, s.cardTable);
    ShowDisplayedCard();
}

void CVANOMFCDlg::OnPreviousCard() {
    WorkingState& s = ws();
    s.displayedCard = bBackCardId(s.displayedCard, s.cardTable);
    ShowDisplayedCard();
}

// Expects displayedCard to be set already. The work record is one shared buffer, which
// OnResetCounter also loads, so it is read afresh for this card before the redraw.
void CVANOMFCDlg::ShowDisplayedCard() {
    WorkingState& s = ws();
    ShowCardAddress(s.displayedCard);
    vDbRead(&s.workRecord, s.displayedCard);
    RedrawGraph();
    ShowChannelPanel();
}

// Configures each working card twice, once with the reset bits set and once with them cleared;
// unused and failed cards are skipped.
void CVANOMFCDlg::OnResetCounter() {
    WorkingState& s = ws();
    if (messageBox("Reset the pulse counter. Is it OK?", platform::BoxButtons::YesNo, platform::BoxIcon::Question) !=
        platform::BoxAnswer::Yes)
        return;
    for (std::uint8_t card = 0; card < kCards; ++card) {
        if (!cardInUse(s.cardTable, card) || s.cardFailed[card] != 0) continue;
        vDbRead(&s.workRecord, card);
        for (int& c : s.workRecord.counterReset) c = 1;
        const bool up = bQueltConfigration(&s.workRecord, card) != 0;
        // The reset is a pulse of this press. Its bits go down again in the
        // stored record whatever the writes gave: every later configuration
        // (a retry's reopen, a start, a stop) is written from that record,
        // and would reset the counters again.
        for (int& c : s.workRecord.counterReset) c = 0;
        // When the first write fails the second is not tried, and down is false for either
        // failure.
        const bool down = up && bQueltConfigration(&s.workRecord, card) != 0;
        if (down) continue;
        vDbWrite(s.workRecord, card);
        // The card is given up until a retry reopens it; the program stays
        // idle, whatever the last tick was doing, and the cards after it are
        // reset all the same.
        FailCard(card);
    }
}

void CVANOMFCDlg::OnCsvData() { launcher().openFolder(ws().logFolder); }

void CVANOMFCDlg::OnSetting1() {
    WorkingState& s = ws();
    // Settings are changed only from idle; in any other state the press is ignored.
    if (s.AppState != kIdle) return;
    // Both timers stop before the dialog runs and start again after it, to keep their ticks out
    // while settings change.
    vStopMtimerIRQ();
    platform::sleepMs(1);
    killTimer(kInterfaceTimerId);
    RunSetting1Dialog(*this);
    // Asked for before the sampling timer starts, so that the first new sample finds the request
    // in place.
    s.lpf.requestPriming();
    startSamplingTimer();
    handRowIntervalToLoggers();
    setTimer(kInterfaceTimerId, kInterfaceTimerMs);
    ShowChannelPanel();
    s.setting1Used = 1;
}

void CVANOMFCDlg::OnSetting2() {
    platform::sleepMs(300);
    RunSetting2Dialog(*this);
    // Loaded again after the dialog, so that changes made there reach the running program.
    LoadNtConf();
}

void CVANOMFCDlg::OnProject() {
    platform::sleepMs(300);
    RunProjectDialog(*this);
    ShowFtpStatusLine();
}

// Besides drawing, the first paint ends the start-up: it finds kStartupDisplay and enters the idle
// state. A minimised window does this too, without the half-second pause and the drawing, so
// start-up does not wait for the window to be restored.
void CVANOMFCDlg::OnPaint() {
    if (!hasWorkingState()) return;
    WorkingState& s = ws();
    if (minimised_) {
        if (s.AppState == kStartupDisplay) EnterIdleState();
        return;
    }
    if (s.AppState == kStartupDisplay) {
        platform::sleepMs(500);
        EnterIdleState();
    }
    ShowFtpStatusLine();
    RedrawGraph();
    ShowChannelPanel();
}

// The window system reports these from the window's creation to its very
// end, also while the working state does not exist.
void CVANOMFCDlg::OnMove(int x, int y) {
    if (!hasWorkingState()) return;
    ws().clientOrigin[0] = x;
    ws().clientOrigin[1] = y;
}

// While hidden nothing of the panel or graph is drawn; the paint that
// follows showing the window again redraws both whole (OnPaint).
void CVANOMFCDlg::OnShowWindow(bool show) {
    if (!hasWorkingState()) return;
    // ShowChannelPanel returns at once while this is 0.
    ws().windowShown = show ? 1 : 0;
}

}  // namespace quelt::logger
