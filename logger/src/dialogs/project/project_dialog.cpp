/*
 * Shows the three texts of Project.bin in a modal dialog and writes them back when its Close
 * button is pressed. onInitDialog reads the file and keeps the outcome in opened_, which later
 * decides whether OnCloseButton may replace the file. In between, the texts live in the member
 * strings, which updateData moves to and from the controls.
 */
#include "dialogs/project/project_dialog.h"

#include <fmt/format.h>

#include "app/main_dialog.h"
#include "dialogs/project/project_file.h"
#include "quelt/ui/data_exchange.h"

namespace quelt::logger {

namespace {
constexpr int kFieldChars = kProjectFieldSize - 1;
constexpr const char* kNotReplaced = "{}\nThe project file can't be read, so it was left as it is.";
constexpr const char* kNotWritten = "{}\nThe project file can't be written ({}); it was left as it is.";
}  // namespace

ui::DialogTemplate projectDialogTemplate() {
    ui::DialogTemplate t;
    t.id = kProjectDialogId;
    t.caption = "Project";
    t.width = 400;
    t.height = 62;
    t.font = {"MS Shell Dlg", 8, false};
    auto add = [&](int id, ui::ControlKind kind, const char* text, int x, int y, int w, int h, unsigned style) {
        t.controls.push_back({id, kind, text, {x, y, w, h}, style});
    };
    add(ui::kIdOk, ui::ControlKind::DefaultButton, "Close", 349, 1, 50, 18, ui::kPlain);
    add(ui::kIdCancel, ui::ControlKind::Button, "", 372, 42, 20, 14, ui::kHidden);
    add(kProjectEdit, ui::ControlKind::Edit, "", 48, 2, 300, 18, ui::kPlain);
    add(kProjectNameEdit, ui::ControlKind::Edit, "", 48, 21, 300, 18, ui::kPlain);
    add(kProjectCommentEdit, ui::ControlKind::Edit, "", 48, 40, 300, 18, ui::kPlain);
    add(ui::kNoId, ui::ControlKind::Label, "Project", 8, 8, 24, 8, ui::kPlain);
    add(ui::kNoId, ui::ControlKind::Label, "Name", 8, 27, 28, 8, ui::kPlain);
    add(ui::kNoId, ui::ControlKind::Label, "Comment", 6, 46, 35, 8, ui::kPlain);
    return t;
}

Project::Project(CVANOMFCDlg& parent) : ui::Dialog(projectDialogTemplate()), parent_(parent) {
    // Close carries the OK id, so saving is hooked on that id; OnCloseButton calls onOk itself
    // once it is done.
    onCommand(ui::kIdOk, [this] { OnCloseButton(); });
}

void Project::doDataExchange(ui::DataExchange& dx) {
    // Characters and bytes are limited separately because UTF-8 may need several bytes for one
    // character: 100 three-byte characters pass the first limit of 255 but need 300 bytes.
    dx.text(kProjectEdit, project, kFieldChars, kProjectFieldSize - 1);
    dx.text(kProjectNameEdit, name, kFieldChars, kProjectFieldSize - 1);
    dx.text(kProjectCommentEdit, comment, kFieldChars, kProjectFieldSize - 1);
}

bool Project::onInitDialog() {
    placeAt(100, 100);
    const ProjectFileRead file = readProjectFile(inProgramFolder(parent_.ws(), "Project.bin"));
    opened_ = file.status;
    project = file.texts.project;
    name = file.texts.name;
    comment = file.texts.comment;
    updateData(false);
    return true;
}

void Project::OnCloseButton() {
    // A text that does not fit its field keeps the dialog open with the prompt.
    if (!updateData(true)) return;
    const std::string path = inProgramFolder(parent_.ws(), "Project.bin");
    // Only Unreadable forbids the save outright. Missing and WrongSize go on to the write,
    // although the fields were shown empty.
    if (opened_ == platform::ReadStatus::Unreadable) {
        messageBox(fmt::format(kNotReplaced, path), platform::BoxButtons::Ok, platform::BoxIcon::Warning);
    } else if (!platform::replaceable(path)) {
        messageBox(fmt::format(kNotWritten, path, "read-only"), platform::BoxButtons::Ok, platform::BoxIcon::Warning);
    } else if (const platform::FileResult written = writeProjectFile(path, {project, name, comment}); !written) {
        messageBox(fmt::format(kNotWritten, path, written.error), platform::BoxButtons::Ok, platform::BoxIcon::Warning);
    }
    // Reached after a message about a skipped or failed write too, so only a failed exchange keeps
    // the dialog open.
    onOk();
}

int RunProjectDialog(CVANOMFCDlg& main) {
    Project dialog(main);
    return dialog.runModal();
}

}  // namespace quelt::logger
