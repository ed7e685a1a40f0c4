// C entry points of libQueltTrlogMl.so. The storage is allocated when the
// library is loaded and released when it is unloaded.
#include "QueltTrlogMl.h"
#include "trend_buffer.h"

namespace {
// Being a namespace-scope object, it is built before the first entry point can be called, and its
// constructor shows the error box if allocation fails.
quelt::recording::TrendBuffer g_trend;
}

extern "C" {

// start() copies the set-up into its own storage, because the by-value parameters end with this
// call.
int bQueltInitializeGraphicBufferMl_EX(TrendGraphSetup setup, UnitAddressTable table) noexcept {
    return g_trend.start(setup, table);
}

int bQueltWriteGraphicBufferMl(TrendSample sample, int32_t marker, UnitAddressTable table) noexcept {
    return g_trend.write(sample, marker, table);
}

// The array parameters are plain pointers, so the compiler does not check their length.
// readColumn() writes twelve entries through each, and a null one makes it return 0.
int bQueltReadGraphicBufferMl(int32_t column, int32_t plotY[QUELT_CHANNELS], int32_t noData[QUELT_CHANNELS],
                              int32_t* marker, SystemTime* time, uint8_t card) noexcept {
    return g_trend.readColumn(column, plotY, noData, marker, time, card);
}

int bQueltReadGraphicDataMl(int32_t column, double raw[QUELT_CHANNELS], int32_t noData[QUELT_CHANNELS],
                            uint8_t card) noexcept {
    return g_trend.readData(column, raw, noData, card);
}

int bQueltExitGraphicBufferMl(void) noexcept { return g_trend.stop(); }

int bQueltReadGraphicBufferAutoMl(int32_t plotY[QUELT_CHANNELS], int32_t noData[QUELT_CHANNELS], int32_t* marker,
                                  SystemTime* time, int32_t* position, uint8_t card) noexcept {
    return g_trend.readNewest(plotY, noData, marker, time, position, card);
}

int bQueltGetBufferDepthMl(int32_t* depth) noexcept { return g_trend.depth(depth); }

}  // extern "C"
