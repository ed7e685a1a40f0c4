#include "log_target.h"

#include <wx/log.h>

#include "quelt/platform/log.h"
#include "shared.h"

namespace quelt::ui::wxbackend {

namespace {

// wx's default target in a GUI program prints its debug messages to stderr
// and turns errors into message boxes of its own; the programs' stderr is
// for their diagnostic lines and their boxes are the system's texts only.
class DiagnosticLog final : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
        switch (level) {
        case wxLOG_FatalError:
        case wxLOG_Error: platform::log(platform::LogLevel::error, "wx", toUtf8(message)); break;
        case wxLOG_Warning: platform::log(platform::LogLevel::warning, "wx", toUtf8(message)); break;
        default: break;
        }
    }
};

}  // namespace

wxLog* installLog() { return wxLog::SetActiveTarget(new DiagnosticLog); }

void restoreLog(wxLog* previous) { delete wxLog::SetActiveTarget(previous); }

}  // namespace quelt::ui::wxbackend
