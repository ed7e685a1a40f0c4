// What goes to the three recorders with every row, and the uploads at each
// file change.
#include "app/main_dialog.h"

namespace quelt::logger {

void CVANOMFCDlg::PrepareFileChange(std::uint8_t) {}
void CVANOMFCDlg::RecordRow(std::uint8_t, std::uint16_t, bool) {}
void CVANOMFCDlg::WriteTrendColumn(std::uint8_t) {}
void CVANOMFCDlg::RecordShortPacket() {}
void CVANOMFCDlg::UploadLogFile(const char*, int) {}
void CVANOMFCDlg::UploadShortFile(int) {}

} // namespace quelt::logger
