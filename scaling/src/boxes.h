// The library's message boxes: modal, no owner window, only an OK button.
#pragma once

#include <string_view>

namespace quelt::scaling {

// Shows the box and returns once it is closed. Never throws: the entry
// points that call it have C linkage.
void showErrorBox(std::string_view text, std::string_view caption) noexcept;

}  // namespace quelt::scaling
