// One diagnostic line on stderr: level, component, text. For what would
// otherwise leave no trace (a failure whose message box is silenced, an
// exception stopped at the C boundary); never for the system's own texts,
// which go through message boxes.
#pragma once

#include <string_view>

namespace quelt::platform {

enum class LogLevel { debug, info, warning, error };

// "<component>: <level>: <text>" as one write, so lines of two threads never
// interleave. Never throws.
void log(LogLevel level, std::string_view component, std::string_view text) noexcept;

}  // namespace quelt::platform
