/* QueltTrlogMl: the trend buffer behind the scrolling trend graph.
 *
 * For every card in use and each of its twelve channels it keeps one cell per
 * pixel column of the graph: the plot y coordinate, the engineering value as
 * written and a no-data flag, plus a time-label marker and the PC time of each
 * column. Columns fill the graph from its left edge; once the right edge is
 * reached every further column scrolls the stored ones one place left.
 *
 * No dependency on any GUI toolkit. One trend buffer per process; every call
 * comes from the application's user-interface thread. Records are passed by
 * value and outputs go into caller-owned buffers; nothing is kept of them. */
#ifndef QUELT_TRLOGML_H
#define QUELT_TRLOGML_H

#include <stddef.h>
#include <stdint.h>

#include "QueltRecords.h"

QUELT_BEGIN_DECLS

/* Set-up of a run. Arrays are indexed [channel][card]. Columns are the x
 * positions left to right (0 <= left <= right <= 1999); plot y values lie
 * between top and bottom. */
typedef struct TrendGraphSetup {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    char folderText[272];                           /* not read by the trend buffer */
    double scale[QUELT_CHANNELS][QUELT_CARDS];      /* pixels per engineering unit */
    double offset[QUELT_CHANNELS][QUELT_CARDS];     /* pixels subtracted after scaling */
    double fullScale[QUELT_CHANNELS][QUELT_CARDS];  /* 0: no clamping; else clamp to 0..fullScale */
    int32_t channelOn[QUELT_CHANNELS][QUELT_CARDS]; /* not read by the trend buffer */
} TrendGraphSetup;

/* One column of all cards, indexed [channel][card]. */
typedef struct TrendSample {
    double value[QUELT_CHANNELS][QUELT_CARDS];
    int32_t noData[QUELT_CHANNELS][QUELT_CARDS]; /* 1: the value is not valid */
} TrendSample;

/* Position and depth value meaning "the buffer is full"; never a column. */
#define QUELT_TREND_FULL 123456

/* Every function returns 0 at once when the storage could not be allocated. */

/* Starts a run: copies the set-up, clears the columns of the cards in use.
 * 0 with the box "Duplicate command.(1)" while a run is going; else 1. */
QUELT_API int bQueltInitializeGraphicBufferMl_EX(TrendGraphSetup setup, UnitAddressTable table) QUELT_NOEXCEPT;

/* Stores one column for the cards in use. 0 when no run is going; else 1. */
QUELT_API int bQueltWriteGraphicBufferMl(TrendSample sample, int32_t marker, UnitAddressTable table) QUELT_NOEXCEPT;

/* Plot y, no-data flags, marker and PC time of one column of one card.
 * Works whether running or stopped. 0 for a column outside 0-1999, a card
 * above 3 or a missing output (outputs then read as "no data"); else 1. */
QUELT_API int bQueltReadGraphicBufferMl(int32_t column, int32_t plotY[QUELT_CHANNELS], int32_t noData[QUELT_CHANNELS],
                                        int32_t* marker, SystemTime* time, uint8_t card) QUELT_NOEXCEPT;

/* Engineering values of one column of one card. A flag reads 1 for a column
 * that holds no value of the current or last run. Errors as above. */
QUELT_API int bQueltReadGraphicDataMl(int32_t column, double raw[QUELT_CHANNELS], int32_t noData[QUELT_CHANNELS],
                                      uint8_t card) QUELT_NOEXCEPT;

/* Stops the run; the buffer stays readable. 0 when already stopped. */
QUELT_API int bQueltExitGraphicBufferMl(void) QUELT_NOEXCEPT;

/* The column before the write position, with its position, or
 * QUELT_TREND_FULL as position once the buffer is full. */
QUELT_API int bQueltReadGraphicBufferAutoMl(int32_t plotY[QUELT_CHANNELS], int32_t noData[QUELT_CHANNELS],
                                            int32_t* marker, SystemTime* time, int32_t* position,
                                            uint8_t card) QUELT_NOEXCEPT;

/* Number of columns written, or QUELT_TREND_FULL once the buffer is full. */
QUELT_API int bQueltGetBufferDepthMl(int32_t* depth) QUELT_NOEXCEPT;

QUELT_END_DECLS

QUELT_RECORD_ASSERT(offsetof(TrendGraphSetup, folderText) == 16, "TrendGraphSetup folderText at 16");
QUELT_RECORD_ASSERT(offsetof(TrendGraphSetup, scale) == 288, "TrendGraphSetup scale at 288");
QUELT_RECORD_ASSERT(offsetof(TrendGraphSetup, offset) == 672, "TrendGraphSetup offset at 672");
QUELT_RECORD_ASSERT(offsetof(TrendGraphSetup, fullScale) == 1056, "TrendGraphSetup fullScale at 1056");
QUELT_RECORD_ASSERT(offsetof(TrendGraphSetup, channelOn) == 1440, "TrendGraphSetup channelOn at 1440");
QUELT_RECORD_ASSERT(sizeof(TrendGraphSetup) == 1632, "TrendGraphSetup size");
QUELT_RECORD_ASSERT(offsetof(TrendSample, noData) == 384, "TrendSample noData at 384");
QUELT_RECORD_ASSERT(sizeof(TrendSample) == 576, "TrendSample size");

#endif
