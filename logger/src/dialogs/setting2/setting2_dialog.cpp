// The Setting2 dialog: the switches of NtConf.bin and ReicConfig.bin, the two
// FTP targets, the infrasound factor, GPS and the units' sampling frequency.
// Everything is saved when the window goes, whichever way it was closed.
#include "dialogs/setting2/setting2_dialog.h"

#include <fmt/format.h>

#include "Quelt3.h"
#include "QueltLogSp.h"
#include "QueltLogm.h"
#include "app/main_dialog.h"
#include "dialogs/setting1/settings_fields.h"
#include "quelt/platform/text.h"
#include "files/reic_config.h"

namespace quelt::logger {

namespace platform = quelt::platform;
using namespace s2;

namespace {

// The check boxes of NtConf.bin's options.
struct OptionBox {
    int id;
    // A pointer to member lets one loop load the boxes and another store them, so a new switch
    // needs only a table row and a control.
    std::int32_t NtConfOptions::*option;
};
// The REIC and low-pass boxes are not listed because their state is in reicOn and lpfBits, outside
// NtConfOptions. They are loaded and saved separately.
constexpr OptionBox kOptionBoxes[] = {
    {kShortFileTransfer, &NtConfOptions::shortFileTransfer},
    {kShortFileCsv, &NtConfOptions::shortFileCsv},
    {kSaveDi, &NtConfOptions::saveDi},
    {kInfrasoundMode, &NtConfOptions::infrasoundMode},
    {kAlarmMail, &NtConfOptions::alarmMail},
    {kCsvHeader, &NtConfOptions::csvHeader},
    {kRingBuffer, &NtConfOptions::ringBufferMode},
    {kAutoStart, &NtConfOptions::autoStart},
    {kFtp1Enabled, &NtConfOptions::ftp1Enabled},
    {kFtp2Enabled, &NtConfOptions::ftp2Enabled},
};

}  // namespace

ui::DialogTemplate setting2DialogTemplate() {
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.id = kDialogId;
    t.caption = "Setting2";
    t.width = 490;
    t.height = 230;
    t.font = {"MS Shell Dlg", 8, false};
    auto add = [&](int id, ControlKind kind, const char* text, int x, int y, int w, int h,
                   unsigned style = ui::kPlain) {
        t.controls.push_back({id, kind, text, {x, y, w, h}, style});
    };

    add(ui::kIdOk, ControlKind::DefaultButton, "Close", 435, 165, 50, 14);
    add(ui::kIdCancel, ControlKind::Button, "", 410, 165, 20, 14, ui::kHidden);

    const std::pair<int, const char*> boxes[] = {
        {kShortFileTransfer, "Short file transfer"},
        {kShortFileCsv, "Short file CSV mode"},
        {kSaveDi, "Save DI value"},
        {kInfrasoundMode, "Infrasound mode"},
        {kAlarmMail, "Alarm e-mail / CARD_ID0 only"},
        {kCsvHeader, "Enable CSV Header"},
        {kRingBuffer, "Ring-buffer mode"},
        {kAutoStart, "Auto start"},
        {kReic, "Earthquake bulletin(REIC Japan)"},
        {kFtp1Enabled, "FTP1 (CSV)"},
        {kFtp2Enabled, "FTP2 (CSV)"},
    };
    // Eleven boxes at a step of 12 start at 6 and end at 136, just above the factor edit at 140. A
    // twelfth would run into it.
    int y = 6;
    for (const auto& [id, caption] : boxes) {
        add(id, ControlKind::CheckBox, caption, 7, y, 170, 10);
        y += 12;
    }
    add(ui::kNoId, ControlKind::Label, "Infrasound calibration factor", 7, 142, 100, 8);
    add(kInfrasoundFactor, ControlKind::Edit, "", 110, 140, 60, 12);
    add(ui::kNoId, ControlKind::Label, "GPS", 7, 160, 20, 8);
    add(kGpsPlus, ControlKind::Button, "+", 30, 158, 15, 12);
    add(kGpsState, ControlKind::Label, "", 48, 160, 70, 8);
    add(kGpsMinus, ControlKind::Button, "-", 120, 158, 15, 12);

    add(ui::kNoId, ControlKind::GroupBox, "", 185, 3, 300, 158);
    const char* labels[] = {"Server name(domain)", "login name(ID)", "password", "Destination directory",
                            "Subdirectory number"};
    for (int target = 0; target < 2; ++target) {
        // The blocks start at 10 and 86. The last edit of the second one is at 86 + 11 + 4 * 13 =
        // 149 and ends at 161, the lower edge of the group box.
        const int top = 10 + target * 76;
        add(ui::kNoId, ControlKind::Label, target == 0 ? "FTP1" : "FTP2", 192, top, 60, 8);
        for (int row = 0; row < 5; ++row) {
            // Five edits per target in table order: target 1, row 2 gives index 7, the FTP2
            // password.
            const int id = kFtpEdits[target * 5 + row];
            const int rowY = top + 11 + row * 13;
            add(ui::kNoId, ControlKind::Label, labels[row], 192, rowY + 2, 95, 8);
            // The subdirectory row gives 20 units to the fixed "/csv" label. Its edit still ends
            // at 480 like the others.
            if (row == 4) {
                add(ui::kNoId, ControlKind::Label, "/csv", 290, rowY + 2, 18, 8);
                add(id, ControlKind::Edit, "", 310, rowY, 170, 12);
            } else {
                add(id, ControlKind::Edit, "", 290, rowY, 190, 12, row == 2 ? ui::kPassword : ui::kPlain);
            }
        }
    }

    add(ui::kNoId, ControlKind::GroupBox, "Sampling frequency", 3, 182, 482, 45);
    add(kSlider, ControlKind::Slider, "", 8, 191, 260, 20);
    add(kFrequency, ControlKind::Label, "", 275, 197, 100, 8);
    add(kSoftwareLpf, ControlKind::CheckBox,
        "Software-LPF(AI0-7,5th order FIR)( Automatic disable when using ring buffer)", 8, 213, 280, 10);
    add(kHardwareLpf, ControlKind::CheckBox, "Hardware-LPF(AI0-7,8th order FIR)", 295, 213, 185, 10);
    return t;
}

// Saving hangs on the destroy handler and not on a button. SaveOptions reads the boxes, edits and
// slider, so it relies on these controls still being there when the handler runs.
DIO::DIO(CVANOMFCDlg& parent) : ui::Dialog(setting2DialogTemplate()), parent_(parent) {
    onCommand(kGpsPlus, [this] { OnGpsPlus(); });
    onCommand(kGpsMinus, [this] { OnGpsMinus(); });
    onCommand(kSlider, [this] { OnSliderScroll(); });
    onDestroy([this] { SaveOptions(); });
}

WorkingState& DIO::ws() { return parent_.ws(); }

// Serves both directions: updateData(false) fills the edits from the members, updateData(true)
// reads them back. A refused field leaves its member at the former value. The byte limit keeps one
// byte of each slot for the terminating zero.
void DIO::doDataExchange(ui::DataExchange& dx) {
    for (std::size_t i = 0; i < kFtpEdits.size(); ++i)
        exchangeChecked(dx, kFtpEdits[i], ftpTexts[i], kFtpTextChars, kSlotSize - 1);
    exchangeChecked(dx, kInfrasoundFactor, infrasoundFactor, kFactorMin, kFactorMax);
}

bool DIO::onInitDialog() {
    WorkingState& s = ws();
    setSliderRange(kSlider, kSliderMin, kSliderMax);
    setSliderPos(kSlider, s.appOptions.clockDividerSetting);
    // Takes the stored divider and not the slider's position, so a value beyond the range shows
    // its own frequency: 20000 gives 23.0400 although the slider ends at 18432.
    ShowSamplingFrequency(s.appOptions.clockDividerSetting);
    for (std::size_t i = 0; i < ftpTexts.size(); ++i) ftpTexts[i] = platform::readSlot(s.ntConfStrings[i]);
    infrasoundFactor = s.appOptions.infrasoundFactor;
    // Has to follow the two assignments above, since it copies the members into the edits.
    updateData(false);
    // Only an exact 1 ticks a box. Any other stored value shows as cleared, and if the box is left
    // alone SaveOptions writes it back as 0.
    for (const OptionBox& box : kOptionBoxes) setCheck(box.id, s.appOptions.*box.option == 1);
    setCheck(kReic, s.reicOn == 1);
    setCheck(kSoftwareLpf, (s.lpfBits & kLpfSoftwareBit) != 0);
    setCheck(kHardwareLpf, (s.lpfBits & kLpfHardwareBit) != 0);
    showGps();
    return true;
}

void DIO::showGps() { setText(kGpsState, ws().appOptions.gpsUsed != 0 ? "GPS used" : "GPS not used"); }

void DIO::OnGpsPlus() {
    // A reference into the working state: the switch changes at once, while NtConf.bin follows
    // only when SaveOptions runs.
    std::int32_t& gps = ws().appOptions.gpsUsed;
    gps = gps == 1 ? 0 : 1;
    showGps();
}

void DIO::OnGpsMinus() {
    std::int32_t& gps = ws().appOptions.gpsUsed;
    gps = gps == 0 ? 1 : 0;
    showGps();
}

void DIO::ShowSamplingFrequency(int position) {
    // A stored divider of 0 or less has no frequency; the slider's end stands in.
    if (position <= 0) position = sliderPos(kSlider);
    // Comes to 460800 / position, so a larger divider means a lower frequency: 31 gives 14864.5161
    // and 18432 gives 25.0000.
    setText(kFrequency, fmt::format("{:.4f}(Hz/CH)", 3686.4 / position * 0.125 * 1000));
}

void DIO::OnSliderScroll() {
    sliderMoved_ = true;
    // Brings the edits into the members. The slider is not part of the exchange, so its position
    // is read from the control itself.
    updateData(true);
    ShowSamplingFrequency(sliderPos(kSlider));
}

// Carries the controls into the working state, then into both files, the device library and the
// card records. Each file is written only after the values it takes from the working state have
// been set.
void DIO::SaveOptions() {
    WorkingState& s = ws();
    for (const OptionBox& box : kOptionBoxes) s.appOptions.*box.option = isChecked(box.id) ? 1 : 0;
    // The two bits are distinct, so adding them equals combining them: both boxes ticked give 3.
    s.lpfBits = (isChecked(kSoftwareLpf) ? kLpfSoftwareBit : 0) + (isChecked(kHardwareLpf) ? kLpfHardwareBit : 0);
    s.reicOn = isChecked(kReic) ? 1 : 0;
    // The file is replaced as a whole, so the bulletin counter goes along unchanged to be kept.
    writeReicConfig({s.reicOn, s.lastCounter, s.lpfBits});
    vSetReicEnable(s.reicOn);
    vSetReicEnable_short(s.reicOn);
    // The edits are read before the slots are refilled. Where a field is refused, the member's
    // last accepted text goes into the slot.
    updateData(true);
    parent_.ClearNtConfStrings();
    for (std::size_t i = 0; i < ftpTexts.size(); ++i) platform::copyToSlot(s.ntConfStrings[i], ftpTexts[i]);
    s.appOptions.infrasoundFactor = infrasoundFactor;
    if (sliderMoved_) s.appOptions.clockDividerSetting = sliderPos(kSlider);
    writeNtConf(s);
    updateData(true);
    // The factor is kept in each card's record as well as in the options. Reading the record first
    // keeps its other fields, and the shared workRecord serves as the buffer, so its earlier
    // content is lost.
    for (std::uint8_t card = 0; card < kCards; ++card) {
        vDbRead(&s.workRecord, card);
        s.workRecord.infrasoundGain = infrasoundFactor;
        vDbWrite(s.workRecord, card);
    }
    messageBox(" Please restart");
}

int RunSetting2Dialog(CVANOMFCDlg& main) {
    // The dialog lives on this stack frame for the whole modal run and holds main by reference.
    DIO dialog(main);
    return dialog.runModal();
}

}  // namespace quelt::logger
