/* QueltLogm: the measurement CSV logger. Writes the rows of up to four cards
 * into CSV files, one series per card, each file in a folder named after the
 * day it was started. Adds header lines, the PC time, the GPS time, the
 * digital inputs and the latest earthquake bulletin (REIC) to the rows.
 *
 * One logger per process; every call comes from the application's
 * user-interface thread. No dependency on any GUI toolkit. Numbers are
 * written with a full stop as decimal mark whatever the process locale. */
#ifndef QUELT_LOGM_H
#define QUELT_LOGM_H

#include <stdint.h>

#include "QueltRecords.h"

QUELT_BEGIN_DECLS

/* Free space in whole MiB available to this user on the volume holding the
 * folder of path (its last component removed); 0 when the query fails. */
QUELT_API int iQueltSpaceCheckEX(const char* path) QUELT_NOEXCEPT;

/* Sets up a run. folder and title of setup are borrowed: the caller keeps
 * both texts alive and unchanged until vQueltLoggerExit. Returns 1. */
QUELT_API int bQueltLoggerInit(LoggerSetup setup, UnitAddressTable table) QUELT_NOEXCEPT;

/* Writes one row for card; newFile 1 first starts the card's next file.
 * Returns 1 after a row, 0 when no run is set up, the card is not in use,
 * the file cannot be created or written, or the card has no open file.
 * Snapshot rows reach the system one by one. In ring-buffer mode the caller
 * begins each file with the first row of a bank of 128 rows: the rows are
 * handed to the system at every 128th row of a file, and a new file's first
 * row is timed from the GPS time handed over with it (its bank's). */
QUELT_API int bQueltLoggerWrite(const double value[QUELT_CHANNELS], uint16_t digitalInputs,
                                const int32_t noData[QUELT_CHANNELS], uint8_t card, int32_t newFile,
                                UnitAddressTable table, int32_t ringBufferMode) QUELT_NOEXCEPT;

/* Project texts for the header's project line; the comment also ends the
 * file names of runs without header lines. Each is kept up to 255 bytes. */
QUELT_API void vQueltAddProjyect(const char* project, const char* name, const char* comment) QUELT_NOEXCEPT;

/* Copies the path of the card's current (or last) file into out (256 bytes);
 * cards above 3 read the slot of card 3. Empty before the card's first file. */
QUELT_API void vGetLogFilename(char* out, uint8_t card) QUELT_NOEXCEPT;

/* Flushes, syncs and closes every open file. */
QUELT_API void vQueltLoggerExit(void) QUELT_NOEXCEPT;

/* Stores the GPS time for the next row. The result has no meaning. */
QUELT_API int bQueltAddGpsWrite(GpsTime time) QUELT_NOEXCEPT;

/* Seconds between consecutive rows; caps the GPS time step. */
QUELT_API void vQueltAddSetup(double rowInterval) QUELT_NOEXCEPT;

/* In ring-buffer mode each card's GPS times run on one row interval a row
 * from the card's last row while its banks follow one another. After a break
 * the caller saw (the card reconnected, or its unit overwrote banks before
 * they were read, or its rows ended inside a bank) this makes the card's next
 * ring-buffer row start again from the GPS time handed over with it, as a new
 * file's first row does, and hands the card's rows written so far to the
 * system. A bank whose handed-over time lies more than a quarter of a bank's
 * span (128 rows) from the card's last row starts again without it. Cards
 * above 3 are ignored. */
QUELT_API void vQueltRingRestart(uint8_t card) QUELT_NOEXCEPT;

/* Stores a bulletin. valid 1: all values are stored and rows carry the REIC
 * cells; any other valid: only valid is stored and rows carry no REIC cells. */
QUELT_API void vSetReicParam(int32_t valid, int32_t infoCounter, int32_t attribute, SystemTime receivedTime,
                             SystemTime occurrenceTime, int32_t dispatchNumber, int32_t epicenterCode, int32_t seaLand,
                             double latitude, double longitude, double depth, double magnitude) QUELT_NOEXCEPT;

/* 1: files started from now on carry the REIC titles in their header. */
QUELT_API void vSetReicEnable(int32_t enable) QUELT_NOEXCEPT;

/* Copies the GPS time written in the last GPS row. */
QUELT_API void vQueltAddGpsRead(GpsTime* out) QUELT_NOEXCEPT;

QUELT_END_DECLS

QUELT_RECORD_ASSERT(sizeof(LoggerSetup) == 2624, "LoggerSetup as the application builds it");
QUELT_RECORD_ASSERT(offsetof(LoggerSetup, gpsOn) == 4 && offsetof(LoggerSetup, diOn) == 8, "LoggerSetup switches");
QUELT_RECORD_ASSERT(offsetof(LoggerSetup, title) == 24, "LoggerSetup title pointer at 24");
QUELT_RECORD_ASSERT(sizeof(((LoggerSetup*)0)->channelName[0][0]) == 50, "channel name slot");
QUELT_RECORD_ASSERT(offsetof(UnitAddressTable, inUse) == 80, "in-use flags at 80");
QUELT_RECORD_ASSERT(sizeof(SystemTime) == 16 && offsetof(SystemTime, second) == 12, "SystemTime layout");

#endif
