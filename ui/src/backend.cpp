/*
 * Keeps the process-wide dialog backend and program name; setBackend returns the backend it
 * replaces so a caller can put it back, and currentBackend aborts when none is installed.
 */
#include "quelt/ui/backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quelt::ui {

namespace {
std::atomic<Backend*> g_backend{nullptr};
std::string& nameSlot() {
    // Built on first use, so it exists however early it is asked for.
    static std::string name;
    return name;
}
}  // namespace

Backend* setBackend(Backend* backend) { return g_backend.exchange(backend); }

Backend& currentBackend() {
    Backend* backend = g_backend.load();
    if (!backend) {
        std::fputs("quelt-ui: no dialog backend installed\n", stderr);
        std::abort();
    }
    return *backend;
}

void setApplicationName(std::string name) { nameSlot() = std::move(name); }
const std::string& applicationName() { return nameSlot(); }

}  // namespace quelt::ui
