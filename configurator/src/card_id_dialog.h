// The configurator's one dialog: edits the card-ID to address and port table
// and stores it as ConfId.cid in the working folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "QueltRecords.h"
#include "quelt/ui/data_exchange.h"
#include "quelt/ui/dialog.h"
#include "settings.h"

namespace quelt::configurator {

// Control ids of dialog 102.
enum : int {
    kDialogId = 102,
    kEditIp1 = 1210,
    kEditIp2 = 1211,
    kEditIp3 = 1212,
    kEditIp4 = 1213,
    kEditPort = 1214,
    kLabelCardId = 1215,
    kButtonUseOfDevice = 1222,
    kLabelInUse = 1223,
    kButtonUpdateSetting = 1224,
    kButtonNextCard = 1225,
    kButtonPreviousCard = 1226,
    kLabelSummary = 1228,
};

inline constexpr std::string_view kReadError = "File open error.(ConfId.cid , read)";
inline constexpr std::string_view kWriteError = "File open error.(ConfId.cid , write)";
inline constexpr std::string_view kSaveQuestion = "Do you want to save the changes?";

ui::DialogTemplate cardIdDialogTemplate();
UnitAddressTable defaultTable(const NetworkPrefix& network = kDefaultNetwork);

// Reads ConfId.cid; a file that cannot be opened for reading and writing, or
// is not exactly one table long, shows the read message, leaves the table
// untouched and gives 0.
int LoadUnitAddressTable(UnitAddressTable& table, const char* path);
// Replaces ConfId.cid with the table as a whole; a table there that is not
// a writable file, or any failure, shows the write message, leaves the old
// file as it was and gives 0.
int SaveUnitAddressTable(const UnitAddressTable& table, const char* path);

class CVANOMFCDlg : public ui::Dialog {
public:
    explicit CVANOMFCDlg(std::filesystem::path workingFolder, NetworkPrefix network = kDefaultNetwork);

    const UnitAddressTable& table() const { return editTable; }
    const char* path() const { return tablePath; }
    std::uint8_t selected() const { return selectedCard; }

protected:
    void doDataExchange(ui::DataExchange& dx) override;
    bool onInitDialog() override;
    void onOk() override;

private:
    void OnUseOfDevice();
    void OnNextCard();
    void OnPreviousCard();
    void OnUpdateSetting();
    void ShowSelectedCard();
    void ShowTableSummary();

    std::filesystem::path workingFolder_;
    NetworkPrefix network_;

    UnitAddressTable editTable{};
    char tablePath[256] = {};
    std::uint8_t selectedCard = 0;
    int displayedInUse = 0;
    int editOctets[4] = {};
    int editPort = 0;
};

}  // namespace quelt::configurator
