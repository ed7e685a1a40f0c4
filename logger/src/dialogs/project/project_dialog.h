// The Project dialog: project, name and comment in Project.bin.
#pragma once

#include <string>

#include "quelt/platform/files.h"
#include "quelt/ui/dialog.h"

namespace quelt::logger {

class CVANOMFCDlg;

enum : int {
    kProjectDialogId = 143,
    kProjectEdit = 1594,
    kProjectNameEdit = 1595,
    kProjectCommentEdit = 1534,
};

ui::DialogTemplate projectDialogTemplate();

class Project : public ui::Dialog {
public:
    explicit Project(CVANOMFCDlg& parent);

    std::string project;
    std::string name;
    std::string comment;

    // Saves the three texts and ends the dialog with OK.
    void OnCloseButton();

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    CVANOMFCDlg& parent_;
    // How Project.bin was found at opening: one that exists but could not be
    // read is never replaced by texts the operator did not see.
    platform::ReadStatus opened_ = platform::ReadStatus::Missing;
};

int RunProjectDialog(CVANOMFCDlg& main);

}  // namespace quelt::logger
