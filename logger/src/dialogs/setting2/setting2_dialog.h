// The Setting2 dialog (DIO): options, FTP targets, sampling frequency.
#pragma once

namespace quelt::logger {
class CVANOMFCDlg;
int RunSetting2Dialog(CVANOMFCDlg& main);
} // namespace quelt::logger
