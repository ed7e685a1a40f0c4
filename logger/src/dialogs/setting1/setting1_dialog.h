// The Setting1 dialog (SC_CONF): channel settings of the displayed card.
#pragma once

namespace quelt::logger {
class CVANOMFCDlg;
// Runs the dialog modally over the main dialog's working state.
int RunSetting1Dialog(CVANOMFCDlg& main);
} // namespace quelt::logger
