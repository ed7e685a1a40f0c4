// Measurement start and stop, and the alarm-sound button.
#include "app/main_dialog.h"

namespace quelt::logger {

void CVANOMFCDlg::OnStartStop() {}
void CVANOMFCDlg::StopRecording() {}
void CVANOMFCDlg::OnAlarmSound() {}

} // namespace quelt::logger
