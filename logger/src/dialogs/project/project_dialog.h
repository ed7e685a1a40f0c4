// The Project dialog: project, name and comment in Project.bin.
#pragma once

namespace quelt::logger {
class CVANOMFCDlg;
int RunProjectDialog(CVANOMFCDlg& main);
} // namespace quelt::logger
