// Conversion of one row of raw words into the working state's channel values,
// shared by the sampling tick and the drain at a ring-buffer stop.
#pragma once

#include <array>
#include <cstdint>

#include "QueltApi.h"

namespace quelt::logger {

class CVANOMFCDlg;

// Which channels of a card are in use, fetched once per turn: a bank's 128
// rows are converted with the same set.
using EnabledChannels = std::array<bool, kChannels>;
EnabledChannels enabledChannels(CVANOMFCDlg& dialog, std::uint8_t card);

// Fills channelValues, noData and alarmStates of the working state from the
// analogue and counter words. Snapshot rows pass the software filter first;
// bank rows never do.
void convertRow(CVANOMFCDlg& dialog, std::uint8_t card, const EnabledChannels& enabled, const std::uint32_t analog[8],
                const std::uint32_t counters[4], double boardTemperature, bool snapshot);

// Rows of a bank status that the unit wrote completely: a row begun but not
// finished holds words of an earlier fill.
inline int completeRowsOf(std::uint32_t bankStatus) { return static_cast<int>((bankStatus & 0x3FFu) / 8u); }

}  // namespace quelt::logger
