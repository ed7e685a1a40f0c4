// The wx backend on an X server of the test's own: a fresh Xvfb display,
// DISPLAY pointing at it, no screenshot hook, and the backend started on it.
// The backend goes before the display, the display before its folder.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "quelt/testing/temp_dir.h"
#include "quelt/ui/testing/virtual_display.h"
#include "quelt/ui/wx_backend.h"

namespace quelt::ui::testing {

class WxSession {
public:
    explicit WxSession(std::string programName) : name_(std::move(programName)), display_(dir_.path()) {
        if (!display_.ok()) return;
        ::setenv("DISPLAY", display_.name().c_str(), 1);
        ::unsetenv("QUELT_UI_SCREENSHOT");
        argv_[0] = name_.data();
        backend_ = std::make_unique<WxBackend>(argc_, argv_);
    }
    WxSession(const WxSession&) = delete;
    WxSession& operator=(const WxSession&) = delete;

    // A display was found and the backend came up on it.
    bool ok() const { return backend_ && backend_->ok(); }
    bool displayOk() const { return display_.ok(); }
    WxBackend& backend() { return *backend_; }

private:
    std::string name_;
    quelt::testing::TempDir dir_;
    VirtualDisplay display_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<WxBackend> backend_;
};

}  // namespace quelt::ui::testing
