// The card-address table: its file ConfId.cid, the walk through the cards in
// use, and the units' identity memory.
#pragma once

#include <cstdint>

#include "Quelt3.h"

namespace quelt::device {

// ConfId.cid: false (box shown, table untouched) unless the file opens for
// reading and writing and has exactly the table's size.
bool readCardIdFile(const char* path, UnitAddressTable* table);
// false (box shown) unless the whole file was replaced.
bool writeCardIdFile(const char* path, const UnitAddressTable& table);

// Walking the cards in use (inUse exactly 1). Current IDs above 3 count as
// 4; the results are never above 3.
uint8_t cardsInUse(const UnitAddressTable& table);
uint8_t firstCardInUse(const UnitAddressTable& table);
uint8_t lastCardInUse(const UnitAddressTable& table);
uint8_t nextCardInUse(uint8_t current, const UnitAddressTable& table);
uint8_t previousCardInUse(uint8_t current, const UnitAddressTable& table);

// One word of a unit's identity memory: a placeholder that moves nothing and
// reports success.
bool transferIdentityWord(uint32_t address, uint32_t value, uint8_t slot);
// The three identity operations: connect, transfer, close again.
bool initIdentity(const uint8_t identity[6]);
bool readIdentity(uint8_t identity[6], uint8_t data[14]);
bool writeIdentity(const QueltConnectTarget& target, const uint8_t data[14]);

}  // namespace quelt::device
