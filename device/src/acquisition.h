// Acquisition reads: snapshot, bank, status register and last-bank control.
// Each is false when the card is not open (IDs above 3 never are) or the
// transaction failed; after false nothing has been written to the outputs.
#pragma once

#include <cstdint>

#include "Quelt3.h"

namespace quelt::device {

// values: 0-7 analogue samples, 8-11 counters, 12 digital inputs.
bool readSnapshot(uint8_t card, uint32_t values[QUELT_SNAPSHOT_VALUES], GpsTime& gps, double& boardTemperature,
                  int& supplyLevel, int zeroRequest);
bool readBank(uint8_t card, uint32_t analog[QUELT_BANK_ROWS][8], uint32_t counters[QUELT_BANK_ROWS][4],
              int& digitalInputs, GpsTime& gps, int& supplyLevel, double& boardTemperature, int zeroRequest);
bool readIrqStatus(uint8_t card, IrqStatus& status);
// enable: hand out the bank being filled; false ends that.
bool controlLastBank(uint8_t card, bool enable, uint32_t bankStatus);

// Forgets the last accepted infrasound counter values of every card, as at
// library load (tests start each case from a freshly loaded library).
void resetCounterHistoryForTesting();

}  // namespace quelt::device
