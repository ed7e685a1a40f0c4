/*
 * Turns a coded error into one of two reports: a beep and a message box that is counted, or a log
 * line while boxes are silenced. The text comes from a fixed table searched by code, and a code
 * without a row gets a text built from its number. The silencing switch and the counter both sit
 * in the shared driver state.
 */
#include "errors.h"

#include <string>

#include <fmt/format.h>

#include <quelt/platform/log.h>
#include <quelt/platform/messages.h>

#include "driver_state.h"

namespace quelt::device {

namespace {

struct CodeText {
    ErrorCode code;
    const char* text;
};

constexpr CodeText kTexts[] = {
    {ErrorCode::osError, "OS ERROR"},
    {ErrorCode::registerWrite, "Register write error (512)"},
    {ErrorCode::statusRead, "Status register read error (560)"},
    {ErrorCode::lastBankWrite, "Last bank control write error (561)"},
    {ErrorCode::confOpen, "Quelt config file open error"},
    {ErrorCode::confHeader, "Quelt config file header error"},
    {ErrorCode::confVersion, "Quelt config file vertion miss match"},
    {ErrorCode::confEndMark, "Quelt config file end mark error"},
};

}  // namespace

const char* errorCodeText(ErrorCode code) {
    for (const CodeText& entry : kTexts) {
        if (entry.code == code) return entry.text;
    }
    // An empty string rather than null, so showErrorCode can build a std::string from the result
    // without a check.
    return "";
}

void logSilencedBox(std::string_view text, std::string_view caption) {
    platform::log(platform::LogLevel::warning, kLogComponent,
                  fmt::format("{}: {} (message box silenced)", caption, text));
}

void showErrorCode(ErrorCode code) {
    DriverState& s = driverState();
    if (code == ErrorCode::none || code == ErrorCode::openFailed) return;
    std::string text = errorCodeText(code);
    // A code without a row still gets a readable box: 600 would give "Error code 600".
    if (text.empty()) text = fmt::format("Error code {}", static_cast<std::uint32_t>(code));
    if (s.boxesSilenced) {
        logSilencedBox(text, kErrorCaption);
        return;
    }
    platform::beep();
    platform::showMessage(text, kErrorCaption);
    ++s.messageCount;
}

}  // namespace quelt::device
