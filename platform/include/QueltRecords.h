/* Records that more than one library of the system shares. Plain C layouts,
 * little-endian, identical to the bytes the system's files and callers use.
 * No dependency on any GUI toolkit. */
#ifndef QUELT_RECORDS_H
#define QUELT_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "QueltApi.h"

QUELT_BEGIN_DECLS

/* Card-address table: the exact 96-byte content of ConfId.cid. Each array is
 * indexed by card ID 0-3. A card is in use exactly when inUse[card] == 1. */
typedef struct UnitAddressTable {
    int32_t ip1[QUELT_CARDS]; /* most significant octet */
    int32_t ip2[QUELT_CARDS];
    int32_t ip3[QUELT_CARDS];
    int32_t ip4[QUELT_CARDS];  /* least significant octet */
    int32_t port[QUELT_CARDS]; /* 0 = not registered */
    int32_t inUse[QUELT_CARDS];
} UnitAddressTable;

/* Date and time reported by a unit's GPS receiver (UTC). */
typedef struct GpsTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    double seconds; /* whole seconds + milliseconds / 1000 */
} GpsTime;

/* Date-and-time record of eight unsigned 16-bit members, as the earthquake
 * bulletin hands its times over. */
typedef struct SystemTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
} SystemTime;

/* Set-up record of a recording run, read by the CSV logger and, for card 0's
 * channel switches, the short-packet logger. Mind the two index orders:
 * channelOn is [channel][card], channelName is [card][channel]. The two text
 * pointers are borrowed: the caller keeps them alive for the whole run. */
typedef struct LoggerSetup {
    int32_t headerOn;
    int32_t gpsOn;
    int32_t diOn;
    const char* folder;
    const char* title;
    int32_t channelOn[QUELT_CHANNELS][QUELT_CARDS];
    char channelName[QUELT_CARDS][QUELT_CHANNELS][50];
} LoggerSetup;

QUELT_END_DECLS

QUELT_RECORD_ASSERT(sizeof(UnitAddressTable) == 96, "ConfId.cid is 96 bytes");
QUELT_RECORD_ASSERT(offsetof(UnitAddressTable, port) == 64, "port array at 64");
QUELT_RECORD_ASSERT(offsetof(UnitAddressTable, inUse) == 80, "inUse array at 80");
QUELT_RECORD_ASSERT(sizeof(GpsTime) == 32, "GpsTime layout");
QUELT_RECORD_ASSERT(offsetof(GpsTime, seconds) == 24, "GpsTime seconds at 24");
QUELT_RECORD_ASSERT(sizeof(SystemTime) == 16, "SystemTime layout");
QUELT_RECORD_ASSERT(offsetof(LoggerSetup, folder) == 16, "LoggerSetup folder at 16");
QUELT_RECORD_ASSERT(offsetof(LoggerSetup, channelOn) == 32, "LoggerSetup channelOn at 32");
QUELT_RECORD_ASSERT(offsetof(LoggerSetup, channelName) == 224, "LoggerSetup channelName at 224");
QUELT_RECORD_ASSERT(sizeof(LoggerSetup) == 2624, "LoggerSetup size");

#endif
