#include "dialogs/setting1/setting1_dialog.h"

#include "app/main_dialog.h"

namespace quelt::logger {

int RunSetting1Dialog(CVANOMFCDlg&) { return 0; }

} // namespace quelt::logger
