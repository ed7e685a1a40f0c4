// The C entry points of QueltLogm. No exception may leave them: those that
// may allocate or throw run through the guard and answer as a failed call
// would.
#include <cstring>

#include "QueltLogm.h"
#include "csv_logger.h"
#include "quelt/platform/c_boundary.h"
#include "quelt/platform/files.h"
#include "quelt/platform/text.h"

namespace {

// The library's state lives as long as the library is loaded.
quelt::csvlog::CsvLogger g_logger;

constexpr std::string_view kLogComponent = "QueltLogm";

constexpr std::size_t kSpacePathBuffer = 260;

// The folder that holds the last component of path: "/a/b/c" -> "/a/b",
// "/a/b/" -> "/a/b", "/a" -> "/", "name" -> ".".
std::string folderOf(std::string path) {
    // A trailing slash counts as the last one, so "/a/b/" loses just that slash and names the
    // folder itself.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    path.resize(slash);
    return path;
}

}  // namespace

extern "C" {

// 0 stands for a null or overlong path and a failed query, but also for less than one whole MiB
// free; the caller cannot tell these apart.
int iQueltSpaceCheckEX(const char* path) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&] {
        if (!path) return 0;
        // The scan ends after 260 bytes even if no zero was found, so the longest path accepted
        // has 259.
        const std::size_t length = ::strnlen(path, kSpacePathBuffer);
        if (length >= kSpacePathBuffer) return 0;  // longer than the platform's path limit
        // The folder is queried rather than the path itself, so the file need not exist yet.
        const auto bytes = quelt::platform::freeSpace(folderOf(std::string(path, length)));
        if (!bytes) return 0;
        // Rounds down to whole MiB: 5767168 bytes, or 5.5 MiB, give 5.
        const std::uint64_t mib = *bytes >> 20;
        return mib > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(mib);
    });
}

int bQueltLoggerInit(LoggerSetup setup, UnitAddressTable table) noexcept {
    quelt::platform::guarded(kLogComponent, [&] { g_logger.init(setup, table); });
    return 1;
}

int bQueltLoggerWrite(const double value[QUELT_CHANNELS], uint16_t digitalInputs, const int32_t noData[QUELT_CHANNELS],
                      uint8_t card, int32_t newFile, UnitAddressTable table, int32_t ringBufferMode) noexcept {
    // A call that ends in an exception answers 0, the same as a row the logger refused.
    return quelt::platform::guarded(kLogComponent, 0, [&] {
        quelt::csvlog::RowInput row;
        row.values = value;
        row.digitalInputs = digitalInputs;
        row.noData = noData;
        row.card = card;
        // Exactly 1 switches a flag on; any other number, such as 2 or -1, counts as off.
        row.newFile = newFile == 1;
        row.ringBufferMode = ringBufferMode == 1;
        return g_logger.write(row, table) ? 1 : 0;
    });
}

void vQueltAddProjyect(const char* project, const char* name, const char* comment) noexcept {
    quelt::platform::guarded(kLogComponent, [&] { g_logger.setProject(project, name, comment); });
}

void vGetLogFilename(char* out, uint8_t card) noexcept {
    if (!out) return;
    const bool copied = quelt::platform::guarded(kLogComponent, false, [&] {
        // The size passed must match the caller's buffer, because copyToSlot fills the slot to its
        // end with zeros after the text.
        quelt::platform::copyToSlot(out, quelt::csvlog::kMaxPathLength + 1, g_logger.lastFilePath(card));
        return true;
    });
    // The path is returned as a string copy, which may fail to allocate; the caller then reads an
    // empty text instead of whatever the buffer held.
    if (!copied) out[0] = '\0';
}

void vQueltLoggerExit(void) noexcept {
    quelt::platform::guarded(kLogComponent, [&] { g_logger.exit(); });
}

int bQueltAddGpsWrite(GpsTime time) noexcept {
    g_logger.handOverGps(time);
    return 1;
}

void vQueltAddSetup(double rowInterval) noexcept { g_logger.setRowInterval(rowInterval); }

// Besides marking the restart, this hands over the rows since the last full bank: after 300
// ring-buffer rows in a file, rows 257 to 300.
void vQueltRingRestart(uint8_t card) noexcept { g_logger.restartRingTimes(card); }

void vSetReicParam(int32_t valid, int32_t infoCounter, int32_t attribute, SystemTime receivedTime,
                   SystemTime occurrenceTime, int32_t dispatchNumber, int32_t epicenterCode, int32_t seaLand,
                   double latitude, double longitude, double depth, double magnitude) noexcept {
    quelt::csvlog::ReicBulletin bulletin;
    bulletin.valid = valid;
    bulletin.infoCounter = infoCounter;
    bulletin.attribute = attribute;
    bulletin.receivedTime = receivedTime;
    bulletin.occurrenceTime = occurrenceTime;
    bulletin.dispatchNumber = dispatchNumber;
    bulletin.epicenterCode = epicenterCode;
    bulletin.seaLand = seaLand;
    bulletin.latitude = latitude;
    bulletin.longitude = longitude;
    bulletin.depth = depth;
    bulletin.magnitude = magnitude;
    // All fields are filled whatever valid says; setBulletin decides whether they replace the
    // stored ones.
    g_logger.setBulletin(bulletin);
}

// Affects the header's titles alone; whether rows carry REIC cells depends on the stored
// bulletin's valid.
void vSetReicEnable(int32_t enable) noexcept { g_logger.setReicColumns(enable); }

void vQueltAddGpsRead(GpsTime* out) noexcept {
    if (out) *out = g_logger.lastGpsTime();
}

}  // extern "C"
