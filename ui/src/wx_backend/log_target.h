// Where wx's own log messages go while the backend runs.
#pragma once

class wxLog;

namespace quelt::ui::wxbackend {

// Installs a log target that passes wx's warnings and errors on as the
// program's diagnostic lines and drops its debug, trace and informational
// chatter. Returns the target it replaced, for restoreLog().
wxLog* installLog();
void restoreLog(wxLog* previous);

}  // namespace quelt::ui::wxbackend
