// The trend graph's entry for measurement start.
#pragma once

namespace quelt::logger {

class CVANOMFCDlg;

// Clears the plot and the time strip to the graph background and draws the
// grid: the empty picture of a new measurement, which the plot steps then
// fill column by column.
void clearGraphForStart(CVANOMFCDlg& dlg);

}  // namespace quelt::logger
