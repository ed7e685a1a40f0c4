// The library state object and the coded error box.
#include "driver_state.h"

#include <fmt/format.h>

#include <quelt/platform/messages.h>

#include "records.h"

namespace quelt::device {

DriverState::DriverState() {
    for (UnitRecord& slot : slots) fillFactoryDefaults(slot);
}

DriverState::~DriverState() {
    // The timer goes first: no tick may run into state that is being released.
    timer.stop();
    for (CardLink& link : transport.links) link.socket.close();
}

DriverState& driverState() {
    static DriverState state;
    return state;
}

namespace {
// Create the state when the library is loaded, as the unit records must hold
// their factory defaults before the first call.
[[maybe_unused]] const bool kCreatedAtLoad = (driverState(), true);
} // namespace

void recordLinkFailure(uint8_t card) {
    if (isValidCard(card)) driverState().linkFailed[card] = 1;
}

const char* errorCodeText(uint32_t code) {
    switch (code) {
    case 256: return "OS ERROR";
    case 512: return "Register write error (512)";
    case 560: return "Status register read error (560)";
    case 561: return "Last bank control write error (561)";
    case 587: return "Quelt config file open error";
    case 588: return "Quelt config file header error";
    case 589: return "Quelt config file vertion miss match";
    case 590: return "Quelt config file end mark error";
    default: return "";
    }
}

void logSilencedBox(std::string_view text, std::string_view caption) {
    platform::log(platform::LogLevel::warning, kLogComponent,
                  fmt::format("{}: {} (message box silenced)", caption, text));
}

void vShowErrorCode(uint32_t code) {
    DriverState& s = driverState();
    if (code == 0 || code == 257) return;
    std::string text = errorCodeText(code);
    if (text.empty()) text = fmt::format("Error code {}", code);
    if (s.messageStop == 1) {
        logSilencedBox(text, kErrorCaption);
        return;
    }
    platform::beep();
    platform::showMessage(text, kErrorCaption);
    ++s.messageCount;
}

void resetDriverStateForTesting() {
    DriverState& s = driverState();
    s.timer.stop();
    s.timer.rearm();
    s.timerId = 0;
    for (CardLink& link : s.transport.links) {
        link.socket.close();
        link = CardLink{};
    }
    s.transport.transactionBusy = 0;
    s.transport.messageStop = 0;
    s.transport.replyTimeout = std::chrono::milliseconds(10000);
    s.transport.disconnectCount = 0;
    s.transport.commErrorCount = 0;
    s.transport.retryCount = 0;
    s.cardOpen = {};
    s.messageCount = 0;
    s.messageStop = 0;
    s.linkFailed = {};
    s.autoZeroValue = {};
    s.autoZeroSamples = {};
    s.autoZeroDone = {};
    s.loadStatus = 0;
    s.bootOk = {};
    s.counter0Offset = {};
    s.counter0ZeroRequest = {};
    s.variantUnit = {};
    for (UnitRecord& slot : s.slots) fillFactoryDefaults(slot);
}

} // namespace quelt::device

using namespace quelt::device;

extern "C" {

void vQueltErrorMessageStop(int stop) noexcept {
    DriverState& s = driverState();
    s.messageStop = stop;
    s.transport.messageStop = stop;
}

void vQueltErrorReport(int* messages, int* disconnects, int* commErrors, int* retries,
                       int* reserved) noexcept {
    const DriverState& s = driverState();
    if (messages) *messages = s.messageCount;
    if (disconnects) *disconnects = s.transport.disconnectCount;
    if (commErrors) *commErrors = s.transport.commErrorCount;
    if (retries) *retries = s.transport.retryCount;
    if (reserved) *reserved = 0;
}

int iQueltCheckBits(uint32_t value, uint8_t bit) noexcept { return static_cast<int>((value >> (bit % 32)) & 1u); }

} // extern "C"
