// The library's coded errors: one enum, one table of texts, and the box that
// reports them.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelt::device {

enum class ErrorCode : std::uint32_t {
    none = 0,
    osError = 256,
    openFailed = 257,  // reported by the connect itself: no coded box
    registerWrite = 512,
    statusRead = 560,
    lastBankWrite = 561,
    confOpen = 587,  // ConfMlt.scp
    confHeader = 588,
    confVersion = 589,
    confEndMark = 590,
};

inline constexpr const char* kErrorCaption = "Quelt-API error detect type1";

// Text of a coded error (empty for codes without a box).
const char* errorCodeText(ErrorCode code);

// Coded error box: beep, then kErrorCaption with the code's text, counted in
// the state's messageCount; nothing for none and openFailed. While silenced
// the box is not shown and not counted, but leaves a line on stderr.
void showErrorCode(ErrorCode code);

// The line a box silenced by vQueltErrorMessageStop leaves on stderr, so the
// failure is not lost without a trace.
void logSilencedBox(std::string_view text, std::string_view caption);

}  // namespace quelt::device
