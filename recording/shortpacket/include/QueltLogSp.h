/* QueltLogSp: the short-packet logger. A compact file of card 0's readings
 * for transfer: one packet per reading appended to a work file, in binary or
 * text form. Starting a new file turns the finished work file into the short
 * file (the file the program uploads) and begins a new work file.
 *
 * No dependency on any GUI toolkit. One packet logger per process; every call
 * comes from the application's user-interface thread.
 *
 * Binary packet, little-endian, no gaps (k = channels recorded in it):
 *   int32 packet number n | k doubles | [GPS group, 28 bytes]
 *   | [REIC group, 76 bytes] | int32 end mark n + 1
 * Text packet, one line: "n ," then "%.4f," per channel, then the GPS cells
 * "y,m,d,h,min,s.sss" and the REIC block ",REIC,...", then "\n". */
#ifndef QUELT_LOGSP_H
#define QUELT_LOGSP_H

#include <stddef.h>
#include <stdint.h>

#include "QueltRecords.h"

QUELT_BEGIN_DECLS

/* The optional groups of a binary packet, as they lie in the file. */
#pragma pack(push, 1)
typedef struct ShortPacketGps {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    double seconds;
} ShortPacketGps;

typedef struct ShortPacketReic {
    int32_t infoCounter;
    int32_t attribute;
    uint16_t receivedTime[6];   /* year, month, day, hour, minute, second */
    uint16_t occurrenceTime[6]; /* year, month, day, hour, minute, second */
    int32_t dispatchNumber;
    int32_t epicenterCode;
    int32_t seaLand;
    double latitude;
    double longitude;
    double depth;
    double magnitude;
} ShortPacketReic;
#pragma pack(pop)

/* Starts a run: the next packet is number 0 and cannot continue the GPS
 * time of the last run. */
QUELT_API void vQueltLoggerInitSp(void) QUELT_NOEXCEPT;

/* Stores the GPS time for the next packet. The result has no meaning. */
QUELT_API int bQueltAddGpsWriteSp(GpsTime time) QUELT_NOEXCEPT;

/* Appends one packet of channels 0..count-1 (count at most 12) that are
 * switched on for card 0 in setup. newFile 1 first turns the open work file
 * into shortFile (replaced at once by a rename) and opens a new workFile in
 * folder. packetGpsOn not 0 adds the GPS group. Returns 1 when the packet is
 * written; 0 when no work file is open or can be opened, when the finished
 * work file could not become the short file (it is then kept and written on,
 * so nothing is lost) or when writing fails. */
QUELT_API int bQueltShortPacketWrite(const double* value, const char* folder, const char* workFile,
                                     const char* shortFile, int32_t newFile, uint8_t count, LoggerSetup setup,
                                     int32_t packetGpsOn) QUELT_NOEXCEPT;

/* Flushes, commits and closes the work file, then deletes both files. */
QUELT_API void vQueltLoggerExitSp(const char* workFile, const char* shortFile) QUELT_NOEXCEPT;

/* 1: text packets; 0: binary packets; any other value: binary packets
 * without the REIC group. */
QUELT_API void vQueltTypeSp(int32_t form) QUELT_NOEXCEPT;

/* Seconds between packets; caps the step of the GPS time. */
QUELT_API void vQueltAddSetupSp(double rowInterval) QUELT_NOEXCEPT;

/* Stores valid; when valid is 1 the bulletin values too. */
QUELT_API void vSetReicParam_short(int32_t valid, int32_t infoCounter, int32_t attribute, SystemTime receivedTime,
                                   SystemTime occurrenceTime, int32_t dispatchNumber, int32_t epicenterCode,
                                   int32_t seaLand, double latitude, double longitude, double depth,
                                   double magnitude) QUELT_NOEXCEPT;

/* 1: packets carry the REIC group (text packets only while a bulletin is
 * valid). */
QUELT_API void vSetReicEnable_short(int32_t enable) QUELT_NOEXCEPT;

QUELT_END_DECLS

QUELT_RECORD_ASSERT(sizeof(ShortPacketGps) == 28, "GPS group is 28 bytes");
QUELT_RECORD_ASSERT(offsetof(ShortPacketGps, seconds) == 20, "GPS seconds at 20");
QUELT_RECORD_ASSERT(sizeof(ShortPacketReic) == 76, "REIC group is 76 bytes");
QUELT_RECORD_ASSERT(offsetof(ShortPacketReic, receivedTime) == 8, "REIC received time at 8");
QUELT_RECORD_ASSERT(offsetof(ShortPacketReic, occurrenceTime) == 20, "REIC occurrence at 20");
QUELT_RECORD_ASSERT(offsetof(ShortPacketReic, dispatchNumber) == 32, "REIC dispatch at 32");
QUELT_RECORD_ASSERT(offsetof(ShortPacketReic, seaLand) == 40, "REIC sea/land at 40");
QUELT_RECORD_ASSERT(offsetof(ShortPacketReic, latitude) == 44, "REIC latitude at 44");
QUELT_RECORD_ASSERT(offsetof(ShortPacketReic, magnitude) == 68, "REIC magnitude at 68");

#endif
