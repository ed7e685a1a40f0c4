// What goes to the three recorders with every row, and the uploads at each
// file change.
#include <filesystem>
#include <system_error>

#include "QueltLogSp.h"
#include "QueltLogm.h"
#include "QueltTrlogMl.h"
#include "app/main_dialog.h"
#include "ftp/ftp_status.h"
#include "quelt/platform/clock.h"
#include "quelt/platform/text.h"

namespace quelt::logger {

namespace platform = quelt::platform;

namespace {

// 4096 rows a file: the counter grows by 12 a row.
constexpr std::uint32_t kLastRowOfFile = 49139;
constexpr std::uint32_t kLastPacketOfFile = 63;
constexpr std::uint16_t kColumnsBetweenMarkers = 255;

FtpTarget targetSettings(const WorkingState& s, int target) {
    const int base = target == 0 ? kFtp1Server : kFtp2Server;
    return FtpTarget{platform::readSlot(s.ftpSettings[base + 0]), platform::readSlot(s.ftpSettings[base + 1]),
                     platform::readSlot(s.ftpSettings[base + 2]), platform::readSlot(s.ftpSettings[base + 3]),
                     platform::readSlot(s.ftpSettings[base + 4])};
}

bool anyTarget(const NtConfOptions& o) { return o.ftp1Enabled == 1 || o.ftp2Enabled == 1; }

}  // namespace

void CVANOMFCDlg::PrepareFileChange(std::uint8_t card) {
    WorkingState& s = ws();
    if (card >= kCards) return;
    if (s.recordCounter[card] == 0 && anyTarget(s.appOptions) && s.ftpReady == 1 && s.firstFile[card] == 0)
        vGetLogFilename(s.uploadPath, card);
}

void CVANOMFCDlg::RecordRow(std::uint8_t card, std::uint16_t digitalInputs, bool uploadsOn) {
    WorkingState& s = ws();
    if (card >= kCards) return;
    const NtConfOptions& o = s.appOptions;
    if (o.infrasoundMode == 1 && o.gpsUsed != 0) bQueltAddGpsWrite(s.lastGpsTime);

    const bool newFile = s.recordCounter[card] == 0;
    bQueltLoggerWrite(s.channelValues, digitalInputs, s.noData, card, newFile ? 1 : 0, s.cardTable, o.ringBufferMode);

    if (uploadsOn && newFile && s.ftpReady == 1 && s.firstFile[card] == 0) {
        if (o.ftp1Enabled == 1) UploadLogFile(s.uploadPath, 0);
        if (o.ftp2Enabled == 1) UploadLogFile(s.uploadPath, 1);
        if (anyTarget(o)) platform::copyToSlot(s.dayFolder, formatDayFolder(platform::localNow()));
    }

    if (s.recordCounter[card] >= kLastRowOfFile) {
        s.recordCounter[card] = 0;
        s.firstFile[card] = 0;
    } else {
        s.recordCounter[card] += 12;
    }

    WriteTrendColumn(card);
    if (card == s.displayedCard) PlotGraphColumn();
}

void CVANOMFCDlg::WriteTrendColumn(std::uint8_t card) {
    WorkingState& s = ws();
    if (card >= kCards) return;
    for (int ch = 0; ch < kChannels; ++ch) {
        s.trendSample.value[ch][card] = s.channelValues[ch];
        s.trendSample.noData[ch][card] = s.noData[ch];
    }
    if (card == bLastId(s.cardTable)) AddTrendColumn();
}

void CVANOMFCDlg::AddTrendColumn() {
    WorkingState& s = ws();
    const bool marker = s.markerCounter > kColumnsBetweenMarkers;
    s.markerCounter = marker ? 0 : static_cast<std::uint16_t>(s.markerCounter + 1);
    bQueltWriteGraphicBufferMl(s.trendSample, marker ? 1 : 0, s.cardTable);
}

void CVANOMFCDlg::RecordShortPacket() {
    WorkingState& s = ws();
    const NtConfOptions& o = s.appOptions;
    if (o.infrasoundMode == 1 && o.gpsUsed != 0) bQueltAddGpsWriteSp(s.lastGpsTime);

    const bool newFile = s.shortCounter == 0;
    bQueltShortPacketWrite(s.channelValues, s.packetFolder, s.workFilePath, s.shortFilePath, newFile ? 1 : 0, kChannels,
                           s.loggerSetup, o.gpsUsed);
    if (newFile && s.ftpReady == 1) {
        if (o.ftp1Enabled == 1) UploadShortFile(0);
        if (o.ftp2Enabled == 1) UploadShortFile(1);
    }
    s.shortCounter = s.shortCounter >= kLastPacketOfFile ? 0 : s.shortCounter + 1;
}

void CVANOMFCDlg::UploadLogFile(const char* path, int target) {
    const WorkingState& s = ws();
    const std::string file = path ? platform::readSlot(path, kSlotSize) : std::string();
    // No file of this card has been named yet: there is nothing to send.
    if (file.empty()) return;
    uploads().uploadLogFile(file, target, targetSettings(s, target), platform::readSlot(s.dayFolder));
}

void CVANOMFCDlg::UploadShortFile(int target) {
    const WorkingState& s = ws();
    const std::filesystem::path file = platform::readSlot(s.shortFilePath);
    // Before the packet logger has completed a short file (the first packet
    // of a measurement) there is nothing to send.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    uploads().uploadShortFile(file, target, targetSettings(s, target), s.appOptions.shortFileCsv == 1);
}

}  // namespace quelt::logger
