// Opening, closing and reopening a card on top of the transport, and the
// library's error report.
#pragma once

#include <cstdint>

#include "Quelt3.h"

namespace quelt::device {

// Connects the card and reads its identification; false (box shown, card
// closed) when either fails.
bool openCard(uint8_t card, const UnitAddressTable& table);
// Writes the stop configuration unless the link failed, then closes the
// socket. false when the card was not open.
bool closeCard(uint8_t card);
// Opens a card in use and writes its stored configuration; a card whose
// configuration failed is closed again.
bool retryOpen(const UnitAddressTable& table, uint8_t card);

// The last system load: 0 ok, 1 file error, 2 a card failed.
uint8_t lastLoadStatus();
// Whether the card came up in the last system load (false for IDs above 3).
bool bootSucceeded(uint8_t card);

void silenceBoxes(bool silenced);

struct ErrorCounts {
    int messages = 0;
    int disconnects = 0;
    int commErrors = 0;
    int retries = 0;
};
ErrorCounts errorCounts();

}  // namespace quelt::device
