#include "dialogs/project/project_dialog.h"

#include "app/main_dialog.h"

namespace quelt::logger {

int RunProjectDialog(CVANOMFCDlg&) { return 0; }

} // namespace quelt::logger
