// The Setting1 dialog's work on the unit itself: the calibration searches of
// the selected channel and its live value every 100 ms.
#include <fmt/format.h>

#include "Quelt3.h"
#include "app/main_dialog.h"
#include "dialogs/setting1/setting1_dialog.h"

namespace quelt::logger {

using namespace s1;

void SC_CONF::runCalibration(bool zero) {
    if (counterChannel()) return;
    WorkingState& s = ws();
    // A refresh or another search may still be inside the library behind a
    // message box: no search starts then.
    if (s.AppState != kIdle) return;
    s.AppState = kSettingsOperation;
    // The search uses the positions, ranges and scaling just typed.
    StoreChannelSettings();
    const auto ch = static_cast<std::uint8_t>(selectedChannel);
    if (zero)
        bQueltZeroAdj(card(), ch);
    else
        bQueltSpanAdj(card(), ch);
    s.AppState = kIdle;
}

void SC_CONF::OnZeroCalibration() { runCalibration(true); }
void SC_CONF::OnGainCalibration() { runCalibration(false); }

void SC_CONF::OnCancelCalibration() {
    if (counterChannel()) return;
    StoreChannelSettings();
    vQueltFreeAdj(card(), static_cast<std::uint8_t>(selectedChannel));
}

void SC_CONF::UpdateLiveValue() {
    WorkingState& s = ws();
    if (s.AppState != kIdle) return;
    s.AppState = kBusyIdle;
    const std::uint8_t c = card();
    const auto ch = static_cast<std::uint8_t>(selectedChannel);
    std::uint32_t values[kSnapshotValues] = {};
    GpsTime gps{};
    double boardTemperature = 0.0;
    int supply = 0;
    // A failed read shows no value rather than an old one.
    std::string text;
    if (ch < kChannels && bQueltBlockRead(values, &gps, &boardTemperature, &supply, c, 0) == 1) {
        int burnout = 0;
        int alarm = 0;
        if (!counterChannel()) {
            if (!liveHistoryPrimed_) {
                liveHistory.fill(static_cast<std::uint16_t>(values[ch] & 0xFFFF));
                liveHistoryPrimed_ = true;
            }
            const std::uint32_t filtered = lpfStep(liveHistory, values[ch]);
            const double value = dQueltLinCoef(filtered, boardTemperature, &burnout, &alarm, c, ch);
            text = burnout == 1 ? "--" : fmt::format("{:.2f} hex={:x}", value, values[ch]);
        } else {
            const double value = dQueltLinCoef(values[ch], boardTemperature, &burnout, &alarm, c, ch);
            text = fmt::format("{:.2f}", value);
        }
    }
    setText(kLiveValue, text);
    s.AppState = kIdle;
}

}  // namespace quelt::logger
