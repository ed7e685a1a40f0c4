// The main dialog's template: 841 x 462 dialog units, 76 controls, placed as
// the operator knows the window.
#include "app/main_dialog.h"
#include "window/control_ids.h"

namespace quelt::logger {

using ui::ControlKind;
using ui::kSunken;

// Builds the window as plain data; most labels start empty, and the main window's code finds them
// by id and fills them.
ui::DialogTemplate mainDialogTemplate() {
    ui::DialogTemplate t;
    t.id = kMainDialogId;
    t.caption = "Tessalog3 /GPS/SF/DUAL-FTP/REIC/QUELT3";
    t.width = 841;
    t.height = 462;
    // Dialog units are derived from the font, so another face or size would rescale the whole
    // window.
    t.font = {"ＭＳ ゴシック", 9, false};
    t.minimizeBox = true;
    auto add = [&](int id, ControlKind kind, const char* text, int x, int y, int w, int h, unsigned style) {
        t.controls.push_back({id, kind, text, {x, y, w, h}, style});
    };
    add(kIdExit, ControlKind::DefaultButton, "Exit", 809, 1, 31, 16, ui::kPlain);
    add(kIdHiddenCancel, ControlKind::Button, "", 150, 454, 6, 7, ui::kHidden);
    add(kStartStop, ControlKind::Button, "Start measurement >>", 12, 0, 102, 18, ui::kPlain);
    add(kAlarmSoundButton, ControlKind::Button, " Alarm stop", 114, 0, 55, 18, ui::kPlain);
    add(kProjectButton, ControlKind::Button, "Project", 168, 0, 42, 18, ui::kPlain);
    add(kCsvDataButton, ControlKind::Button, "CSV data", 210, 0, 42, 18, ui::kPlain);
    // A bank turn's statistics are longer than the line is wide; the line
    // is two text lines high and breaks them at a blank, as a static does.
    add(kLinkLine, ControlKind::Label, "", 252, 0, 106, 18, kSunken | ui::kMultiline);
    add(kFtpStatusLine, ControlKind::Label, "", 359, 0, 133, 18, kSunken);
    add(kGpsReicLine, ControlKind::Label, "", 492, 0, 318, 18, kSunken);
    // Each channel takes 24 units of height: name on top, value and readout side by side below,
    // swatch at the left over both rows. Channel 2 has its name at 66 and its value at 78. The
    // readout, name and swatch ids lie 12 apart, so a channel index of 12 would run into the next
    // range: 1484 + 12 is kStartStop.
    for (int k = 0; k < kChannels; ++k) {
        add(kNameLabel0 + k, ControlKind::Label, "", 12, 18 + 24 * k, 120, 12, kSunken | ui::kRightAligned);
        // At 11 high, channel 10's value ends at 281, a unit short of channel 11's name at 282.
        add(kValueLabel0 + k, ControlKind::Label, "", 12, 30 + 24 * k, 72, k == 10 ? 11 : 12, kSunken);
        add(kReadoutLabel0 + k, ControlKind::Label, "", 84, 30 + 24 * k, 48, k == 11 ? 11 : 12, kSunken);
        add(kSwatch0 + k, ControlKind::Surface, "", 0, 18 + 24 * k, 10, 24, ui::kGreyFrame | kSunken);
    }
    // Two by two, in id order: cards 0 and 1 above, 2 and 3 below. ShowCardStatus writes to
    // kCardStatus0 + id for every id below kCards, so a further card needs a label here too.
    add(kCardStatus0 + 0, ControlKind::Label, "", 12, 307, 60, 12, kSunken);
    add(kCardStatus0 + 1, ControlKind::Label, "", 72, 307, 60, 12, kSunken);
    add(kCardStatus0 + 2, ControlKind::Label, "", 12, 320, 60, 12, kSunken);
    add(kCardStatus0 + 3, ControlKind::Label, "", 72, 320, 60, 12, kSunken);
    add(kNextCardButton, ControlKind::Button, "+", 6, 334, 15, 11, ui::kPlain);
    add(kCardAddress, ControlKind::Label, "", 22, 333, 93, 14, kSunken);
    add(kPreviousCardButton, ControlKind::Button, "-", 117, 334, 15, 11, ui::kPlain);
    add(kErrorCounters, ControlKind::Label, "", 0, 348, 132, 30, kSunken | ui::kMultiline);
    add(kDiskWarning, ControlKind::Label, "", 0, 378, 132, 11, kSunken);
    add(kDigitalInputs, ControlKind::Label, "", 0, 390, 132, 11, kSunken);
    add(kPollingInterval, ControlKind::Label, "", 0, 402, 132, 11, kSunken);
    add(kFtpResult, ControlKind::Label, "", 0, 414, 132, 11, kSunken);
    add(kSetting1Button, ControlKind::Button, "Setting1", 0, 426, 60, 18, ui::kPlain);
    add(kResetCounterButton, ControlKind::Button, "Rseet counter", 60, 426, 72, 18, ui::kPlain);
    add(kSetting2Button, ControlKind::Button, "Setting2", 0, 443, 60, 18, ui::kPlain);
    add(kOperationLock, ControlKind::CheckBox, "Operation lock", 64, 449, 78, 8, ui::kPlain);
    // The surfaces share edges: the plot ends at 18 + 426 = 444, where the time strip starts, and
    // both reach 840 on the right, so moving or resizing one means adjusting the others.
    add(kGraphPercentStrip, ControlKind::Surface, "", 133, 18, 25, 426, ui::kBlackFrame | kSunken);
    add(kGraphPlot, ControlKind::Surface, "", 159, 18, 681, 426, ui::kBlackFrame | kSunken);
    add(kGraphTimeStrip, ControlKind::Surface, "", 160, 444, 680, 15, ui::kBlackFrame | kSunken);
    return t;
}

}  // namespace quelt::logger
