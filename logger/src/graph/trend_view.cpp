// The trend graph: plot area, percentage strip and time strip.
#include "app/main_dialog.h"

namespace quelt::logger {

void CVANOMFCDlg::SetupGraph() {}
void CVANOMFCDlg::RedrawGraph() {}
int CVANOMFCDlg::PlotGraphColumn() { return 1; }
void CVANOMFCDlg::OnGraphClick(int, int) {}

} // namespace quelt::logger
