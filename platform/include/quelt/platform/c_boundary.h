// The one rule at a library's C boundary: no exception leaves an extern "C"
// function. Forwarders are noexcept; those that may allocate or throw run
// their body through guarded(), which stops any exception, leaves a line on
// stderr and answers as a failed call would.
#pragma once

#include "quelt/platform/log.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace quelt::platform {

namespace detail {
inline void logStopped(std::string_view component) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        try {
            log(LogLevel::error, component, std::string("exception stopped at the C boundary: ") + e.what());
        } catch (...) {
            log(LogLevel::error, component, "exception stopped at the C boundary");
        }
    } catch (...) {
        log(LogLevel::error, component, "exception stopped at the C boundary");
    }
}
}  // namespace detail

// Runs fn; on any exception returns failure.
template <typename Result, typename Fn>
Result guarded(std::string_view component, Result failure, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (...) {
        detail::logStopped(component);
        return failure;
    }
}

// Runs fn, which returns nothing; any exception ends it there.
template <typename Fn>
void guarded(std::string_view component, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        detail::logStopped(component);
    }
}

}  // namespace quelt::platform
