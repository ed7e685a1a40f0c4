// The sampling tick: one card served per message of the sampling timer.
#include "app/main_dialog.h"

namespace quelt::logger {

void CVANOMFCDlg::OnAcquisitionTick() { vReserMtimerIRQ(); }

void CVANOMFCDlg::DropCard(std::uint8_t card) {
    WorkingState& s = ws();
    if (card < kCards) {
        s.cardFailed[card] = 1;
        s.retryCounter[card] = 0;
    }
    bQueltClose(card);
    s.AppState = s.savedState;
    s.servedCard = bNextCardId(s.servedCard, s.cardTable);
    vReserMtimerIRQ();
}

int CVANOMFCDlg::IsChannelEnabled(std::uint8_t channel, std::uint8_t card) {
    WorkingState& s = ws();
    vDbRead(&s.workRecord, card);
    return channel < kChannels && s.workRecord.sensorType[channel] != 0 ? 1 : 0;
}

int CVANOMFCDlg::IsChannelDisabled(std::uint8_t channel, std::uint8_t card) {
    WorkingState& s = ws();
    vDbRead(&s.workRecord, card);
    return channel < kChannels && s.workRecord.sensorType[channel] == 0 ? 1 : 0;
}

} // namespace quelt::logger
