// C entry points of libQueltLogSp.so. The state is static: one packet logger
// per process, from load to unload. No exception may leave them: those that
// may allocate or throw run through the guard and answer as a failed call
// would.
#include "QueltLogSp.h"
#include "short_packet_logger.h"

#include "quelt/platform/c_boundary.h"

namespace {
constexpr std::string_view kLogComponent = "QueltLogSp";
quelt::shortpacket::ShortPacketLogger g_logger;
}  // namespace

extern "C" {

void vQueltLoggerInitSp(void) noexcept { g_logger.startRun(); }

int bQueltAddGpsWriteSp(GpsTime time) noexcept {
    g_logger.handOverGps(time);
    return 1;
}

int bQueltShortPacketWrite(const double* value, const char* folder, const char* workFile, const char* shortFile,
                           int32_t newFile, uint8_t count, LoggerSetup setup, int32_t packetGpsOn) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&] {
        return g_logger.write(value, folder, workFile, shortFile, newFile, count, setup, packetGpsOn);
    });
}

void vQueltLoggerExitSp(const char* workFile, const char* shortFile) noexcept {
    quelt::platform::guarded(kLogComponent, [&] { g_logger.exit(workFile, shortFile); });
}

void vQueltTypeSp(int32_t form) noexcept { g_logger.setForm(form); }

void vQueltAddSetupSp(double rowInterval) noexcept { g_logger.setRowInterval(rowInterval); }

void vSetReicParam_short(int32_t valid, int32_t infoCounter, int32_t attribute, SystemTime receivedTime,
                         SystemTime occurrenceTime, int32_t dispatchNumber, int32_t epicenterCode, int32_t seaLand,
                         double latitude, double longitude, double depth, double magnitude) noexcept {
    g_logger.setBulletin({valid, infoCounter, attribute, receivedTime, occurrenceTime, dispatchNumber, epicenterCode,
                          seaLand, latitude, longitude, depth, magnitude});
}

void vSetReicEnable_short(int32_t enable) noexcept { g_logger.setReicGroup(enable); }

}  // extern "C"
