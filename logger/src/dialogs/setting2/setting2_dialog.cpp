#include "dialogs/setting2/setting2_dialog.h"

#include "app/main_dialog.h"

namespace quelt::logger {

int RunSetting2Dialog(CVANOMFCDlg&) { return 0; }

} // namespace quelt::logger
