#include "recording/row_conversion.h"

#include "Quelt3.h"
#include "app/main_dialog.h"

namespace quelt::logger {

EnabledChannels enabledChannels(CVANOMFCDlg& dialog, std::uint8_t card) {
    EnabledChannels enabled{};
    for (std::uint8_t ch = 0; ch < kChannels; ++ch) enabled[ch] = dialog.IsChannelEnabled(ch, card) == 1;
    return enabled;
}

void convertRow(CVANOMFCDlg& dialog, std::uint8_t card, const EnabledChannels& enabled, const std::uint32_t analog[8],
                const std::uint32_t counters[4], double boardTemperature, bool snapshot) {
    WorkingState& s = dialog.ws();
    const bool filterOn = (s.lpfBits & 1) != 0;
    const bool infrasound = s.appOptions.infrasoundMode != 0;
    for (std::uint8_t ch = 0; ch < kChannels; ++ch) {
        if (!enabled[ch]) {
            s.channelValues[ch] = 0.0;
            s.noData[ch] = 0;
            s.alarmStates[ch] = 0;
            continue;
        }
        // The conversion reports a burn-out only where it looks for one: a
        // flag left by a failed turn must not mark this read's value.
        s.noData[ch] = 0;
        if (ch < kAnalogChannels) {
            std::uint32_t raw = analog[ch];
            if (snapshot) raw = s.lpf.filter(card, ch, raw, filterOn, infrasound);
            s.channelValues[ch] = dQueltLinCoef(raw, boardTemperature, &s.noData[ch], &s.alarmStates[ch], card, ch);
        } else {
            s.channelValues[ch] = dQueltLinCoef(counters[ch - kAnalogChannels], boardTemperature, &s.noData[ch],
                                                &s.alarmStates[ch], card, ch);
            // A counter has no burn-out.
            s.noData[ch] = 0;
        }
    }
}

}  // namespace quelt::logger
