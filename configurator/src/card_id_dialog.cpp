/*
 * Keeps the four-card address table in three places: the file, an in-memory table, and the fields
 * of the one selected card. Opening the dialog loads the file, or falls back to the defaults, and
 * then shows card 0. Typed values and the in-use toggle stay in the dialog's own members until
 * "update setting" moves them into the table. The table goes to the file only on OK. Changing card
 * reloads the fields from the table, so anything not taken over by then is dropped.
 */
#include "card_id_dialog.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"

namespace quelt::configurator {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;
using ui::ControlKind;

namespace {

void showProgramMessage(std::string_view text) {
    platform::showMessage(text, kProgramName, BoxButtons::Ok, BoxIcon::None);
}

}  // namespace

// Controls with kNoId are fixed text or frames that the code never addresses. The sunken labels
// start empty and are filled through setText once the table is loaded.
ui::DialogTemplate cardIdDialogTemplate() {
    using ui::kNoId;
    using ui::kPlain;
    using ui::kSunken;
    return ui::DialogTemplate{
        kDialogId,
        std::string(kProgramName),
        203,
        349,
        {"MS UI Gothic", 9, false},
        true,
        {
            {kNoId, ControlKind::GroupBox, "", {0, 0, 198, 96}, kPlain},
            {kNoId, ControlKind::Label, "Device number (CARD_ID)", {5, 10, 83, 8}, kPlain},
            {kButtonNextCard, ControlKind::Button, "+", {5, 20, 15, 15}, kPlain},
            {kButtonPreviousCard, ControlKind::Button, "-", {20, 20, 15, 15}, kPlain},
            {kLabelCardId, ControlKind::Label, "", {35, 20, 65, 15}, kSunken},
            {kButtonUseOfDevice, ControlKind::Button, "Use of device", {110, 19, 52, 16}, kPlain},
            {kLabelInUse, ControlKind::Label, "", {162, 20, 30, 15}, kSunken},
            {kNoId, ControlKind::Label, "IP address -----------------------------", {5, 41, 135, 8}, kPlain},
            {kNoId, ControlKind::Label, "Port number", {153, 42, 40, 8}, kPlain},
            {kEditIp1, ControlKind::Edit, "", {5, 52, 25, 15}, kPlain},
            {kEditIp2, ControlKind::Edit, "", {41, 52, 25, 15}, kPlain},
            {kEditIp3, ControlKind::Edit, "", {76, 52, 25, 15}, kPlain},
            {kEditIp4, ControlKind::Edit, "", {113, 52, 25, 15}, kPlain},
            {kNoId, ControlKind::Label, "：", {32, 55, 8, 10}, kPlain},
            {kNoId, ControlKind::Label, "：", {68, 54, 8, 10}, kPlain},
            {kNoId, ControlKind::Label, "：", {103, 55, 8, 10}, kPlain},
            {kEditPort, ControlKind::Edit, "", {151, 52, 42, 15}, kPlain},
            {kButtonUpdateSetting, ControlKind::Button, "update setting", {5, 75, 61, 15}, kPlain},
            {kNoId, ControlKind::Label, "←Click the button to reflect", {71, 78, 84, 9}, kPlain},
            {kLabelSummary, ControlKind::Label, "", {0, 100, 198, 230}, kSunken | ui::kMultiline},
            {ui::kIdOk, ControlKind::DefaultButton, "Save and exit", {126, 331, 73, 15}, kPlain},
        }};
}

UnitAddressTable defaultTable(const NetworkPrefix& network) {
    UnitAddressTable table{};
    for (int k = 0; k < kCards; ++k) {
        table.ip1[k] = network[0];
        table.ip2[k] = network[1];
        table.ip3[k] = network[2];
        table.ip4[k] = k + 1;
        table.port[k] = kDefaultFirstPort + k;
        table.inUse[k] = 0;
    }
    return table;
}

int LoadUnitAddressTable(UnitAddressTable& table, const char* path) {
    // Opened for reading and writing: a table the operator could not save
    // back counts as missing. A table of the wrong size is broken: never
    // take half of it.
    const platform::FileBytes file =
        (path && *path) ? platform::readFile(path, sizeof(UnitAddressTable), platform::OpenMode::ReadWrite)
                        : platform::FileBytes{};
    // Both checks come before the copy, so a failed load leaves the caller's table unchanged.
    if (file.status != platform::ReadStatus::Ok || file.bytes.size() != sizeof(UnitAddressTable)) {
        showProgramMessage(kReadError);
        return 0;
    }
    // The file is the struct's raw memory with no header or conversion, so changing the layout of
    // UnitAddressTable changes the file format.
    std::memcpy(&table, file.bytes.data(), sizeof(UnitAddressTable));
    return 1;
}

// The checks run left to right and stop at the first failure. The empty path that onInitDialog
// leaves for an unusable folder ends here, and replaceable() is asked before anything is written.
int SaveUnitAddressTable(const UnitAddressTable& table, const char* path) {
    if (!path || !*path || !platform::replaceable(path) || !platform::atomicReplaceRecord(path, table)) {
        showProgramMessage(kWriteError);
        return 0;
    }
    return 1;
}

// OK has no handler here because it arrives through the onOk override.
CVANOMFCDlg::CVANOMFCDlg(std::filesystem::path workingFolder, NetworkPrefix network)
    : ui::Dialog(cardIdDialogTemplate()), workingFolder_(std::move(workingFolder)), network_(network) {
    ui::setApplicationName(std::string(kProgramName));
    onCommand(kButtonUseOfDevice, [this] { OnUseOfDevice(); });
    onCommand(kButtonNextCard, [this] { OnNextCard(); });
    onCommand(kButtonPreviousCard, [this] { OnPreviousCard(); });
    onCommand(kButtonUpdateSetting, [this] { OnUpdateSetting(); });
}

// One list serves both directions: updateData(false) fills the controls from these members, and
// updateData(true) reads the controls back and applies the ranges.
void CVANOMFCDlg::doDataExchange(ui::DataExchange& dx) {
    dx.integer(kEditIp1, editOctets[0], 0, 255);
    dx.integer(kEditIp2, editOctets[1], 0, 255);
    dx.integer(kEditIp3, editOctets[2], 0, 255);
    dx.integer(kEditIp4, editOctets[3], 0, 255);
    dx.integer(kEditPort, editPort, 0, 65535);
}

bool CVANOMFCDlg::onInitDialog() {
    // A folder whose path leaves no room for the file name gets no path at
    // all: load and save then fail with their messages instead of using a
    // cut path.
    const std::string folder = workingFolder_.string();
    // At most 255 characters are written, but written.size is the length the whole path would have
    // had. The separator and file name take 11, so a folder of 244 characters just fits and one of
    // 245 gives 256 and is refused.
    const auto written = fmt::format_to_n(tablePath, sizeof(tablePath) - 1, "{}/{}", folder, kTableFileName);
    // An empty folder is refused as well, since it would otherwise yield "/ConfId.cid" in the root
    // folder.
    if (folder.empty() || written.size >= sizeof(tablePath))
        std::memset(tablePath, 0, sizeof(tablePath));
    else
        *written.out = '\0';

    // The defaults replace the table in memory only; no file is created unless the operator later
    // saves.
    if (LoadUnitAddressTable(editTable, tablePath) == 0) editTable = defaultTable(network_);

    selectedCard = 0;
    ShowSelectedCard();
    ShowTableSummary();
    return true;
}

void CVANOMFCDlg::ShowSelectedCard() {
    const int k = selectedCard;
    // The stored value is kept as it is, so a 2 from the file shows OFF but is not turned into 0.
    displayedInUse = editTable.inUse[k];
    setText(kLabelInUse, displayedInUse == 1 ? "ON" : "OFF");
    setText(kLabelCardId, fmt::format("CARDID={}", k));
    editOctets[0] = editTable.ip1[k];
    editOctets[1] = editTable.ip2[k];
    editOctets[2] = editTable.ip3[k];
    editOctets[3] = editTable.ip4[k];
    editPort = editTable.port[k];
    updateData(false);
}

// Built from the table, not from the fields, so it shows what a save would write. Only an in-use
// value of exactly 1 counts as ON.
void CVANOMFCDlg::ShowTableSummary() {
    std::string summary;
    for (int k = 0; k < kCards; ++k) {
        const std::string head =
            editTable.inUse[k] == 1 ? fmt::format("ON : CARDID={}", k) : fmt::format("OFF: CARDID={}", k);
        summary += fmt::format("{}  IP={}:{}:{}:{}  PORT={} \r\n", head, editTable.ip1[k], editTable.ip2[k],
                               editTable.ip3[k], editTable.ip4[k], editTable.port[k]);
    }
    setText(kLabelSummary, summary);
}

// At card 3 the selection stays put, but the card is still shown again, which discards edits not
// yet taken over.
void CVANOMFCDlg::OnNextCard() {
    if (selectedCard < kCards - 1) ++selectedCard;
    ShowSelectedCard();
}

void CVANOMFCDlg::OnPreviousCard() {
    if (selectedCard > 0) --selectedCard;
    ShowSelectedCard();
}

// Flips only the displayed state; the table follows in OnUpdateSetting. Any value other than 1
// becomes 1 on the first press.
void CVANOMFCDlg::OnUseOfDevice() {
    displayedInUse = displayedInUse == 1 ? 0 : 1;
    setText(kLabelInUse, displayedInUse == 1 ? "ON" : "OFF");
}

void CVANOMFCDlg::OnUpdateSetting() {
    // One field out of range keeps the whole entry, including the in-use state, from being stored.
    if (updateData(true)) {
        const int k = selectedCard;
        editTable.ip1[k] = editOctets[0];
        editTable.ip2[k] = editOctets[1];
        editTable.ip3[k] = editOctets[2];
        editTable.ip4[k] = editOctets[3];
        editTable.port[k] = editPort;
        editTable.inUse[k] = displayedInUse;
    }
    ShowTableSummary();
}

void CVANOMFCDlg::onOk() {
    const BoxAnswer answer = platform::showMessage(kSaveQuestion, kProgramName, BoxButtons::YesNo, BoxIcon::Question);
    // Only an explicit No skips the save. The result is not used: a failed save has shown its own
    // message and does not keep the dialog open.
    if (answer != BoxAnswer::No) SaveUnitAddressTable(editTable, tablePath);
    // The framework's own OK: the fields must pass before the dialog ends,
    // although the file has already been written.
    ui::Dialog::onOk();
}

}  // namespace quelt::configurator
