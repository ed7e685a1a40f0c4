#include "boxes.h"

#include "quelt/platform/messages.h"

namespace quelt::scaling {

void showErrorBox(std::string_view text, std::string_view caption) noexcept {
    try {
        quelt::platform::showMessage(text, caption, quelt::platform::BoxButtons::Ok);
    } catch (...) {
        // A box that cannot be shown must not take the caller down; the
        // entry point's result still tells the failure.
    }
}

}  // namespace quelt::scaling
